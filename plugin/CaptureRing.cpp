/*
 * Copies what fits of a delivery into the ring, then publishes it with one counter store, so the
 * reader sees all stored frames or none.
 */
#include "CaptureRing.hpp"

#include <algorithm>

namespace DISTRHO {

uint32_t CaptureRing::write(const float* interleaved, uint32_t count) noexcept
{
    const uint32_t w = writeIndex.load(std::memory_order_relaxed);
    // With read 5 and written 32770, 3 frames fit; a full ring gives 0.
    const uint32_t n = std::min(count, readIndex.load(std::memory_order_acquire) - w + kFrames);
    for (uint32_t k = 0; k < n; ++k) {
        RingFrame& frame = slots[slot(w + k)];
        frame.left = interleaved[2 * k];
        frame.right = interleaved[2 * k + 1];
    }
    writeIndex.store(w + n, std::memory_order_release);
    return n;
}

} // namespace DISTRHO
