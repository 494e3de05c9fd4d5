// The renderer: on the host's audio thread, one block out of the ring at
// 44100 / host rate, trimmed to hold the ring's fill near its target.
#include "Capture.hpp"

#include "FillLevels.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace DISTRHO {

namespace {

// Output frames played at one trim when a block's trim change is spread
// over the block.
constexpr uint32_t kTrimRampPiece = 16;

// Plays a block whose trim moves from `trimBefore` (the last block's) to
// `trimAfter`. A trim that jumps once per block modulates what plays at the
// block rate: while the trim slews (after a refill, or while it settles)
// those sidebands stand some 105 dB below a high tone, above a band-limited
// kernel's images. Played in short pieces whose trims step evenly between
// the two, the steps are a sixteenth as large and sixteen times as frequent,
// which takes the sidebands about 48 dB further down. `ramped` false plays
// the whole block at `trimAfter`, as the plain law does. Returns the frames
// played.
uint32_t playBlock(const Interpolator& kernel, const RingFrame* ring, uint32_t written, ReadPosition& position,
                   double nominalRatio, double trimBefore, double trimAfter, bool ramped, float* left,
                   float* right, uint32_t frames) noexcept
{
    if (!ramped || frames <= kTrimRampPiece)
        return playFromRing(kernel, ring, written, position, Advance(nominalRatio, trimAfter), left, right, frames);
    const uint32_t pieces = (frames + kTrimRampPiece - 1) / kTrimRampPiece;
    uint32_t played = 0;
    for (uint32_t piece = 0; piece < pieces; ++piece) {
        const double along = (piece + 1.0) / pieces;
        const Advance advance(nominalRatio, trimBefore + (trimAfter - trimBefore) * along);
        const uint32_t count = std::min(kTrimRampPiece, frames - played);
        const uint32_t now = playFromRing(kernel, ring, written, position, advance, left + played, right + played, count);
        played += now;
        if (now < count)
            break;
    }
    return played;
}

} // namespace

void Input::Capture::render(float** outputs, uint32_t frames, double hostRate) noexcept
{
    renderBlock(outputs, frames, hostRate);
    bursts.tick(playback.playedSinceSync());
}

uint32_t Input::Capture::firstFrameOfStream(uint32_t followed, uint32_t read, uint32_t written) noexcept
{
    // Loaded after the stream generation that said the stream is the one to
    // play, whose exchange published this.
    const uint64_t start = streamStart.load(std::memory_order_relaxed);
    if (static_cast<uint32_t>(start >> 32) != followed)
        return read;
    const uint32_t first = static_cast<uint32_t>(start);
    const uint32_t ahead = first - read;
    // The stream's first frame already passed (or it is the next to read):
    // nothing of another stream is in the way.
    if (ahead == 0 || ahead > CaptureRing::kFrames)
        return read;
    // Everything before the first frame is the other stream's; where the
    // counters were loaded before the stream began, that is all of them.
    const uint32_t from = ahead <= written - read ? first : written;
    ring.release(from);
    return from;
}

