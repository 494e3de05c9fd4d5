// The capture ring: 32768 stereo frames between one writer, the device
// library's capture thread, and one reader, the host's audio thread, shared
// without a lock.
//
// Both counters run freely over the whole 32-bit range; the frame for
// counter value n sits at slot(n), and every distance between the counters
// is taken modulo 2^32, so they wrap without any special case. Each counter
// has one writer, which publishes it with release ordering; the other side
// loads it with acquire ordering. The writer publishes writeIndex after it
// has copied the frames, so the reader never reads a frame that is not
// complete; the reader publishes readIndex after its last read of the frames
// it gives back, so the writer never overwrites a frame still being read.
// Either side may work with an older value of the other's counter, which
// only moves forward: it then sees less room or fewer frames than there are,
// never more.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace DISTRHO {

// One frame of the device stream as the ring holds it.
struct RingFrame {
    float left;
    float right;
};

class CaptureRing {
public:
    static constexpr uint32_t kFrames = 32768;

    // The slot of counter value `counter`: a mask, since kFrames is a power of two.
    static constexpr uint32_t slot(uint32_t counter) noexcept { return counter & (kFrames - 1); }

    // The writer. How many frames a write could store now.
    uint32_t space() const noexcept
    {
        return readIndex.load(std::memory_order_acquire) - writeIndex.load(std::memory_order_relaxed) + kFrames;
    }
    // The writer. Stores the first of `count` interleaved stereo frames that
    // fit and publishes them; the rest, the newest, are dropped. Returns the
    // frames stored.
    uint32_t write(const float* interleaved, uint32_t count) noexcept;

    // The reader. The writer's counter: every frame before it is complete.
    uint32_t written() const noexcept { return writeIndex.load(std::memory_order_acquire); }
    // The reader. Its own counter: the oldest frame it has not given back.
    uint32_t read() const noexcept { return readIndex.load(std::memory_order_relaxed); }
    // The reader, after its last read of the frames before `counter`: gives
    // them back to the writer.
    void release(uint32_t counter) noexcept { readIndex.store(counter, std::memory_order_release); }
    // The reader. Gives back everything up to its view of the writer's
    // counter, `seenWritten`: what the ring held is dropped unplayed.
    void discard(uint32_t seenWritten) noexcept { release(seenWritten); }
    // The reader. The slots, to read the frames from read() up to written().
    const RingFrame* frames() const noexcept { return slots.data(); }

private:
    alignas(64) std::atomic<uint32_t> writeIndex{0};
    alignas(64) std::atomic<uint32_t> readIndex{0};
    alignas(64) std::array<RingFrame, kFrames> slots{};

    friend struct CaptureTestAccess;
};

} // namespace DISTRHO
