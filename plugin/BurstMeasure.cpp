#include "BurstMeasure.hpp"

#include <algorithm>

namespace DISTRHO {

void BurstMeasure::reset() noexcept
{
    burstTick_ = tick_.load();
    burstFrames_ = 0;
    overflowed_ = false;
    largest_.store(0);
    largestCall_.store(0);
}

// Closes the burst before this delivery once the renderer has ticked, then
// adds the delivery to the current one.
void BurstMeasure::delivery(uint32_t delivered, uint32_t stored) noexcept
{
    const uint32_t tick = tick_.load(std::memory_order_relaxed);
    if (tick != burstTick_) {
        const bool bothPlayed = (tick & burstTick_ & 1u) != 0;
        const uint32_t burst = std::min(burstFrames_, kMostFrames);
        if (bothPlayed && !overflowed_ && burst > largest_.load(std::memory_order_relaxed))
            largest_.store(burst, std::memory_order_relaxed);
        burstTick_ = tick;
        burstFrames_ = 0;
        overflowed_ = false;
    }
    const uint32_t call = std::min(delivered, kMostFrames);
    if (call > largestCall_.load(std::memory_order_relaxed))
        largestCall_.store(call, std::memory_order_relaxed);
    burstFrames_ += delivered;
    if (stored < delivered)
        overflowed_ = true;
}

void BurstMeasure::tick(bool playedSinceSync) noexcept
{
    // The renderer is the tick's only writer: the next call count comes from it.
    const uint32_t calls = (tick_.load(std::memory_order_relaxed) >> 1) + 1;
    tick_.store(calls << 1 | (playedSinceSync ? 1u : 0u), std::memory_order_relaxed);
}

} // namespace DISTRHO
