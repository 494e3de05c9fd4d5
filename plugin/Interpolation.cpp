#include "Interpolation.hpp"

#include <algorithm>

namespace DISTRHO {

void LinearInterpolator::play(const RingFrame* ring, ReadPosition& position, const Advance& advance,
                              float* left, float* right, uint32_t count) const noexcept
{
    // Local copies: the compiler would otherwise store them after every
    // sample, as the outputs might overlap them.
    uint32_t r = position.frame;
    double phase = position.phase;
    const Advance step = advance;
    for (uint32_t i = 0; i < count; ++i) {
        const RingFrame& a = ring[CaptureRing::slot(r)];
        const RingFrame& b = ring[CaptureRing::slot(r + 1)];
        left[i] = static_cast<float>(a.left + static_cast<double>(b.left - a.left) * phase);
        right[i] = static_cast<float>(a.right + static_cast<double>(b.right - a.right) * phase);
        step.next(r, phase);
    }
    position.frame = r;
    position.phase = phase;
}

uint32_t playFromRing(const Interpolator& kernel, const RingFrame* ring, uint32_t written, ReadPosition& position,
                      const Advance& advance, float* left, float* right, uint32_t frames) noexcept
{
    const uint32_t longStep = advance.whole + 1;
    const uint32_t span = kernel.span();
    // No frame moves on by more than a long step, nor needs more frames than
    // this in the ring where it starts.
    const uint32_t mostNeeded = std::max(longStep, span);
    uint32_t i = 0;
    while (i < frames) {
        // The frames sure to find what they need in the ring, even if every
        // one of them takes a long step, run without looking at it. When not
        // even the next one is sure to, its own step decides, as it would
        // frame by frame.
        const uint32_t available = written - position.frame;
        uint32_t run;
        if (available >= mostNeeded) {
            run = std::min((available - mostNeeded) / longStep + 1, frames - i);
        } else {
            if (available < std::max(advance.stepAt(position.phase), span))
                return i;
            run = 1;
        }
        kernel.play(ring, position, advance, left + i, right + i, run);
        i += run;
    }
    return frames;
}

} // namespace DISTRHO
