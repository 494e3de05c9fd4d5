// A capture engine fed by a simulated device and played by a simulated host,
// in simulated time: each device cycle and each host block happens at its
// own instant, in time order, through the engine's own device callback and
// renderer. What the renderer's fill does over a run, and whether it ever
// runs dry, is what the low-latency tests check.
#pragma once

#include "Capture.hpp"
#include "CaptureTestAccess.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <vector>

namespace DISTRHO {
namespace render_test {

// How a stream delivers: every cycle, `chunks` callbacks of `chunk` frames
// at the same instant, at 44100 x (1 + ppm) frames a second; each cycle
// comes up to `jitterSeconds` late (a fixed pseudo-random sequence), never
// early.
struct Delivery {
    uint32_t chunk;
    uint32_t chunks = 1;
    double ppm = 0.0;
    double jitterSeconds = 0.0;

    uint32_t cycleFrames() const { return chunk * chunks; }
};

// How the host plays: blocks of `block` frames at `rate`.
struct Host {
    double rate;
    uint32_t block;
};

struct StreamRun {
    // From `settleSeconds` on, over the playing render calls:
    uint32_t underruns = 0;  // calls that ran the ring dry
    uint32_t skips = 0;      // calls that skipped ahead
    uint32_t lowestFill = std::numeric_limits<uint32_t>::max();
    double meanFill = 0.0;   // the fill as each call finds it
    uint32_t playingCalls = 0;
    // Over the whole run.
    uint32_t silentCalls = 0; // synchronised calls that played nothing
    double firstSoundSeconds = -1.0;
};

inline std::ostream& operator<<(std::ostream& out, const StreamRun& run)
{
    return out << "underruns " << run.underruns << ", skips " << run.skips << ", lowest fill " << run.lowestFill
               << ", mean fill " << run.meanFill << " over " << run.playingCalls << " calls, first sound at "
               << run.firstSoundSeconds << " s";
}

class DeliverySimulation {
public:
    DeliverySimulation(Kernel kernel, const Host& host, LatencyMode latency)
        : host_(host)
        , engine_(std::make_unique<Input::Capture>(kernel, host.rate, latency))
        , device_(std::make_unique<ma_device>())
        , left_(host.block)
        , right_(host.block)
    {
        device_->pUserData = engine_.get();
        CaptureTestAccess::openStream(*engine_);
    }

    Input::Capture& engine() { return *engine_; }

    // Runs `seconds` of simulated time from where the last run ended.
    StreamRun run(const Delivery& delivery, double seconds, double settleSeconds)
    {
        StreamRun result;
        const double cycleSeconds = delivery.cycleFrames() / (44100.0 * (1.0 + delivery.ppm * 1e-6));
        const double blockSeconds = host_.block / host_.rate;
        const double end = now_ + seconds;
        const double settle = now_ + settleSeconds;
        std::vector<float> chunk(2 * static_cast<size_t>(delivery.chunk), 0.25f);
        double fillSum = 0.0;
        for (;;) {
            const double deviceTime = (cycles_ + 1) * cycleSeconds + jitter(delivery);
            const double hostTime = blocks_ * blockSeconds;
            if (std::min(deviceTime, hostTime) >= end)
                break;
            if (deviceTime <= hostTime) {
                for (uint32_t c = 0; c < delivery.chunks; ++c)
                    Input::Capture::receive(device_.get(), nullptr, chunk.data(), delivery.chunk);
                ++cycles_;
                jitterDrawn_ = false;
                continue;
            }
            now_ = hostTime;
            const uint32_t fill = CaptureTestAccess::fill(*engine_);
            const bool playingBefore = CaptureTestAccess::playing(*engine_);
            const uint32_t readBefore = CaptureTestAccess::ring(*engine_).read();
            float* outputs[2] = {left_.data(), right_.data()};
            engine_->render(outputs, host_.block, host_.rate);
            ++blocks_;
            const bool playingAfter = CaptureTestAccess::playing(*engine_);
            if (!playingBefore && !playingAfter) {
                ++result.silentCalls;
                continue;
            }
            if (result.firstSoundSeconds < 0.0 && totalFirstSound_ < 0.0)
                totalFirstSound_ = hostTime;
            result.firstSoundSeconds = totalFirstSound_;
            if (hostTime < settle)
                continue;
            if (!playingAfter)
                ++result.underruns;
            // A skip moves the read position on by more than a block reads.
            const uint32_t moved = CaptureTestAccess::ring(*engine_).read() - readBefore;
            if (playingBefore && moved > 2 * blockReads(host_.block, host_.rate) + 2)
                ++result.skips;
            if (playingBefore) {
                result.lowestFill = std::min(result.lowestFill, fill);
                fillSum += fill;
                ++result.playingCalls;
            }
        }
        result.meanFill = result.playingCalls > 0 ? fillSum / result.playingCalls : 0.0;
        return result;
    }

private:
    // The lateness of the coming cycle, drawn once per cycle.
    double jitter(const Delivery& delivery)
    {
        if (!jitterDrawn_) {
            random_ = random_ * 6364136223846793005ull + 1442695040888963407ull;
            lateness_ = delivery.jitterSeconds * static_cast<double>(random_ >> 11) / 9007199254740992.0;
            jitterDrawn_ = true;
        }
        return lateness_;
    }

    Host host_;
    std::unique_ptr<Input::Capture> engine_;
    std::unique_ptr<ma_device> device_;
    std::vector<float> left_, right_;
    uint64_t cycles_ = 0;
    uint64_t blocks_ = 0;
    double now_ = 0.0;
    double totalFirstSound_ = -1.0;
    uint64_t random_ = 0x2545F4914F6CDD1Dull;
    double lateness_ = 0.0;
    bool jitterDrawn_ = false;
};

} // namespace render_test
} // namespace DISTRHO
