// A capture engine on its own, fed through its device callback and played
// through its renderer, beside a plain model of what the renderer must do.
#pragma once

#include "Capture.hpp"
#include "CaptureTestAccess.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace DISTRHO {
namespace render_test {

using Frame = Input::Capture::Frame;

// The renderer's constants, restated here so that the expected values do not
// come from the code under test.
constexpr double kSourceRate = 44100.0;
constexpr uint32_t kRingFrames = 32768;
constexpr uint32_t kRingMask = 0x7fff;
constexpr uint32_t kHeadroom = 192;
constexpr uint32_t kMinimumTarget = 512;
constexpr uint32_t kOverfillMargin = 1536;
constexpr double kErrorGain = 0.004;
constexpr double kClamp = 0.003;
// A late delivery that ran the ring dry raises the target by what the
// blocks wanted until the ring held a block again, at most this much.
constexpr uint32_t kMostLateAllowance = 2048;

// Written into output buffers before a call, so that samples the renderer
// leaves alone can be told from samples it cleared.
constexpr float kSentinel = 1234.5f;

// The rate smoother's decay over one block.
inline double decayFor(uint32_t frames, double hostRate)
{
    return std::exp(static_cast<double>(frames) / (hostRate * -0.5));
}

// The rate trim after one block that saw the given (already clamped) error.
inline double trimAfter(double error, double previousTrim, uint32_t frames, double hostRate)
{
    return (error - previousTrim) * (1.0 - decayFor(frames, hostRate)) + previousTrim;
}

// The test source: the frame delivered at position n of a stream (positions
// count from the stream's first frame). The left channel is a smooth tone,
// the right one noise, so that neighbouring right samples differ widely and
// their difference is not always exact in single precision. Neither channel
// is ever 0, so played audio always differs from silence.
inline Frame sourceFrame(uint64_t n)
{
    uint64_t z = n + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    const double noise = static_cast<double>(z >> 40) / 16777216.0; // [0, 1)
    const double x = static_cast<double>(n);
    return Frame{static_cast<float>(0.5 + 0.4 * std::sin(x * 0.0137 + 0.3)),
                 static_cast<float>(-(0.05 + 0.9 * noise))};
}

// One linear interpolation, rounded as the renderer must: the difference in single
// precision, the product with the phase and the sum in double precision,
// rounded to single precision.
inline float interpolate(float x0, float x1, double phase)
{
    const float difference = x1 - x0;
    const double value = static_cast<double>(x0) + static_cast<double>(difference) * phase;
    return static_cast<float>(value);
}

// What one render call of a synchronised renderer must produce, step by
// step, with 64-bit stream positions instead of the engine's wrapping
// counters. `written` is the number of stream frames in the ring so far.
struct Model {
    uint64_t read = 0;
    double phase = 0.0;
    double rateTrim = 0.0;
    bool primed = false;

    // After running dry: the frames the blocks wanted until the ring held a
    // block again, which then become the allowance added to the target.
    bool measuringLateness = false;
    uint64_t lateness = 0;
    uint64_t lateAllowance = 0;

    struct Block {
        std::vector<float> left, right;
        uint32_t produced = 0;
        bool played = false;
        bool skipped = false;
        bool ranDry = false;
    };

    static uint32_t targetFor(uint32_t frames, double hostRate)
    {
        const double ratio0 = kSourceRate / hostRate;
        const uint32_t target = static_cast<uint32_t>(std::ceil(ratio0 * frames)) + kHeadroom;
        return std::max(target, kMinimumTarget);
    }

