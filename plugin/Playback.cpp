#include "Playback.hpp"

#include <algorithm>

namespace DISTRHO {

namespace {

// Only measures from the stream's first half second make a renderer start
// again; a larger burst later means a host that called late, not a stream
// that changed its rhythm.
constexpr uint32_t kStartFrames = 22050;

} // namespace

void Playback::resynchronise(uint32_t generation) noexcept
{
    generation_ = generation;
    playing_ = false;
    playedSinceSync_ = false;
    phase_ = 0.0;
    measuringLateness_ = false;
    lateness_ = 0;
    lateAllowance_ = 0;
}

void Playback::start(uint32_t read, uint32_t fill, bool unmeasured) noexcept
{
    playing_ = true;
    playedSinceSync_ = true;
    startedUnmeasured_ = unmeasured;
    fillAtStart_ = fill;
    readAtStart_ = read;
}

void Playback::stop() noexcept
{
    playing_ = false;
    phase_ = 0.0;
}

bool Playback::startedTooLow(uint32_t read, uint32_t fill, const FillLevels& levels) noexcept
{
    if (!startedUnmeasured_)
        return false;
    if (read - readAtStart_ >= kStartFrames) {
        startedUnmeasured_ = false;
        return false;
    }
    if (!levels.raised || fillAtStart_ >= levels.startLevel)
        return false;
    startedUnmeasured_ = false;
    // Where the fill stands high enough now, the low point ahead is where
    // starting now would put it, and playing goes on.
    return fill < levels.startLevel;
}

void Playback::ranDry(uint32_t shortfall) noexcept
{
    stop();
    measuringLateness_ = true;
    lateness_ = shortfall;
}

void Playback::measureLateness(uint32_t fill, uint32_t wanted) noexcept
{
    if (!measuringLateness_)
        return;
    if (fill < wanted) {
        lateness_ = std::min(lateness_ + wanted, kMostLateAllowance);
        return;
    }
    measuringLateness_ = false;
    lateAllowance_ = std::max(lateAllowance_, std::min(lateness_, kMostLateAllowance));
}

} // namespace DISTRHO
