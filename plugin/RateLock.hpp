// The locked rate loop: a second-order loop (a proportional-integral
// controller, the same dynamics as a delay-locked loop) that holds the ring's
// fill at its target with no offset, whatever the clocks' difference within
// the trim's bound. Its integrator learns the drift; its proportional path
// corrects the fill. Both see the fill error through three one-pole
// smoothers, so that neither chases the sawtooth that periods and bursts
// draw on the fill, nor passes the block-rate steps on to the trim.
//
// In the fill error e (seconds of device audio the fill stands above the
// target) and the trim u (the ratio's relative correction), the fill moves
// as de/dt = drift - u. The controller u = Kp y + Ki * integral(y), y being
// e smoothed, closes the loop s^2 + Kp s + Ki = 0: with Kp = 2 w and
// Ki = w^2 it is critically damped at the natural frequency w = 2 pi f.
// The smoothers' time constant is 0.09 / w, which keeps some 45 degrees of
// phase margin.
//
// f follows a schedule counted in the audio played since the loop was reset
// (kWideSeconds and the halvings below): wide at the start, so that the
// trim finds the drift within seconds, then narrowed step by step, so that
// the trim holds still and the fill's jitter and sawtooth do not move it.
// The trim is bounded to +-0.003; the integrator stops where the bound
// holds the trim (anti-windup), so the loop leaves the bound as soon as the
// error turns.
#pragma once

#include <cstdint>

namespace DISTRHO {

class RateLock {
public:
    // The natural frequency at the start and where the narrowing ends, Hz.
    static constexpr double kWideHertz = 0.04;
    static constexpr double kNarrowHertz = 0.01;
    // Audio played at the wide bandwidth, then how long each halving of the
    // bandwidth takes.
    static constexpr double kWideSeconds = 10.0;
    static constexpr double kHalvingSeconds = 10.0;
    // The trim's bound, the same as the proportional law's.
    static constexpr double kBound = 0.003;

    void reset() noexcept;
    // One block of `frames` output frames at `hostRate`, starting with
    // `fill` frames in the ring against `target`.
    void update(uint32_t fill, uint32_t target, uint32_t frames, double hostRate) noexcept;
    // The ring ran dry in the middle of a block: the target did not hold
    // what the deliveries and the blocks ask. The renderer waits for its
    // start level; the loop holds the fill as high as the next update finds
    // it from then on, rather than draining it to where it ran dry.
    // Within the first second of playing the target is still being raised
    // to the deliveries' measure, and a dry ring says nothing of it.
    void ranDry() noexcept { ranDry_ = played_ >= kStartSeconds; }
    // The ratio is the nominal one times (1 + rateTrim()).
    double rateTrim() const noexcept { return trim_; }

    // The trim's ripple the fill's noise may cause, rms, and the time
    // constant of the noise's measure.
    static constexpr double kRippleBudget = 20e-6;
    static constexpr double kNoiseSeconds = 0.5;
    // The most frames the loop holds the fill above the target after
    // running dry (about 46 ms).
    static constexpr double kMostHeldAbove = 2048.0;
    static constexpr double kStartSeconds = 1.0;
    // The start: the loop measures where the fill's middle stands for this
    // long, and at least this many calls, before it acts.
    static constexpr double kFirstSeconds = 0.5;
    static constexpr uint64_t kStartCalls = 4;
    // How fast the loop moves the level it holds to the target: a pitch this
    // far off the drift at most.
    static constexpr double kReferenceSlew = 60e-6;

    // The natural frequency after `seconds` of audio played since a reset.
    static double bandwidthAfter(double seconds) noexcept;
    // The widest natural frequency at which a fill error with this variance
    // (seconds squared), seen every `seconds`, moves the trim by no more
    // than kRippleBudget.
    static double quietBandwidth(double noiseVariance, double seconds) noexcept;
    // The natural frequency of the last update, Hz.
    double bandwidth() const noexcept { return bandwidth_; }
    // Audio played since the last reset, seconds.
    double playedSeconds() const noexcept { return played_; }
    // What the integrator holds: the loop's learnt drift.
    double learntDrift() const noexcept { return integral_; }
    // Frames the loop holds the fill above the target.
    double heldAbove() const noexcept { return heldAbove_; }

private:
    static constexpr unsigned kStages = 3;
    double smoothed_[kStages] = {};
    double integral_ = 0.0;
    double trim_ = 0.0;
    double played_ = 0.0;
    double noise_ = 0.0;
    double bandwidth_ = kWideHertz;
    double heldAbove_ = 0.0;
    bool ranDry_ = false;
    double reference_ = 0.0;
    uint64_t calls_ = 0;

    friend struct CaptureTestAccess;
};

} // namespace DISTRHO
