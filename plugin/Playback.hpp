// The renderer's own state, kept on the host's audio thread alone. At the
// start of a call the renderer is unsynchronised (the stream it last
// synchronised to is no longer the one to play), waiting for the ring to
// reach its start level, or playing. Only the operations below move it.
#pragma once

#include "FillLevels.hpp"

#include <cstdint>

namespace DISTRHO {

class Playback {
public:
    enum class State { Unsynchronised, Waiting, Playing };

    // The state at the start of a call that loaded these counters.
    State stateFor(uint32_t generation, uint32_t streamGeneration) const noexcept
    {
        if (generation != generation_ || streamGeneration != generation)
            return State::Unsynchronised;
        return playing_ ? State::Playing : State::Waiting;
    }

    // Follows `generation` from now on, waiting with nothing carried over
    // from the stream before: no phase, no late allowance, nothing played.
    void resynchronise(uint32_t generation) noexcept;
    // Starts playing at ring position `read` with `fill` frames buffered;
    // `unmeasured` when the stream's bursts are not measured yet.
    void start(uint32_t read, uint32_t fill, bool unmeasured) noexcept;
    // Back to waiting for the start level.
    void stop() noexcept;
    // The read position was moved ahead: the phase starts again.
    void skip() noexcept { phase_ = 0.0; }
    // A played block ends at this phase.
    void played(double phase) noexcept { phase_ = phase; }

    // A renderer that started before any burst was measured starts again
    // once, within its first half second, when the first measure shows it
    // started lower than the start level. True when it must stop now: the
    // fill still stands below the start level.
    bool startedTooLow(uint32_t read, uint32_t fill, const FillLevels& levels) noexcept;

    // The ring ran dry with `shortfall` frames of the block still wanted.
    // Until the ring holds a whole block again, every block the renderer
    // waits adds what it wanted; the whole becomes the late allowance, so
    // that a delivery as late again does not run the ring dry a second time.
    void ranDry(uint32_t shortfall) noexcept;
    // At the start of every synchronised call: `fill` frames in the ring, of
    // which a whole block reads `wanted`.
    void measureLateness(uint32_t fill, uint32_t wanted) noexcept;

    bool playing() const noexcept { return playing_; }
    bool playedSinceSync() const noexcept { return playedSinceSync_; }
    double phase() const noexcept { return phase_; }
    uint32_t generation() const noexcept { return generation_; }
    uint32_t lateAllowance() const noexcept { return lateAllowance_; }

    // The late allowance grows at most to this (about 46 ms): it covers a
    // server cycle or two that came late, not a host that stopped calling.
    static constexpr uint32_t kMostLateAllowance = 2048;

private:
    uint32_t generation_ = 0;
    bool playing_ = false;
    bool playedSinceSync_ = false;
    double phase_ = 0.0;

    // Started before any burst was measured, with this fill, at this read
    // position.
    bool startedUnmeasured_ = false;
    uint32_t fillAtStart_ = 0;
    uint32_t readAtStart_ = 0;

    // Measuring a late delivery since the ring ran dry: the frames wanted
    // since.
    bool measuringLateness_ = false;
    uint32_t lateness_ = 0;
    uint32_t lateAllowance_ = 0;

    friend struct CaptureTestAccess;
};

} // namespace DISTRHO
