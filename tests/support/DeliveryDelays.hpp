// How late a simulated device hands over each delivery: 0 to 2 ms after its
// last frame is captured, uniformly (1 ms +- 1 ms), from a fixed sequence,
// so that every run of a simulation is the same.
#pragma once

#include <cstdint>

namespace lx4test {

class DeliveryDelays {
public:
    static constexpr double kMeanSeconds = 1e-3;

    double next() noexcept
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return 2.0 * kMeanSeconds * static_cast<double>(state_ >> 11) / 9007199254740992.0;
    }

private:
    std::uint64_t state_ = 0x2545F4914F6CDD1Dull;
};

} // namespace lx4test
