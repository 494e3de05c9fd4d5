// The renderer: on the host's audio thread, one block out of the ring at
// 44100 / host rate, trimmed to hold the ring's fill near its target.
#include "Capture.hpp"

#include "FillLevels.hpp"

#include <cmath>
#include <cstring>

namespace DISTRHO {

void Input::Capture::render(float** outputs, uint32_t frames, double hostRate) noexcept
{
    renderBlock(outputs, frames, hostRate);
    bursts.tick(playback.playedSinceSync());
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
    uint32_t r = readIndex.load(std::memory_order_relaxed);
    const uint32_t w = writeIndex.load(std::memory_order_acquire);

    // Audio of another stream or generation is never played: it is dropped.
    if (playback.stateFor(g, streamGeneration.load()) == Playback::State::Unsynchronised) {
        playback.resynchronise(g);
        rate.reset();
        readIndex.store(w, std::memory_order_release);
        return;
    }

    const Interpolator& kernelInUse = *kernel.load(std::memory_order_acquire);
    const double nominalRatio = kStreamRate / hostRate;
    uint32_t fill = w - r;
    playback.measureLateness(fill, static_cast<uint32_t>(std::ceil(nominalRatio * frames)) + kernelInUse.span() - 1);
    const uint32_t burst = bursts.largest();
    const FillLevels levels = fillLevelsFor(frames, hostRate, burst, kernelInUse.span(), playback.lateAllowance());

    if (playback.playing() && playback.startedTooLow(r, fill, levels))
        playback.stop();
    if (!playback.playing()) {
        if (fill < levels.startLevel)
            return;
        // The burst that reached the start level may have brought up to a
        // burst more. Playing from the start level itself puts the fill's
        // middle at the target from the first cycle on, so the tone is not
        // held sharp while the slow trim drains the excess.
        if (levels.raised && fill > levels.startLevel) {
            r = w - levels.startLevel;
            fill = levels.startLevel;
        }
    }
    if (fill > levels.target + levels.overfillMargin) {
        r = w - levels.target;
        fill = levels.target;
        playback.skip();
    }
    if (!playback.playing())
        playback.start(r, fill, burst == 0);

    rate.update(fill, levels.target, frames, hostRate);
    if (frames == 0) {
        readIndex.store(r, std::memory_order_release);
        return;
    }

    const Advance advance(nominalRatio, rate.trim());
    ReadPosition position{r, playback.phase()};
    const uint32_t played = playFromRing(kernelInUse, ring.data(), w, position, advance, left, right, frames);
    if (played < frames)
        playback.ranDry(static_cast<uint32_t>(std::ceil((frames - played) * advance.ratio)));
    else
        playback.played(position.phase);
    readIndex.store(position.frame, std::memory_order_release);
}

} // namespace DISTRHO
