// Reaches the capture engine's private parts from tests: the renderer's
// state, the rate trim and the burst measure.
#pragma once

#include "Capture.hpp"

#include <algorithm>
#include <cstdint>

namespace DISTRHO {

struct CaptureTestAccess {
    using Capture = Input::Capture;

    static bool playing(const Capture& c) { return c.playback.playing(); }
    static double phase(const Capture& c) { return c.playback.phase(); }
    static double rateTrim(const Capture& c) { return c.rate.trim(); }
    static uint32_t renderGeneration(const Capture& c) { return c.playback.generation(); }
    static uint32_t lateAllowance(const Capture& c) { return c.playback.lateAllowance(); }
    static uint32_t largestBurst(const Capture& c) { return c.bursts.largest(); }
    // The frames of the burst the capture thread is counting now.
    static uint32_t openBurst(const Capture& c) { return c.bursts.burstFrames_; }
    static uint32_t deliveredFrames(const Capture& c) { return c.deliveredFrames.load(); }
    // The kernel the renderer plays with now.
    static const Interpolator* kernel(const Capture& c) { return c.kernel.load(); }

    // Puts a synchronised renderer where playing would have brought it.
    static void setPlaying(Capture& c, bool playing) { c.playback.playing_ = playing; }
    static void setPhase(Capture& c, double phase) { c.playback.phase_ = phase; }
    static void setRateTrim(Capture& c, double trim) { std::fill(c.rate.stage_, c.rate.stage_ + RateControl::kMostStages, trim); }
    // As if the stream had delivered a burst this large.
    static void setLargestBurst(Capture& c, uint32_t frames) { c.bursts.largest_.store(frames); }
    // As the device manager does before it opens a stream.
    static void resetBursts(Capture& c) { c.bursts.reset(); }
};

} // namespace DISTRHO
