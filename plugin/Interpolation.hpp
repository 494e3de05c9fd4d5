// How the renderer turns ring frames into output frames. A kernel reads the
// frames at and after a fractional read position and moves that position on
// by the playback ratio for each output frame; the renderer decides how many
// frames a run may play and makes sure the ring holds what they read.
#pragma once

#include "CaptureRing.hpp"

#include <cstdint>

namespace DISTRHO {

// The device stream's rate, which the ring holds.
constexpr double kStreamRate = 44100.0;

// The read position's advance over one block. Each output frame moves the
// position on by the integer part of t = ratio + phase. With phase in [0, 1)
// and `whole` the integer part of the ratio, t lies in [whole, whole + 2)
// (rounding cannot carry the sum up to whole + 2), so the step is whole or
// whole + 1 and a comparison with whole + 1 picks it; t minus that step is
// the same subtraction as after truncating t, without the conversion to an
// integer and back on the chain from one frame's phase to the next.
struct Advance {
    Advance(double nominalRatio, double rateTrim) noexcept
        : ratio(nominalRatio * (1.0 + rateTrim))
        , whole(static_cast<uint32_t>(ratio))
        , shortStep(static_cast<double>(whole))
        , longStep(static_cast<double>(whole + 1))
    {
    }

    bool longAt(double phase) const noexcept { return ratio + phase >= longStep; }
    uint32_t stepAt(double phase) const noexcept { return longAt(phase) ? whole + 1 : whole; }

    // Moves a read position, held in `frame` and `phase`, on by one output
    // frame. Kernels call it on local copies of the position, which the
    // compiler can then keep in registers across the output stores.
    void next(uint32_t& frame, double& phase) const noexcept
    {
        const double t = ratio + phase;
        const bool longer = t >= longStep;
        frame += longer ? whole + 1 : whole;
        phase = longer ? t - longStep : t - shortStep;
    }

    // Source frames per output frame, trimmed.
    double ratio;
    uint32_t whole;
    double shortStep;
    double longStep;
};

// Where the next output frame is read: a ring counter value and the
// fraction of a frame beyond it.
struct ReadPosition {
    uint32_t frame;
    double phase;
};

class Interpolator {
public:
    virtual ~Interpolator() = default;

    // Frames from the read position on that one output frame reads. Before a
    // frame is played the ring must hold this many beyond the read position,
    // and at least as many as the frame's step.
    virtual uint32_t span() const noexcept = 0;

    // Frames between the read position and the instant an output frame
    // stands for (beyond the phase): the delay the kernel adds.
    virtual uint32_t delay() const noexcept = 0;

    // Whether the kernel plays at this host rate as one made for it would. A
    // kernel that band-limits for the host rate is made for one rate (its
    // filter follows 44100 / host rate, never the trim).
    virtual bool suits(double hostRate) const noexcept = 0;

    // Writes `count` output frames to left and right, each read at
    // `position`, which moves on by `advance` after each. The ring holds
    // every frame these reads need. No lock, allocation or system call.
    virtual void play(const RingFrame* ring, ReadPosition& position, const Advance& advance,
                      float* left, float* right, uint32_t count) const noexcept = 0;
};

// Straight-line interpolation between the two frames around the position,
// the difference formed in single precision, the product with the phase and
// the sum in double precision, rounded to single precision.
class LinearInterpolator final : public Interpolator {
public:
    uint32_t span() const noexcept override { return 2; }
    uint32_t delay() const noexcept override { return 0; }
    bool suits(double) const noexcept override { return true; }
    void play(const RingFrame* ring, ReadPosition& position, const Advance& advance,
              float* left, float* right, uint32_t count) const noexcept override;
};

// Plays up to `frames` output frames from the ring, whose write counter
// stands at `written`, with `kernel`; stops at the first frame that would
// read or pass a frame not yet written. Returns the frames played; the rest
// of the outputs are left alone.
uint32_t playFromRing(const Interpolator& kernel, const RingFrame* ring, uint32_t written, ReadPosition& position,
                      const Advance& advance, float* left, float* right, uint32_t frames) noexcept;

} // namespace DISTRHO
