#include "SincInterpolator.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace DISTRHO {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Four floats: two interleaved stereo frames, or the matching coefficients.
// GCC and Clang vector extensions, which become SSE on x86-64 and NEON on
// ARM without code of our own for either.
typedef float Lanes __attribute__((vector_size(16)));

inline Lanes load(const float* p) noexcept
{
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Sums, for frames 0 .. frames - 1 (a multiple of 4) of an interleaved
// window, their products with two coefficient rows into `sums`: [0] and [1]
// hold the even and odd frames' products with rowA, [2] and [3] with rowB,
// each lane pair a left and a right sample. Four sums in flight keep the
// additions from waiting on each other.
inline void accumulate(const float* window, const float* rowA, const float* rowB, uint32_t frames, Lanes sums[4]) noexcept
{
    Lanes a0 = sums[0], a1 = sums[1], b0 = sums[2], b1 = sums[3];
    for (uint32_t i = 0; i < 2 * frames; i += 8) {
        const Lanes x0 = load(window + i);
        const Lanes x1 = load(window + i + 4);
        a0 += x0 * load(rowA + i);
        a1 += x1 * load(rowA + i + 4);
        b0 += x0 * load(rowB + i);
        b1 += x1 * load(rowB + i + 4);
    }
    sums[0] = a0;
    sums[1] = a1;
    sums[2] = b0;
    sums[3] = b1;
}

// Zeroth-order modified Bessel function of the first kind, by its power
// series (converges quickly for the window's arguments, below 20).
double besselI0(double x) noexcept
{
    double sum = 1.0;
    double term = 1.0;
    const double quarterSquare = x * x / 4.0;
    for (int k = 1; k < 500; ++k) {
        term *= quarterSquare / (static_cast<double>(k) * k);
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

uint32_t nextPowerOfTwo(double value) noexcept
{
    uint32_t n = 1;
    while (static_cast<double>(n) < value)
        n <<= 1;
    return n;
}

} // namespace

SincDesign SincDesign::forHostRate(double hostRate) noexcept
{
    if (!(hostRate < kStreamRate)) {
        // 84 taps (a delay of 41 frames, 0.93 ms). The cut-off sits a little
        // below the device's Nyquist frequency, which buys stop-band depth at
        // 24.1 kHz for a passband droop of 0.0004 dB at 20 kHz. 512 phases
        // put the interpolation images of a 20 kHz tone near 122 dB down.
        return SincDesign{0.497, 42.0, 12.3, 84, 512};
    }
    // Host rates far below any real host's are designed as 1000 Hz, which
    // keeps the table a bounded size.
    const double scale = std::max(hostRate, 1000.0) / kStreamRate;
    // The prototype, in output frames: flat (within 0.016 dB) to 0.45,
    // 110 dB down from 0.5 cycles per output frame, 128 output frames long.
    SincDesign design{};
    design.cutoff = 0.472 * scale;
    design.halfLength = 64.0 / scale;
    design.beta = 11.2;
    design.taps = (2 * static_cast<uint32_t>(std::ceil(design.halfLength)) + 3) / 4 * 4;
    // The highest tone the passband keeps is 0.45 x host rate: its
    // interpolation images (tone / (phases x 44100))^2 stay below 115 dB.
    design.phases = std::max<uint32_t>(16, nextPowerOfTwo(0.45 * scale / 1.3e-3));
    return design;
}

double SincInterpolator::response(const SincDesign& design, double offset) noexcept
{
    const double r = offset / design.halfLength;
    if (!(std::fabs(r) < 1.0))
        return 0.0;
    const double x = 2.0 * design.cutoff * offset;
    const double sinc = x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
    const double window = besselI0(design.beta * std::sqrt(1.0 - r * r)) / besselI0(design.beta);
    return 2.0 * design.cutoff * sinc * window;
}

SincInterpolator::SincInterpolator(double hostRate)
    : design_(SincDesign::forHostRate(hostRate))
{
    const uint32_t taps = design_.taps;
    const double delayFrames = static_cast<double>(delay());
    table_.resize(static_cast<size_t>(design_.phases + 1) * taps * 2);
    for (uint32_t p = 0; p <= design_.phases; ++p) {
        const double fraction = static_cast<double>(p) / design_.phases;
        float* row = table_.data() + static_cast<size_t>(p) * taps * 2;
        for (uint32_t j = 0; j < taps; ++j) {
            // Frame j of the window lies j - delay - fraction frames from the
            // instant the output frame stands for.
            const float c = static_cast<float>(response(design_, static_cast<double>(j) - delayFrames - fraction));
            row[2 * j] = c;
            row[2 * j + 1] = c;
        }
    }
}

bool SincInterpolator::suits(double hostRate) const noexcept
{
    const SincDesign other = SincDesign::forHostRate(hostRate);
    return other.cutoff == design_.cutoff && other.halfLength == design_.halfLength && other.beta == design_.beta
        && other.taps == design_.taps && other.phases == design_.phases;
}

void SincInterpolator::play(const RingFrame* ring, ReadPosition& position, const Advance& advance,
                            float* left, float* right, uint32_t count) const noexcept
{
    const uint32_t taps = design_.taps;
    const size_t rowFloats = static_cast<size_t>(taps) * 2;
    const float* table = table_.data();
    const double phases = static_cast<double>(design_.phases);
    const uint32_t lastPhase = design_.phases - 1;
    const float* ringFloats = &ring[0].left;

    uint32_t r = position.frame;
    double phase = position.phase;
    const Advance step = advance;
    for (uint32_t i = 0; i < count; ++i) {
        const double scaled = phase * phases;
        const uint32_t p = std::min(static_cast<uint32_t>(scaled), lastPhase);
        const float between = static_cast<float>(scaled - static_cast<double>(p));
        const float* rowA = table + p * rowFloats;
        const float* rowB = rowA + rowFloats;

        Lanes sums[4] = {};
        const uint32_t start = CaptureRing::slot(r);
        if (start + taps <= CaptureRing::kFrames) {
            accumulate(ringFloats + 2 * static_cast<size_t>(start), rowA, rowB, taps, sums);
        } else {
            // The window runs past the end of the ring: gathered a piece at a
            // time, the pieces summed in the same order as above, so the
            // result is the same to the bit.
            constexpr uint32_t kPiece = 64;
            float piece[2 * kPiece];
            for (uint32_t done = 0; done < taps; done += kPiece) {
                const uint32_t frames = std::min(kPiece, taps - done);
                for (uint32_t k = 0; k < frames; ++k) {
                    const RingFrame& frame = ring[CaptureRing::slot(r + done + k)];
                    piece[2 * k] = frame.left;
                    piece[2 * k + 1] = frame.right;
                }
                accumulate(piece, rowA + 2 * done, rowB + 2 * done, frames, sums);
            }
        }
        const Lanes a = sums[0] + sums[1];
        const Lanes b = sums[2] + sums[3];
        const Lanes y = a + (b - a) * between;
        left[i] = y[0] + y[2];
        right[i] = y[1] + y[3];

        step.next(r, phase);
    }
    position.frame = r;
    position.phase = phase;
}

} // namespace DISTRHO
