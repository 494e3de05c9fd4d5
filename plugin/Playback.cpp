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
    state_ = State::Priming;
    renderGeneration_ = generation;
    phase_ = 0.0;
    lateness_ = 0;
    lateAllowance_ = 0;
}

void Playback::start(uint32_t read, uint32_t fill, bool unmeasured) noexcept
{
    state_ = unmeasured ? State::PlayingUnmeasured : State::Playing;
    fillAtStart_ = fill;
    readAtStart_ = read;
}

void Playback::checkStart(uint32_t read, uint32_t fill, const FillLevels& levels) noexcept
{
    if (state_ != State::PlayingUnmeasured)
        return;
    if (read - readAtStart_ >= kStartFrames) {
        state_ = State::Playing;
        return;
    }
    if (!levels.raised || fillAtStart_ >= levels.startLevel)
        return;
    // Where the fill stands high enough now, the low point ahead is where
    // starting now would put it, and playing goes on.
    if (fill < levels.startLevel) {
        state_ = State::Resuming;
        phase_ = 0.0;
    } else {
        state_ = State::Playing;
    }
}

void Playback::ranDry(uint32_t shortfall) noexcept
{
    state_ = State::Refilling;
    phase_ = 0.0;
    lateness_ = shortfall;
}

void Playback::startedTooSoon() noexcept
{
    state_ = State::Resuming;
    phase_ = 0.0;
}

void Playback::measureLateness(uint32_t fill, uint32_t wanted) noexcept
{
    if (state_ != State::Refilling)
        return;
    if (fill < wanted) {
        lateness_ = std::min(lateness_ + wanted, kMostLateAllowance);
        return;
    }
    state_ = State::Resuming;
    lateAllowance_ = std::max(lateAllowance_, std::min(lateness_, kMostLateAllowance));
}

} // namespace DISTRHO
