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

// Starting and overfill levels around a target that holds room for
// deliveries of `delivery` frames, as above.
FillLevels raisedLevels(uint32_t target, uint32_t delivery) noexcept
{
    return FillLevels{target, target + delivery / 2, std::max(kOverfillMargin, 2 * delivery), true};
}

} // namespace

uint32_t blockReads(uint32_t frames, double hostRate) noexcept
{
    return static_cast<uint32_t>(std::ceil(kStreamRate / hostRate * frames));
}

FillLevels fillLevelsFor(uint32_t frames, double hostRate, uint32_t largestBurst, uint32_t span,
                         uint32_t lateAllowance) noexcept
{
    const double ratio = kStreamRate / hostRate;
    const uint32_t reads = blockReads(frames, hostRate);
    const uint32_t own = std::max(static_cast<uint32_t>(std::ceil(ratio * frames) + kTargetHeadroom), kMinimumTarget);
    const bool raised = own < largestBurst + kBurstMargin;
    const uint32_t burstTarget = std::max(largestBurst + kBurstMargin, largestBurst / 2 + reads + kBurstMargin);
    const uint32_t target = (raised ? burstTarget : own) + (span - kTwoFrameSpan) + lateAllowance;
    if (!raised)
        return FillLevels{target, target, kOverfillMargin, false};
    return raisedLevels(target, largestBurst);
}

// The fill swings by up to a delivery, and wherever the rate trim puts its
// middle, the trough stands at most a delivery below the target: there the
// block must still find what it reads. The proportional trim holds the
// middle drift / 0.004 of the target off it, below for a device slower than
// the host, and takes target / (0.004 x 44100) seconds to get there (22 s
// at 3800 frames), so a fortieth more covers a device 100 ppm slow.
FillLevels lowFillLevelsFor(uint32_t frames, double hostRate, uint32_t largestDelivery, uint32_t span,
                            uint32_t lateAllowance) noexcept
{
    const uint32_t needed = blockReads(frames, hostRate) + largestDelivery + span + kLowJitterMargin;
    const uint32_t target = needed + needed / kLowDriftShare + lateAllowance;
    return raisedLevels(target, largestDelivery);
}

FillLevels heldAt(const FillLevels& levels, uint32_t heldTarget) noexcept
{
    return FillLevels{heldTarget, heldTarget + (levels.startLevel - levels.target), levels.overfillMargin,
                      levels.raised};
}

} // namespace DISTRHO