void Input::Capture::renderBlock(float** outputs, uint32_t frames, double hostRate) noexcept
{
    float* const left = outputs[0];
    float* const right = outputs[1];
    if (frames > 0) {
        std::memset(left, 0, sizeof(float) * frames);
        std::memset(right, 0, sizeof(float) * frames);
    }

    const uint32_t g = generation.load();
    uint32_t r = ring.read();
    const uint32_t w = ring.written();

    // Audio of another stream or generation is never played: it is dropped.
    if (!playback.follows(g, streamGeneration.load())) {
        playback.resynchronise(g);
        rate.reset();
        fillRange.reset();
        ring.discard(w);
        return;
    }

    if (playback.state() == Playback::State::Priming)
        r = firstFrameOfStream(g, r, w);

    const Interpolator& kernelInUse = *kernel.load(std::memory_order_acquire);
    const double nominalRatio = kStreamRate / hostRate;
    uint32_t fill = w - r;
    playback.measureLateness(fill, static_cast<uint32_t>(std::ceil(nominalRatio * frames)) + kernelInUse.span() - 1);
    const uint32_t burst = bursts.largest();
    const FillLevels levels = levelsFor(frames, hostRate, burst, kernelInUse.span());

    playback.checkStart(r, fill, levels);
    if (!playback.primed()) {
        const uint32_t startLevel = levels.startLevel + rate.startMargin();
        if (fill < startLevel)
            return;
        // The burst that reached the start level may have brought up to a
        // burst more. Playing from the start level itself puts the fill's
        // middle at the target from the first cycle on, so the tone is not
        // held sharp while the slow trim drains the excess. The locked loop
        // starts so whatever the deliveries.
        if ((levels.raised || rate.startsAtLevel()) && fill > startLevel) {
            r = w - startLevel;
            fill = startLevel;
        }
    }
    if (fill > levels.target + levels.overfillMargin) {
        r = w - levels.target;
        fill = levels.target;
        playback.skip();
        rate.skipped();
        fillRange.restart();
    }
    if (!playback.primed()) {
        rate.starting();
        playback.start(r, fill, burst == 0);
        fillRange.restart();
    }
    if (latencyMode_ == LatencyMode::low)
        fillRange.observe(fill, frames, hostRate);

    const double trimBefore = rate.rateTrim();
    rate.update(fill, levels.target, frames, hostRate);
    if (frames == 0) {
        ring.release(r);
        return;
    }

    ReadPosition position{r, playback.phase()};
    const uint32_t played = playBlock(kernelInUse, ring.frames(), w, position, nominalRatio, trimBefore,
                                      rate.rateTrim(), rate.ramped(), left, right, frames);
    const bool unmeasuredStart = playback.state() == Playback::State::PlayingUnmeasured;
    if (played < frames && latencyMode_ == LatencyMode::low && unmeasuredStart) {
        playback.startedTooSoon();
    } else if (played < frames) {
        rate.ranDry();
        playback.ranDry(static_cast<uint32_t>(std::ceil((frames - played) * Advance(nominalRatio, rate.rateTrim()).ratio)));
    } else {
        playback.played(position.phase);
    }
    ring.release(position.frame);
}

FillLevels Input::Capture::levelsFor(uint32_t frames, double hostRate, uint32_t burst, uint32_t span) noexcept
{
    const uint32_t lateAllowance = playback.lateAllowance();
    const uint32_t held = heldTarget.load(std::memory_order_relaxed);
    if (latencyMode_ == LatencyMode::standard && held == 0)
        return fillLevelsFor(frames, hostRate, burst, span, lateAllowance);

    // The largest delivery: the most one callback brought; the most the
    // fill swung by; and at least what a burst between two blocks brought
    // beyond what the block between them read, since steady deliveries of
    // D frames bring no more than that and D.
    const uint32_t reads = blockReads(frames, hostRate);
    const uint32_t delivery =
        std::max({bursts.largestCall(), fillRange.largest(), burst > reads ? burst - reads : 0u});
    const FillLevels levels = latencyMode_ == LatencyMode::low
        ? lowFillLevelsFor(frames, hostRate, delivery, span, lateAllowance)
        : fillLevelsFor(frames, hostRate, burst, span, lateAllowance);
    if (held == 0)
        return levels;
    // What the stream needs is remembered for the next hold, which may then
    // hold more; this one keeps its target. Running dry counts as lateness
    // only where the held target did hold room for the stream's bursts.
    const auto remember = [](std::atomic<uint32_t>& most, uint32_t value) {
        if (value > most.load(std::memory_order_relaxed))
            most.store(value, std::memory_order_relaxed);
    };
    remember(needs.burst, burst);
    remember(needs.delivery, delivery);
    if (held + lateAllowance >= levels.target)
        remember(needs.lateAllowance, lateAllowance);
    return heldAt(levels, held);
}

} // namespace DISTRHO
