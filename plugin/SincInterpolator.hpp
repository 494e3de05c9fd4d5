// Band-limited interpolation: a Kaiser-windowed sinc filter, tabulated at a
// number of fractional delays (phases) and interpolated linearly between
// neighbouring phases, so that any ratio and a trim that changes from block
// to block play without a table per ratio.
#pragma once

#include "Interpolation.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace DISTRHO {

// The filter behind a SincInterpolator, chosen from the host rate alone (not
// the trim, so that it holds still while the trim moves).
struct SincDesign {
    // At host rates of 44100 Hz and above: flat to 20 kHz, at least 110 dB
    // down from 24.1 kHz (where the first image of a 20 kHz tone lies).
    // Below: flat to 0.9 of the host's Nyquist frequency, at least 100 dB
    // down from the host's Nyquist frequency on (about 110 by design), the
    // same shape scaled in time, so with more taps at lower rates.
    static SincDesign forHostRate(double hostRate) noexcept;

    // Cut-off (the middle of the transition band), in cycles per device
    // frame.
    double cutoff;
    // The filter's half length in device frames: it is zero from here on.
    double halfLength;
    // Kaiser window shape.
    double beta;
    // Taps per output frame: a multiple of 4, at least twice the half length.
    uint32_t taps;
    // Tabulated fractional delays; images of the linear interpolation between
    // them lie near multiples of phases x 44100 Hz, attenuated by about
    // (tone / (phases x 44100 Hz))^2.
    uint32_t phases;
};

class SincInterpolator final : public Interpolator {
public:
    // Builds the table for one host rate, on the thread that creates the
    // kernel (not the audio thread). The renderer's nominal ratio must be
    // 44100 / hostRate; a kernel for another rate is a new kernel.
    explicit SincInterpolator(double hostRate);

    // The window is the filter's taps; the output instant sits at its
    // middle, one frame before the centre of an even number of taps.
    uint32_t span() const noexcept override { return design_.taps; }
    uint32_t delay() const noexcept override { return design_.taps / 2 - 1; }
    bool suits(double hostRate) const noexcept override;
    void play(const RingFrame* ring, ReadPosition& position, const Advance& advance,
              float* left, float* right, uint32_t count) const noexcept override;

    const SincDesign& design() const noexcept { return design_; }
    // Bytes of the coefficient table.
    size_t tableBytes() const noexcept { return table_.size() * sizeof(float); }

    // The filter's continuous impulse response at `offset` device frames from
    // its centre, as tabulated (before interpolation between phases).
    static double response(const SincDesign& design, double offset) noexcept;

private:
    SincDesign design_;
    // phases + 1 rows (the last one is a delay of a whole frame) of `taps`
    // coefficients, each stored twice, once for the left and once for the
    // right sample of an interleaved frame.
    std::vector<float> table_;
};

} // namespace DISTRHO
