// The rate trim: how far the ring's fill stands from its target, as a
// relative error that is scaled, clamped to a few tenths of a percent and
// smoothed over about half a second. The playback ratio is the nominal one
// times (1 + trim).
#pragma once

#include <cstdint>

namespace DISTRHO {

class RateControl {
public:
    void reset() noexcept { trim_ = 0.0; }
    // One block of `frames` output frames at `hostRate`, starting with
    // `fill` frames in the ring against `target`.
    void update(uint32_t fill, uint32_t target, uint32_t frames, double hostRate) noexcept;
    double trim() const noexcept { return trim_; }

private:
    double trim_ = 0.0;

    friend struct CaptureTestAccess;
};

} // namespace DISTRHO
