// What tests observe of the capture engine beyond its operations, and the
// states they set up without running a device manager or a long stream.
#pragma once

#include "Capture.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <ostream>

namespace DISTRHO {

// The renderer's states by name in test messages.
inline void PrintTo(Playback::State state, std::ostream* out)
{
    static const char* const kNames[] = {"Unsynchronised", "Priming", "Playing", "PlayingUnmeasured", "Refilling", "Resuming"};
    *out << kNames[static_cast<int>(state)];
}

struct CaptureTestAccess {
    using Capture = Input::Capture;

    // ---- observing -------------------------------------------------------

    // The ring: its counters, its slots, and the reader's side for tests
    // that stand in for the renderer.
    static CaptureRing& ring(Capture& c) { return c.ring; }
    static const CaptureRing& ring(const Capture& c) { return c.ring; }
    static uint32_t fill(const Capture& c) { return c.ring.written() - c.ring.read(); }

    // The generation protocol's counters.
    static uint32_t generation(const Capture& c) { return c.generation.load(); }
    static uint32_t streamGeneration(const Capture& c) { return c.streamGeneration.load(); }
    static uint32_t requestSerial(const Capture& c)
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        return c.requestSerial;
    }
    static bool active(const Capture& c) { return c.active.load(); }
    static bool managerRuns(const Capture& c) { return c.managerThread.joinable(); }

    // The renderer's state, the rate trim and the burst measure.
    static Playback::State state(const Capture& c) { return c.playback.state(); }
    static bool playing(const Capture& c) { return c.playback.primed(); }
    static double phase(const Capture& c) { return c.playback.phase(); }
    static double rateTrim(const Capture& c) { return c.rate.rateTrim(); }
    static uint32_t renderGeneration(const Capture& c) { return c.playback.renderGeneration(); }
    static uint32_t lateAllowance(const Capture& c) { return c.playback.lateAllowance(); }
    static uint32_t largestBurst(const Capture& c) { return c.bursts.largest(); }
    // The frames of the burst the capture thread is counting now.
    static uint32_t openBurst(const Capture& c) { return c.bursts.burstFrames_; }
    static uint32_t deliveredFrames(const Capture& c) { return c.deliveredFrames.load(); }
    // The kernel the renderer plays with now.
    static const Interpolator* kernel(const Capture& c) { return c.kernel.load(); }

    // ---- setting up --------------------------------------------------------

    // As the device manager does once a stream of the current generation
    // has started.
    static void openStream(Capture& c) { c.streamStarted(c.generation.load()); }
    // As the device manager closes the open stream when nothing announced
    // the close: the generation moves.
    static void closeStream(Capture& c) { c.streamClosing(c.generation.load()); }
    // The live view as a device manager would have published it.
    static void setView(Capture& c, const View& view)
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        c.view = view;
    }
    // Counters as a long history of selections and streams left them.
    static void setGenerations(Capture& c, uint32_t generation, uint32_t streamGeneration)
    {
        c.generation.store(generation);
        c.streamGeneration.store(streamGeneration);
    }
    // The ring's counters as a long stream left them, while neither side runs.
    static void setRingCounters(CaptureRing& ring, uint32_t read, uint32_t written)
    {
        ring.readIndex.store(read);
        ring.writeIndex.store(written);
    }
    static void setRingCounters(Capture& c, uint32_t read, uint32_t written) { setRingCounters(c.ring, read, written); }

    // Puts a synchronised renderer where reaching the start level would have
    // brought it: playing, from where it reads now.
    static void startPlaying(Capture& c) { c.playback.start(c.ring.read(), fill(c), false); }
    static void setPhase(Capture& c, double phase) { c.playback.phase_ = phase; }
    static void setRateTrim(Capture& c, double trim)
    {
        std::fill(c.rate.proportional_.stage_, c.rate.proportional_.stage_ + RateControl::kMostStages, trim);
    }
    // The rate law the engine plays with, and how far above the start level
    // it starts.
    static RateLaw rateLaw(const Capture& c) { return c.rate.law(); }
    static uint32_t startMargin(const Capture& c) { return c.rate.startMargin(); }
    // The locked loop of an engine made with it.
    static const RateLock& rateLock(const Capture& c) { return c.rate.locked(); }
    // As if the stream had delivered a burst this large.
    static void setLargestBurst(Capture& c, uint32_t frames) { c.bursts.largest_.store(frames); }
};

} // namespace DISTRHO
