// What the open stream delivers in one go. A sound server running long
// cycles (PipeWire with a 1024- or 2048-frame quantum) hands over a whole
// cycle at once, and the renderer's fill target has to cover that.
//
// The renderer ticks at the end of every call: the call count shifted left
// by one, with bit 0 set once it has played since its last
// resynchronisation. The capture thread counts the frames delivered between
// two ticks (a burst); a burst between two ticks that both had played, and
// that never met a full ring, is a measure of the stream and not of priming
// or of a host that stopped calling.
#pragma once

#include <atomic>
#include <cstdint>

namespace DISTRHO {

class BurstMeasure {
public:
    // A burst counts at most this much, which bounds the latency it can add
    // at about 190 ms.
    static constexpr uint32_t kMostFrames = 8192;

    // Device manager, before a stream starts, while no capture thread runs.
    void reset() noexcept;
    // Capture thread: `delivered` frames arrived, of which `stored` fitted
    // in the ring.
    void delivery(uint32_t delivered, uint32_t stored) noexcept;
    // Renderer, at the end of every call.
    void tick(bool playedSinceSync) noexcept;
    // The largest burst of the open stream so far; 0 before the first.
    uint32_t largest() const noexcept { return largest_.load(std::memory_order_relaxed); }
    // The most frames one call of the capture callback has brought since
    // the stream started (at most kMostFrames): a delivery the ring gets at
    // once, whatever the blocks around it.
    uint32_t largestCall() const noexcept { return largestCall_.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> tick_{0};
    std::atomic<uint32_t> largest_{0};
    std::atomic<uint32_t> largestCall_{0};
    // Capture-thread private.
    uint32_t burstTick_ = 0;
    uint32_t burstFrames_ = 0;
    bool overflowed_ = false;

    friend struct CaptureTestAccess;
};

} // namespace DISTRHO
