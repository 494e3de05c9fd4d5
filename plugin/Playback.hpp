// The renderer's own state, kept on the host's audio thread alone: one state
// and the data it owns, moved only by the operations below.
//
//   Unsynchronised --resynchronise--> Priming
//   Priming, Resuming --start--> Playing, or PlayingUnmeasured before any
//       burst of the stream was measured
//   PlayingUnmeasured --checkStart--> Playing once its start proves right or
//       half a second has played; Resuming when it started too low
//   Playing, PlayingUnmeasured --ranDry--> Refilling
//   PlayingUnmeasured --startedTooSoon--> Resuming
//   Refilling --measureLateness, the ring holds a block again--> Resuming
//   any state --resynchronise--> Priming
//
// Whatever the state, a call whose counters say that the stream it follows
// is no longer the one to play finds the renderer unsynchronised
// (follows() is false) and resynchronises.
#pragma once

#include "FillLevels.hpp"

#include <cstdint>

namespace DISTRHO {

class Playback {
public:
    enum class State {
        // Follows no stream yet: as made.
        Unsynchronised,
        // Waits for the ring to reach its start level; has played nothing
        // since it synchronised.
        Priming,
        // Plays the ring.
        Playing,
        // Plays the ring, having started before any burst of the stream was
        // measured, from the fill and read position it keeps.
        PlayingUnmeasured,
        // The ring ran dry: waits for the start level again, and measures
        // how late the delivery is by the frames the blocks want meanwhile.
        Refilling,
        // Has played since it synchronised and waits for the start level
        // again, the lateness (if any) measured.
        Resuming,
    };

    State state() const noexcept { return state_; }

    // Whether a call that loaded these counters may go on with the stream
    // the renderer follows; otherwise it resynchronises.
    bool follows(uint32_t generation, uint32_t streamGeneration) const noexcept
    {
        return state_ != State::Unsynchronised && generation == renderGeneration_ && streamGeneration == generation;
    }

    // Follows `generation` from now on, priming with nothing carried over
    // from the stream before: no phase, no late allowance, nothing played.
    void resynchronise(uint32_t generation) noexcept;
    // Starts playing at ring position `read` with `fill` frames buffered;
    // `unmeasured` when the stream's bursts are not measured yet.
    void start(uint32_t read, uint32_t fill, bool unmeasured) noexcept;
    // A renderer that started before any burst was measured starts again
    // once, within its first half second, when the first measure shows it
    // started lower than the start level and the fill still stands below
    // it: it then waits for the start level (Resuming).
    void checkStart(uint32_t read, uint32_t fill, const FillLevels& levels) noexcept;
    // The read position was moved ahead: the phase starts again.
    void skip() noexcept { phase_ = 0.0; }
    // A played block ends at this phase.
    void played(double phase) noexcept { phase_ = phase; }
    // The ring ran dry with `shortfall` frames of the block still wanted.
    // Until the ring holds a whole block again, every block the renderer
    // waits adds what it wanted; the whole becomes the late allowance, so
    // that a delivery as late again does not run the ring dry a second time.
    void ranDry(uint32_t shortfall) noexcept;
    // The ring ran dry before any burst of the stream was measured: the
    // start was too low, not the delivery late, so nothing is added to the
    // target; the renderer waits for the start level again (Resuming).
    void startedTooSoon() noexcept;
    // At the start of every synchronised call: `fill` frames in the ring, of
    // which a whole block reads `wanted`.
    void measureLateness(uint32_t fill, uint32_t wanted) noexcept;

    // The renderer plays: the ring reached its start level and has not run
    // dry since.
    bool primed() const noexcept { return state_ == State::Playing || state_ == State::PlayingUnmeasured; }
    // The renderer has played since it last synchronised.
    bool playedSinceSync() const noexcept { return state_ != State::Unsynchronised && state_ != State::Priming; }
    double phase() const noexcept { return phase_; }
    // The generation the renderer last synchronised to; 0 before it first did.
    uint32_t renderGeneration() const noexcept { return renderGeneration_; }
    uint32_t lateAllowance() const noexcept { return lateAllowance_; }

    // The late allowance grows at most to this (about 46 ms): it covers a
    // server cycle or two that came late, not a host that stopped calling.
    static constexpr uint32_t kMostLateAllowance = 2048;

private:
    State state_ = State::Unsynchronised;
    uint32_t renderGeneration_ = 0;
    double phase_ = 0.0;

    // PlayingUnmeasured: the fill and read position it started with.
    uint32_t fillAtStart_ = 0;
    uint32_t readAtStart_ = 0;

    // Refilling: the frames wanted since the ring ran dry.
    uint32_t lateness_ = 0;
    uint32_t lateAllowance_ = 0;

    friend struct CaptureTestAccess;
};

} // namespace DISTRHO
