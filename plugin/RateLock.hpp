// The locked rate loop: a second-order loop (a proportional-integral
// controller, the same dynamics as a delay-locked loop) that holds the ring's
// fill at its target with no offset, whatever the clocks' difference within
// the trim's bound. Its integrator learns the drift; its proportional path
// corrects the fill. Both see the fill error through three one-pole
// smoothers, so that neither chases the sawtooth that periods and bursts
// draw on the fill, nor passes the block-rate steps on to the trim.
//
// In the fill error e (seconds of device audio the fill stands above where
// the loop holds it) and the trim u (the ratio's relative correction), the
// fill moves as de/dt = drift - u. The controller u = Kp y + Ki * integral(y),
// y being e smoothed, closes the loop s^2 + Kp s + Ki = 0: with Kp = 2 w and
// Ki = w^2 it is critically damped at the natural frequency w = 2 pi f. The
// smoothers' time constant is kSmoothingPerRadian / w, which keeps some 45
// degrees of phase margin.
//
// f is the narrower of two: a schedule counted in the audio played since the
// loop was reset or last restarted it (kWideHertz for kWideSeconds, then
// halving every kHalvingSeconds down to kNarrowHertz), and the bandwidth at
// which the fill's noise (the sawtooth and jitter of the deliveries: half
// the mean square of the error's steps between calls, over kNoiseSeconds)
// would move the trim, through the smoothers, by kWideRippleBudget rms while
// the schedule is wide and kRippleBudget after, though not below
// kQuietestHertz. The bandwidth takes its first value at once and widens at
// once, but narrows with the time constant kBandwidthSeconds, so that the
// noise measure's own ripple does not modulate the trim. The schedule starts
// again from its wide end after the ring ran dry, and whenever the smoothed
// error stands more than kAstraySeconds beyond four times what its noise
// leaves of it; its wide part then allows kDangerRippleBudget: the fill is in
// danger, and the trim's ripple matters less.
//
// Where the loop holds the fill: the renderer starts kStartMargin frames
// above its start level (room for the fill to fall while the loop learns
// the drift, at large blocks where the target leaves little). At every
// start (the first, and each one after the ring ran dry, the renderer
// started again or skipped ahead) the loop measures where
// the fill's middle stands, over kMeasureSeconds and at least kMeasureCalls
// calls, holding the trim at the drift it has learnt, and holds the fill
// there. It then moves that level to the target no faster than
// kReferenceSlew, so that a start away from the target is never corrected
// at a pitch further off the drift than that. A step of the target moves
// the level as much the other way, to be moved back as slowly. After the
// ring ran dry the level is not moved below where the loop found the fill
// at the start that followed: the target had not held what the deliveries
// and blocks ask.
//
// The trim is bounded to +-0.003. The integrator stops where the bound holds
// the trim (anti-windup), so it never stores what the trim cannot give, and
// the loop leaves the bound as soon as the error turns. A reset (the
// renderer resynchronising) forgets everything; a ring that runs dry keeps
// the learnt drift.
#pragma once

#include <cstdint>

namespace DISTRHO {

class RateLock {
public:
    // The constants the comment above names: bandwidths in Hz, times in
    // seconds of audio played, budgets and the slew as relative rates.
    static constexpr double kWideHertz = 0.12;
    static constexpr double kNarrowHertz = 0.01;
    static constexpr double kQuietestHertz = 0.004;
    static constexpr double kAstraySeconds = 3e-3;
    static constexpr double kWideSeconds = 10.0;
    static constexpr double kHalvingSeconds = 10.0;
    static constexpr double kWideRippleBudget = 60e-6;
    static constexpr double kDangerRippleBudget = 200e-6;
    static constexpr double kRippleBudget = 20e-6;
    // The time constants of the noise's measure and of the bandwidth's moves.
    static constexpr double kNoiseSeconds = 2.0;
    static constexpr double kBandwidthSeconds = 1.0;
    static constexpr double kMeasureSeconds = 0.25;
    static constexpr uint32_t kMeasureCalls = 4;
    static constexpr double kReferenceSlew = 60e-6;
    // Runs dry within the first second of playing say nothing of the
    // target, which is being raised to the deliveries' measure then.
    static constexpr double kStartSeconds = 1.0;
    // Frames the renderer starts above its start level (4 ms).
    static constexpr uint32_t kStartMargin = 176;
    // The most a run dry holds the fill above the target (17 ms): half the
    // least overfill margin, so that the fill's peaks stay below it.
    static constexpr uint32_t kMostHeldFrames = 768;
    // The trim's bound, the same as the proportional law's.
    static constexpr double kBound = 0.003;

    void reset() noexcept;
    // The renderer starts playing, after a reset or after waiting for its
    // start level, or skipped ahead to the target: the loop measures where
    // the fill stands again.
    void starting() noexcept;
    // The ring ran dry in the middle of a block.
    void ranDry() noexcept;
    // One block of `frames` output frames at `hostRate`, starting with
    // `fill` frames in the ring against `target`.
    void update(uint32_t fill, uint32_t target, uint32_t frames, double hostRate) noexcept;
    // The ratio is the nominal one times (1 + rateTrim()).
    double rateTrim() const noexcept { return trim_; }

    // The schedule's natural frequency after `seconds` of audio played since
    // a reset, Hz.
    static double bandwidthAfter(double seconds) noexcept;
    // The widest natural frequency at which a fill error with this variance
    // (seconds squared), seen every `seconds`, moves the trim by about
    // `budget` rms, Hz.
    static double quietBandwidth(double noiseVariance, double seconds, double budget) noexcept;

    // The natural frequency of the last update, Hz.
    double bandwidth() const noexcept { return bandwidth_; }
    // Audio played since the last reset, seconds.
    double playedSeconds() const noexcept { return played_; }
    // What the integrator holds: the loop's learnt drift.
    double learntDrift() const noexcept { return integral_; }
    // Where the loop holds the fill now, frames above the target.
    double heldAbove() const noexcept;

private:
    static constexpr unsigned kStages = 3;
    double smoothed_[kStages] = {};
    double integral_ = 0.0;
    double trim_ = 0.0;
    double played_ = 0.0;
    // Where the schedule starts: the reset, the last start after a run dry,
    // or the last update that found the fill astray.
    double scheduleStart_ = 0.0;
    double noise_ = 0.0;
    double lastError_ = 0.0;
    double measuredNoise_ = 0.0;
    double bandwidth_ = kWideHertz;

    // Where the loop holds the fill's middle, and where it moves that to
    // (the target, or after a run dry the level it found then), seconds
    // above the target.
    double reference_ = 0.0;
    double floor_ = 0.0;
    double lastTarget_ = 0.0;
    // The start being measured: its calls and its time so far; whether the
    // ring ran dry before it.
    uint32_t measureCalls_ = 0;
    double measured_ = 0.0;
    bool measuring_ = true;
    bool afterDryRun_ = false;
    bool noiseKnown_ = false;
    bool bandwidthKnown_ = false;
    // The schedule started again for a run dry or a fill astray: while it is
    // wide, it allows kDangerRippleBudget.
    bool endangered_ = false;
    bool targetKnown_ = false;

    friend struct CaptureTestAccess;
};

} // namespace DISTRHO
