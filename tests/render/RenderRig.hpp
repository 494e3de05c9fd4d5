// A capture engine on its own, fed through its device callback and played
// through its renderer, beside a plain model of the arithmetic the renderer
// must follow for a stream that delivers in device periods: the fill target,
// the skip above it, the proportional law with its clamp, the interpolation
// and its rounding, and running dry. What the renderer adds beyond that (the
// stream's bursts, raised targets and start levels, the late allowance) the
// model leaves out; the tests judge it by what it does.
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

// The renderer's fixed constants, restated here so that the expected values
// do not come from the code under test.
constexpr double kSourceRate = 44100.0;
constexpr uint32_t kRingFrames = 32768;
constexpr uint32_t kRingMask = 0x7fff;
constexpr uint32_t kHeadroom = 192;
constexpr uint32_t kMinimumTarget = 512;
constexpr uint32_t kOverfillMargin = 1536;
constexpr double kErrorGain = 0.004;
constexpr double kClamp = 0.003;
constexpr double kSmoothingSeconds = 0.5;
// The device's period: what miniaudio hands the capture callback at a time.
constexpr uint32_t kPeriod = 128;
// Late deliveries that ran the ring dry raise the target by at most this
// (about 46 ms): a server cycle or two that came late, not a host that
// stopped calling.
constexpr uint32_t kMostLateAllowance = 2048;

// Written into output buffers before a call, so that samples the renderer
// leaves alone can be told from samples it cleared.
constexpr float kSentinel = 1234.5f;

// The fill target of a block: what it consumes and a headroom, at least 512.
inline uint32_t targetFor(uint32_t frames, double hostRate)
{
    const double ratio0 = kSourceRate / hostRate;
    const uint32_t target = static_cast<uint32_t>(std::ceil(ratio0 * frames)) + kHeadroom;
    return std::max(target, kMinimumTarget);
}

// The rate smoother's decay over one block.
inline double decayFor(uint32_t frames, double hostRate)
{
    return std::exp(static_cast<double>(frames) / (hostRate * -kSmoothingSeconds));
}

// The rate trim after one block that saw the given (already clamped) error.
inline double trimAfter(double error, double previousTrim, uint32_t frames, double hostRate)
{
    return (error - previousTrim) * (1.0 - decayFor(frames, hostRate)) + previousTrim;
}

// The error the law takes from a fill, clamped.
inline double clampedError(uint32_t fill, uint32_t target)
{
    const double error = (static_cast<double>(fill) - static_cast<double>(target)) / static_cast<double>(target) * kErrorGain;
    return std::min(std::max(error, -kClamp), kClamp);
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

// One linear interpolation, rounded as the renderer must: the difference in
// single precision, the product with the phase and the sum in double
// precision, rounded to single precision.
inline float interpolate(float x0, float x1, double phase)
{
    const float difference = x1 - x0;
    const double value = static_cast<double>(x0) + static_cast<double>(difference) * phase;
    return static_cast<float>(value);
}

// What one render call of a synchronised renderer must produce, step by
// step, with 64-bit stream positions instead of the engine's wrapping
// counters, for a stream whose levels are the block's own (no burst raised
// them, no late delivery ran the ring dry). `written` is the number of
// stream frames in the ring so far.
struct Model {
    uint64_t read = 0;
    double phase = 0.0;
    double rateTrim = 0.0;
    bool primed = false;

    struct Block {
        std::vector<float> left, right;
        uint32_t produced = 0;
        bool played = false;
        bool skipped = false;
        bool ranDry = false;
    };

    Block render(uint32_t frames, double hostRate, uint64_t written)
    {
        Block block;
        block.left.assign(frames, 0.0f);
        block.right.assign(frames, 0.0f);
        const double ratio0 = kSourceRate / hostRate;
        const uint64_t target = targetFor(frames, hostRate);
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
        rateTrim = trimAfter(clampedError(static_cast<uint32_t>(fill), static_cast<uint32_t>(target)), rateTrim, frames, hostRate);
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

// One capture engine with a stand-in device whose user data points at it,
// and a pair of output buffers. The engine runs no device manager: the rig
// does the manager's part with the manager's own operations.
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

    // A new engine in place of this one, as made.
    void reset()
    {
        engine = std::make_unique<Input::Capture>();
        device->pUserData = engine.get();
        origin = 0;
    }

    Input::Capture& capture() { return *engine; }
    const Input::Capture& capture() const { return *engine; }
    ma_device* fakeDevice() { return device.get(); }

    // Puts both counters of the unused ring at `counter`; the stream's first
    // frame will be stored there.
    void startAt(uint32_t counter)
    {
        CaptureTestAccess::startCountersAt(*engine, counter);
        origin = counter;
    }

    // As the device manager does once a stream has started, and when it
    // closes one that nothing announced.
    void openStream() { CaptureTestAccess::openStream(*engine); }
    void closeStream() { CaptureTestAccess::closeStream(*engine); }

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
    bool playing() const { return CaptureTestAccess::playing(*engine); }
    double phase() const { return CaptureTestAccess::phase(*engine); }
    double rateTrim() const { return CaptureTestAccess::rateTrim(*engine); }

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
        m.phase = phase();
        m.rateTrim = rateTrim();
        m.primed = playing();
        return m;
    }

    // ---- states reached by the engine's own operations -----------------

    // A synchronised renderer that starts playing a stream in device
    // periods: `target + extra` frames arrive while it waits, and one block
    // plays. No burst is measured: the frames came while it waited.
    void startPlaying(double hostRate, uint32_t block, uint32_t extra = 0)
    {
        openAndSynchronise(hostRate);
        feed(targetFor(block, hostRate) + extra);
        render(block, hostRate);
    }

    // Plays, without feeding, blocks short enough never to run the ring dry,
    // until the fill is at most `level`. False when the renderer cannot get
    // there still playing (one more frame could run it dry).
    bool drainTo(uint32_t level, double hostRate, uint32_t block)
    {
        // No output frame moves the read position on by more than this, nor
        // needs more than this in the ring.
        const double mostPerFrame = std::max(std::ceil(kSourceRate / hostRate * (1.0 + kClamp)), 2.0);
        while (playing() && fill() > level && fill() >= mostPerFrame) {
            const double most = std::floor(fill() / mostPerFrame);
            render(static_cast<uint32_t>(std::min(most, static_cast<double>(block))), hostRate);
        }
        return playing() && fill() <= level;
    }

    // A new engine whose renderer plays and whose next block finds exactly
    // `fillWanted` frames in the ring, its trim and phase where playing down
    // to it left them (starting `extra` frames above the target makes the
    // trim move). The delivery that tops the ring up is not measured as a
    // burst before the next block. Playing down to a few frames lands where
    // the steps take it, so a start with another `extra` is tried when it
    // lands short of the fill. False when none gets there.
    bool playingWithFill(uint32_t fillWanted, double hostRate, uint32_t block, uint32_t extra = 64)
    {
        for (uint32_t tried = 0; tried < 400; ++tried) {
            reset();
            startPlaying(hostRate, block, extra + tried);
            if (!drainTo(fillWanted, hostRate, block))
                continue;
            feed(fillWanted - fill());
            return fill() == fillWanted;
        }
        return false;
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
