// The rate trim: how far the ring's fill stands from its target, as a
// relative error that is scaled, clamped to a few tenths of a percent and
// smoothed over about half a second. The playback ratio is the nominal one
// times (1 + trim).
#pragma once

#include <cstdint>

namespace DISTRHO {

class RateControl {
public:
    // The most smoothing stages a rate control runs.
    static constexpr unsigned kMostStages = 3;

    // `stages` one-pole smoothers in a row (1 to kMostStages). One is the
    // plain law. The fill is seen in steps of device periods and blocks, and
    // what of those steps passes the smoothing modulates the frequency of
    // what plays: with one stage its sidebands stand some 80 dB below a high
    // tone, far above the images of a band-limiting kernel; each further
    // stage takes about 44 dB more off them, at a little more phase lag in
    // a loop that has plenty of margin.
    explicit RateControl(unsigned stages = 1) noexcept;

    void reset() noexcept;
    // One block of `frames` output frames at `hostRate`, starting with
    // `fill` frames in the ring against `target`.
    void update(uint32_t fill, uint32_t target, uint32_t frames, double hostRate) noexcept;
    // The trim the last update left: the ratio is the nominal one times
    // (1 + rateTrim()).
    double rateTrim() const noexcept { return stage_[stages_ - 1]; }
    unsigned stages() const noexcept { return stages_; }

private:
    unsigned stages_;
    double stage_[kMostStages] = {};

    friend struct CaptureTestAccess;
};

} // namespace DISTRHO
