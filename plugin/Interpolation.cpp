#include "Interpolation.hpp"

namespace DISTRHO {

void LinearInterpolator::play(const RingFrame* ring, ReadPosition& position, const Advance& advance,
                              float* left, float* right, uint32_t count) const noexcept
{
    // Local copies: the compiler would otherwise store them after every
    // sample, as the outputs might overlap them.
    uint32_t r = position.frame;
    double phase = position.phase;
    const double ratio = advance.ratio;
    const double longStep = advance.longStep;
    const double shortStep = advance.shortStep;
    const uint32_t whole = advance.whole;
    for (uint32_t i = 0; i < count; ++i) {
        const double t = ratio + phase;
        const bool longer = t >= longStep;
        const RingFrame& a = ring[r & kRingMask];
        const RingFrame& b = ring[(r + 1) & kRingMask];
        left[i] = static_cast<float>(a.left + static_cast<double>(b.left - a.left) * phase);
        right[i] = static_cast<float>(a.right + static_cast<double>(b.right - a.right) * phase);
        r += longer ? whole + 1 : whole;
        phase = longer ? t - longStep : t - shortStep;
    }
    position.frame = r;
    position.phase = phase;
}

} // namespace DISTRHO