    Block render(uint32_t frames, double hostRate, uint64_t written)
    {
        Block block;
        block.left.assign(frames, 0.0f);
        block.right.assign(frames, 0.0f);
        const double ratio0 = kSourceRate / hostRate;
        // A whole block of the linear kernel reads what it consumes and one
        // frame more.
        const uint64_t blockReads = static_cast<uint64_t>(std::ceil(ratio0 * frames)) + 1;
        if (measuringLateness && written - read < blockReads) {
            lateness = std::min<uint64_t>(lateness + blockReads, kMostLateAllowance);
        } else if (measuringLateness) {
            measuringLateness = false;
            lateAllowance = std::max(lateAllowance, lateness);
        }
        const uint64_t target = targetFor(frames, hostRate) + lateAllowance;
        uint64_t fill = written - read;
        if (!primed && fill < target)
            return block;
        if (fill > target + kOverfillMargin) {
            read = written - target;
            phase = 0.0;
            fill = target;
            block.skipped = true;
        }
        primed = true;
        block.played = true;
        double error = (static_cast<double>(fill) - static_cast<double>(target)) / static_cast<double>(target) * kErrorGain;
        error = std::min(std::max(error, -kClamp), kClamp);
        rateTrim = trimAfter(error, rateTrim, frames, hostRate);
        if (frames == 0)
            return block;
        const double ratio = ratio0 * (1.0 + rateTrim);
        for (uint32_t i = 0; i < frames; ++i) {
            const double t = ratio + phase;
            const uint64_t step = static_cast<uint64_t>(t);
            const uint64_t needed = std::max<uint64_t>(step, 2);
            if (written - read < needed) {
                primed = false;
                phase = 0.0;
                block.ranDry = true;
                measuringLateness = true;
                lateness = std::min<uint64_t>(static_cast<uint64_t>(std::ceil((frames - i) * ratio)), kMostLateAllowance);
                return block;
            }
            const Frame a = sourceFrame(read);
            const Frame b = sourceFrame(read + 1);
            block.left[i] = interpolate(a.left, b.left, phase);
            block.right[i] = interpolate(a.right, b.right, phase);
            block.produced = i + 1;
            read += step;
            phase = t - static_cast<double>(step);
        }
        return block;
    }
};

// A stream that delivers in bursts larger than a block and one period: the
// fill target holds the largest burst and 64 frames, playing starts half a
// burst above it, and the overfill margin widens to two bursts.
constexpr uint32_t kBurstMargin = 64;

inline bool raisesTheTarget(uint32_t frames, double hostRate, uint32_t burst)
{
    return burst + kBurstMargin > Model::targetFor(frames, hostRate);
}

inline uint32_t burstTargetFor(uint32_t frames, double hostRate, uint32_t burst)
{
    return std::max(Model::targetFor(frames, hostRate), burst + kBurstMargin);
}

inline uint32_t startLevelFor(uint32_t frames, double hostRate, uint32_t burst)
{
    const uint32_t target = burstTargetFor(frames, hostRate, burst);
    return raisesTheTarget(frames, hostRate, burst) ? target + burst / 2 : target;
}

inline uint32_t overfillMarginFor(uint32_t frames, double hostRate, uint32_t burst)
{
    return raisesTheTarget(frames, hostRate, burst) ? std::max(kOverfillMargin, 2 * burst) : kOverfillMargin;
}

// One capture engine with a stand-in device whose user data points at it,
// and a pair of output buffers.
class Rig {
public:
    explicit Rig(uint32_t outputCapacity = 4096)
        : left(outputCapacity + kGuard, kSentinel)
        , right(outputCapacity + kGuard, kSentinel)
        , engine(std::make_unique<Input::Capture>())
        , device(std::make_unique<ma_device>())
    {
        device->pUserData = engine.get();
    }

    Input::Capture& capture() { return *engine; }
    ma_device* fakeDevice() { return device.get(); }

    // Puts both counters at `counter`; the stream's first frame will be
    // stored there.
    void startAt(uint32_t counter)
    {
        CaptureTestAccess::setRingCounters(*engine, counter, counter);
        origin = counter;
    }

    // As the device manager does once a stream has started.
    void openStream() { CaptureTestAccess::openStream(*engine); }

    // Opens the stream and lets the renderer synchronise to it (a silent call).
    void openAndSynchronise(double hostRate = 48000.0)
    {
        openStream();
        render(64, hostRate);
    }

    // Stream position of a ring counter value.
    uint64_t positionOf(uint32_t counter) const { return static_cast<uint32_t>(counter - origin); }
    uint64_t written() const { return positionOf(ring().written()); }
    uint64_t readPosition() const { return positionOf(ring().read()); }
    uint32_t fill() const { return CaptureTestAccess::fill(*engine); }
    const CaptureRing& ring() const { return CaptureTestAccess::ring(*engine); }

    // Delivers the next `count` stream frames through the device callback;
    // returns how many the ring took.
    uint32_t feed(uint32_t count)
    {
        const uint64_t first = written();
        std::vector<float> interleaved(2 * static_cast<size_t>(count));
        for (uint32_t k = 0; k < count; ++k) {
            const Frame f = sourceFrame(first + k);
            interleaved[2 * k] = f.left;
            interleaved[2 * k + 1] = f.right;
        }
        return deliver(interleaved.data(), count);
    }

    // Hands raw interleaved frames to the device callback.
    uint32_t deliver(const float* interleaved, uint32_t count)
    {
        const uint32_t before = ring().written();
        Input::Capture::receive(device.get(), nullptr, interleaved, count);
        return ring().written() - before;
    }

    // One render call into the rig's buffers, which hold the sentinel before it.
    void render(uint32_t frames, double hostRate)
    {
        std::fill(left.begin(), left.end(), kSentinel);
        std::fill(right.begin(), right.end(), kSentinel);
        float* outputs[2] = {left.data(), right.data()};
        engine->render(outputs, frames, hostRate);
    }

    // A model that starts where the engine is now.
    Model model() const
    {
        Model m;
        m.read = readPosition();
        m.phase = CaptureTestAccess::phase(*engine);
        m.rateTrim = CaptureTestAccess::rateTrim(*engine);
        m.primed = CaptureTestAccess::playing(*engine);
        return m;
    }

    static constexpr uint32_t kGuard = 16;
    std::vector<float> left, right;

private:
    std::unique_ptr<Input::Capture> engine;
    std::unique_ptr<ma_device> device;
    uint32_t origin = 0;
};

} // namespace render_test
} // namespace DISTRHO
