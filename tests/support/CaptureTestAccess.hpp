// What tests observe of the capture engine beyond its operations; the device
// manager's operations, for tests that run none; and the few states no test
// can wait for (counters of a stream many hours long).
#pragma once

#include "Capture.hpp"
#include "FillLevels.hpp"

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
    static uint32_t largestCall(const Capture& c) { return c.bursts.largestCall(); }
    static uint32_t fillRangeLargest(const Capture& c) { return c.fillRange.largest(); }
    static uint32_t heldTarget(const Capture& c) { return c.heldTarget.load(); }
    static uint32_t deliveredFrames(const Capture& c) { return c.deliveredFrames.load(); }
    // The kernel the renderer plays with now.
    static const Interpolator* kernel(const Capture& c) { return c.kernel.load(); }

    // The levels a call of `frames` at `hostRate` works to now: the
    // renderer's own, for tests that judge it against them.
    static FillLevels levels(const Capture& c, uint32_t frames, double hostRate)
    {
        return fillLevelsFor(frames, hostRate, c.bursts.largest(), c.kernel.load()->span(), c.playback.lateAllowance());
    }

    // ---- standing in for the device manager -------------------------------
    //
    // The device manager's own operations on the engine, for tests that run
    // no manager thread. A cycle takes the generation (what publishSources
    // returns with the selection); a stream starts under that snapshot; a
    // close names the generation its cycle took.

    static void streamStarting(Capture& c, uint32_t snapshot) { c.streamStarting(snapshot); }
    static void streamStarted(Capture& c, uint32_t snapshot) { c.streamStarted(snapshot); }
    static void streamClosing(Capture& c, uint32_t snapshot) { c.streamClosing(snapshot); }
    // A stream opened and started under the current generation.
    static void openStream(Capture& c)
    {
        const uint32_t snapshot = c.generation.load();
        c.streamStarting(snapshot);
        c.streamStarted(snapshot);
    }
    // The open stream closed by a cycle that saw the current generation: a
    // close that nothing announced, which moves the generation.
    static void closeStream(Capture& c) { c.streamClosing(c.generation.load()); }

    // ---- setting up what no test can wait for -----------------------------

    // Both counters of a ring that nothing has written yet at `counter`, as
    // a stream of many hours leaves them, so that they wrap past 2^32 soon.
    static void startCountersAt(CaptureRing& ring, uint32_t counter)
    {
        ring.readIndex.store(counter);
        ring.writeIndex.store(counter);
    }
    static void startCountersAt(Capture& c, uint32_t counter) { startCountersAt(c.ring, counter); }

    // The live view as a device manager would have published it (the
    // editor's tests draw it).
    static void setView(Capture& c, const View& view)
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        c.view = view;
    }
    // The rate law the engine plays with, and how far above the start level
    // it starts.
    static RateLaw rateLaw(const Capture& c) { return c.rate.law(); }
    static uint32_t startMargin(const Capture& c) { return c.rate.startMargin(); }
    // As if the stream had delivered a burst this large (the device
    // manager's tests: a new stream starts without it).
    static void setLargestBurst(Capture& c, uint32_t frames) { c.bursts.largest_.store(frames); }
    // As if the device manager had not said where its latest stream's
    // frames begin in the ring.
    static void forgetStreamStart(Capture& c) { c.streamStart.store(0); }
};

} // namespace DISTRHO
