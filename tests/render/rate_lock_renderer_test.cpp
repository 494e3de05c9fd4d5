// The renderer with the locked rate loop over long simulated runs: a device
// whose clock is off the host's delivers periods of 128 frames, each a
// little late (0 to 2 ms, a fixed sequence), through the capture callback,
// while the host renders its blocks on time. From the first second of
// playing on the ring never runs dry and never overfills, the fill's middle
// comes to its target and the trim to the drift. The table holds cells where
// the proportional law runs dry or skips (large blocks, a few hundred ppm
// slow) beside ordinary ones. Not among them: cells whose fill target
// rises while playing (at 48000/4096 the frames between two calls, late
// deliveries bunched, pass for a burst that raises the target by some 1800
// frames), where the loop climbs to the new target at its bounded pitch for
// longer than this run.
#include "Capture.hpp"
#include "CaptureTestAccess.hpp"
#include "DeliveryDelays.hpp"
#include "FillLevels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace DISTRHO {
namespace {

struct Cell {
    Kernel kernel;
    double hostRate;
    uint32_t block;
    double drift; // ppm
};

void PrintTo(const Cell& cell, std::ostream* out)
{
    *out << (cell.kernel == Kernel::Sinc ? "sinc" : "linear") << " " << cell.hostRate << "/" << cell.block << " "
         << cell.drift << " ppm";
}

struct Outcome {
    uint64_t underruns = 0;
    uint64_t skips = 0;
    double tailMiddle = 0.0; // the fill's middle minus the target, mean of the last 20 s
    double tailTrim = 0.0;   // mean of the last 20 s
};

constexpr uint32_t kPeriod = 128;
constexpr double kSeconds = 300.0;
constexpr double kTail = 20.0;

Outcome play(const Cell& cell)
{
    auto engine = std::make_unique<Input::Capture>(cell.kernel, cell.hostRate, RateLaw::Locked);
    auto device = std::make_unique<ma_device>();
    device->pUserData = engine.get();
    std::vector<float> left(cell.block), right(cell.block), period(2 * kPeriod, 0.25f);
    float* outputs[2] = {left.data(), right.data()};
    CaptureTestAccess::openStream(*engine);
    const uint32_t span = CaptureTestAccess::kernel(*engine)->span();

    const double deviceRate = 44100.0 * (1.0 + cell.drift * 1e-6);
    const double blockSeconds = cell.block / cell.hostRate;
    lx4test::DeliveryDelays delays;
    const auto delay = [&delays] { return delays.next(); };
    uint64_t periods = 0, blocks = 0, readWraps = 0;
    uint32_t lastRead = 0;
    double nextDelivery = kPeriod / deviceRate + delay();
    double start = -1.0;
    uint64_t tailCalls = 0;
    Outcome o;
    for (;;) {
        const double hostTime = blocks * blockSeconds;
        if (hostTime >= kSeconds)
            break;
        if (nextDelivery <= hostTime) {
            Input::Capture::receive(device.get(), nullptr, period.data(), kPeriod);
            ++periods;
            nextDelivery = std::max(nextDelivery, (periods + 1) * kPeriod / deviceRate + delay());
            continue;
        }
        const uint32_t fill = CaptureTestAccess::fill(*engine);
        const bool playedBefore = CaptureTestAccess::playing(*engine);
        const FillLevels levels = fillLevelsFor(cell.block, cell.hostRate, CaptureTestAccess::largestBurst(*engine),
                                                span, CaptureTestAccess::lateAllowance(*engine));
        engine->render(outputs, cell.block, cell.hostRate);
        ++blocks;
        const uint32_t read = CaptureTestAccess::ring(*engine).read();
        readWraps += read < lastRead;
        lastRead = read;
        const bool plays = playedBefore || fill >= levels.startLevel;
        if (plays && start < 0.0)
            start = hostTime;
        if (start < 0.0 || hostTime < start + 1.0)
            continue;
        o.underruns += plays && !CaptureTestAccess::playing(*engine);
        o.skips += plays && fill > levels.target + levels.overfillMargin;
        if (hostTime < kSeconds - kTail)
            continue;
        // What the device has captured by the next block's start, less what
        // has been read and what is captured but not delivered on average
        // (half a period and the mean delay of 1 ms).
        const double captured = (hostTime + blockSeconds) * deviceRate;
        const double position = static_cast<double>((readWraps << 32) + read) + CaptureTestAccess::phase(*engine);
        o.tailMiddle += captured - position - (kPeriod / 2.0 + lx4test::DeliveryDelays::kMeanSeconds * deviceRate) - levels.target;
        o.tailTrim += CaptureTestAccess::rateTrim(*engine);
        ++tailCalls;
    }
    o.tailMiddle /= static_cast<double>(tailCalls);
    o.tailTrim /= static_cast<double>(tailCalls);
    return o;
}

class LockedRenderer : public ::testing::TestWithParam<Cell> {};

// No gap and no jump after the first second; the fill's middle within 8
// frames of its target and the trim within 5 ppm of the drift over the last
// 20 s of five minutes.
TEST_P(LockedRenderer, NeverRunsDryOrSkipsAfterTheFirstSecond)
{
    const Cell& cell = GetParam();
    const Outcome o = play(cell);
    EXPECT_EQ(o.underruns, 0u);
    EXPECT_EQ(o.skips, 0u);
    EXPECT_NEAR(o.tailMiddle, 0.0, 8.0);
    EXPECT_NEAR(o.tailTrim * 1e6, cell.drift, 5.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cells, LockedRenderer,
    ::testing::Values(Cell{Kernel::Linear, 48000.0, 256, -1000.0}, Cell{Kernel::Linear, 48000.0, 256, -300.0},
                      Cell{Kernel::Linear, 48000.0, 256, 0.0}, Cell{Kernel::Linear, 48000.0, 256, 1000.0},
                      Cell{Kernel::Linear, 48000.0, 1024, -300.0}, Cell{Kernel::Linear, 48000.0, 1024, 300.0},
                      Cell{Kernel::Linear, 48000.0, 1024, 1000.0}, Cell{Kernel::Linear, 44100.0, 4096, -300.0},
                      Cell{Kernel::Linear, 96000.0, 1024, -1000.0}, Cell{Kernel::Linear, 96000.0, 1024, -300.0},
                      Cell{Kernel::Linear, 96000.0, 2048, -300.0}, Cell{Kernel::Linear, 44100.0, 2048, -300.0},
                      Cell{Kernel::Linear, 44100.0, 1024, -1000.0}, Cell{Kernel::Sinc, 48000.0, 256, -1000.0},
                      Cell{Kernel::Sinc, 44100.0, 4096, -300.0}, Cell{Kernel::Sinc, 96000.0, 1024, 300.0}),
    [](const ::testing::TestParamInfo<Cell>& info) {
        const Cell& c = info.param;
        const long ppm = std::lround(c.drift);
        return std::string(c.kernel == Kernel::Sinc ? "Sinc" : "Linear") + std::to_string(static_cast<int>(c.hostRate)) +
               "Block" + std::to_string(c.block) + (ppm < 0 ? "Minus" : "Plus") + std::to_string(std::labs(ppm)) + "ppm";
    });

} // namespace
} // namespace DISTRHO
