// The ring levels the renderer works to in one block.
#pragma once

#include <cstdint>

namespace DISTRHO {

struct FillLevels {
    // The level the rate trim holds the fill's middle at.
    uint32_t target;
    // Where a waiting renderer starts playing.
    uint32_t startLevel;
    // A fill above target + overfillMargin skips ahead to the target.
    uint32_t overfillMargin;
    // The target holds room for the stream's deliveries beyond the block's
    // own: playing starts above it, dropping what arrived beyond the start
    // level, so that the fill's middle sits at the target from the start.
    bool raised;
};

// The levels for a block of `frames` at `hostRate`, for a stream whose
// largest burst so far is `largestBurst`, a kernel that reads `span` frames
// from the read position on, and `lateAllowance` frames more for late
// deliveries that ran the ring dry. At least 512 frames.
FillLevels fillLevelsFor(uint32_t frames, double hostRate, uint32_t largestBurst, uint32_t span,
                         uint32_t lateAllowance) noexcept;

// The levels of the low-latency policy, without a floor: what the block
// reads, the largest delivery the stream has brought (`largestDelivery`),
// the kernel's span and a margin for a delivery later than any seen, a
// fortieth of those for the rate trim's offset under clock drift, and the
// late allowance.
FillLevels lowFillLevelsFor(uint32_t frames, double hostRate, uint32_t largestDelivery, uint32_t span,
                            uint32_t lateAllowance) noexcept;

// `levels` moved to a target fixed beforehand: the start level and the
// overfill margin keep their distance from it.
FillLevels heldAt(const FillLevels& levels, uint32_t heldTarget) noexcept;

// Frames one block of `frames` consumes at `hostRate`, rounded up.
uint32_t blockReads(uint32_t frames, double hostRate) noexcept;

// A delivery later than any the stream has shown, by this much, still
// finds a block in the ring under the low-latency policy (0.36 ms).
inline constexpr uint32_t kLowJitterMargin = 16;
// The share of the low-latency target added for the rate trim's offset.
inline constexpr uint32_t kLowDriftShare = 40;

} // namespace DISTRHO
