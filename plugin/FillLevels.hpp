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
    // The stream's bursts raised the target above the block's own.
    bool raised;
};

// The levels for a block of `frames` at `hostRate`, for a stream whose
// largest burst so far is `largestBurst`, a kernel that reads `span` frames
// from the read position on, and `lateAllowance` frames more for late
// deliveries that ran the ring dry.
FillLevels fillLevelsFor(uint32_t frames, double hostRate, uint32_t largestBurst, uint32_t span,
                         uint32_t lateAllowance) noexcept;

} // namespace DISTRHO
