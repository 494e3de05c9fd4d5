// How far the ring's fill swings while the renderer plays, as each block
// finds it. A stream that hands over D frames at a time (a device period, a
// server cycle) makes the fill a sawtooth D high; a delivery that comes late
// deepens the trough by what it is late. The fill target of the low-latency
// policy holds room for the largest swing the stream has shown, so that the
// trough still holds a block however the rate trim places the fill's mean.
//
// The swing is looked at over a quarter of a second and the quarter before
// it, so that the slow wander of the rate trim does not count, and it is not
// looked at across a jump of the fill (playing starts, resumes or skips).
// A host that calls late finds more frames, which can only widen it.
//
// The renderer's own, on the host's audio thread.
#pragma once

#include <cstdint>

namespace DISTRHO {

class FillRange {
public:
    // The length of one window, in seconds of host time.
    static constexpr double kWindowSeconds = 0.25;

    // A new stream: nothing measured.
    void reset() noexcept;
    // The fill jumped: windows start again, the largest swing stays.
    void restart() noexcept;
    // A playing block of `frames` output frames at `hostRate` starts with
    // `fill` frames in the ring.
    void observe(uint32_t fill, uint32_t frames, double hostRate) noexcept;
    // The largest swing so far, in frames.
    uint32_t largest() const noexcept { return largest_; }

private:
    struct Window {
        uint32_t lowest = UINT32_MAX;
        uint32_t highest = 0;
    };
    Window current_;
    Window previous_;
    double currentSeconds_ = 0.0;
    uint32_t largest_ = 0;

    friend struct CaptureTestAccess;
};

} // namespace DISTRHO
