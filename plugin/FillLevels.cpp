#include "FillLevels.hpp"

#include "Interpolation.hpp"

#include <algorithm>
#include <cmath>

namespace DISTRHO {

namespace {

// A block's own target: what the block consumes and a margin for the
// device's periods, at least 512 frames.
constexpr uint32_t kTargetHeadroom = 192;
constexpr uint32_t kMinimumTarget = 512;
constexpr uint32_t kOverfillMargin = 1536;
// The levels above hold room for a kernel that reads the two frames around
// the read position; a wider kernel needs what it reads beyond those at
// every level.
constexpr uint32_t kTwoFrameSpan = 2;
// A stream that delivers its frames in bursts (a whole server cycle at once)
// needs a fill target that holds the largest burst: between two bursts the
// fill falls by a burst, and it must still hold a block at its low point.
// Half a device period more, so that bursts of up to a block and one period
// leave the target as it is.
//
// The fill then runs as a sawtooth a burst high, and the rate trim holds its
// middle at the target: its low point stands half a burst below the target,
// which leaves half a burst for a late cycle. Playing starts half a burst
// above the target, right after a burst has arrived, so that the low point
// is there from the start rather than after the slow trim has lifted it.
// Right after starting, the fill can stand up to a burst and a half above
// the target, which must not count as overfilled.
//
// The low point must also hold what one block reads, with the same margin:
// where a block reads more than half a burst (slow host rates, long server
// cycles), the target stands that much higher.
constexpr uint32_t kBurstMargin = 64;

} // namespace

FillLevels fillLevelsFor(uint32_t frames, double hostRate, uint32_t largestBurst, uint32_t span,
                         uint32_t lateAllowance) noexcept
{
    const double ratio = kStreamRate / hostRate;
    const uint32_t reads = static_cast<uint32_t>(std::ceil(ratio * frames));
    const uint32_t own = std::max(static_cast<uint32_t>(std::ceil(ratio * frames) + kTargetHeadroom), kMinimumTarget);
    const bool raised = own < largestBurst + kBurstMargin;
    const uint32_t burstTarget = std::max(largestBurst + kBurstMargin, largestBurst / 2 + reads + kBurstMargin);
    const uint32_t target = (raised ? burstTarget : own) + (span - kTwoFrameSpan) + lateAllowance;
    if (!raised)
        return FillLevels{target, target, kOverfillMargin, false};
    return FillLevels{target, target + largestBurst / 2, std::max(kOverfillMargin, 2 * largestBurst), true};
}

} // namespace DISTRHO
