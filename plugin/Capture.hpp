// The capture engine: the one record that the host's main and audio threads,
// the device manager thread and the device library's capture thread share.
// Its callers ask it for what they want; its lock, counters and ring are its
// own.
#pragma once

#include "BurstMeasure.hpp"
#include "CaptureRing.hpp"
#include "DeviceService.hpp"
#include "FillLevels.hpp"
#include "FillRange.hpp"
#include "Input.hpp"
#include "Interpolation.hpp"
#include "InterpolatorFactory.hpp"
#include "MiniaudioConfig.h"
#include "Playback.hpp"
#include "RateTrim.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace DISTRHO {

class DeviceManager;

class Input::Capture {
public:
    using Frame = RingFrame;

    // Plays the ring through `kernel`, made for `hostRate`, holding the
    // fill at the targets of the `latency` policy, trimmed by the rate law
    // `law`.
    explicit Capture(Kernel kernel = Kernel::Linear, double hostRate = 44100.0,
                     LatencyMode latency = LatencyMode::standard, RateLaw law = RateLaw::Proportional);
    Capture(Kernel kernel, double hostRate, RateLaw law) : Capture(kernel, hostRate, LatencyMode::standard, law) {}
    // Stops and joins the device manager, which closes any open stream and
    // releases the device context before it ends.
    ~Capture();

    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // The host's main thread. Starts the device manager thread on the given
    // audio service; throws std::system_error when the thread cannot be
    // created.
    void start(const DeviceService& service);

    // The host's main thread. Selects the device with this identifier
    // (empty: none). A different selection makes the renderer drop what it
    // holds and wakes the device manager, which closes the old stream and
    // opens the new one; the same selection again changes nothing.
    void select(const char* id);
    // The selected device's identifier; empty when none is selected.
    std::string selection() const;
    // A consistent copy of the live view, taken under the lock.
    View copyView() const;

    // The host's main or audio thread. Neither takes the lock: activate may
    // run on the audio thread. Deactivation makes the renderer drop what it
    // holds; both wake the device manager, which opens or closes the stream.
    void activate() noexcept;
    void deactivate() noexcept;

    // The host's main thread, while the renderer is not running: makes the
    // kernel play at a new host rate. Allocates when it has to make one.
    void prepare(double hostRate);

    // While the renderer is not running (the host's main thread, or the
    // audio thread as processing begins): from now until the next call, the
    // renderer holds the fill at the target its policy gives blocks of up to
    // `maxBlock` frames at `hostRate` for the deliveries and late ones the
    // streams held this way have needed so far, whatever the blocks and the
    // stream bring meanwhile. Returns the delay that target holds, from the
    // moment the stream's frames reach the ring to the host's output, in
    // host frames. No lock, no allocation.
    uint32_t holdDelay(double hostRate, uint32_t maxBlock) noexcept;
    // The delivery a held low-latency target allows for before any stream
    // has been measured: PipeWire's PulseAudio server hands a record stream
    // at least 256 frames of its 48000 Hz graph at a time (236 of the
    // stream's 44100 Hz).
    static constexpr uint32_t kUnmeasuredDelivery = 256;

    // The host's audio thread: writes `frames` samples to both outputs.
    void render(float** outputs, uint32_t frames, double hostRate) noexcept;
    // miniaudio's data callback, on its capture thread: appends what fits to
    // the ring of the engine the device's user data points at.
    static void receive(ma_device* device, void* output, const void* input, ma_uint32 frameCount);

private:
    // The device manager asks the engine for what the operations below give
    // it, and for nothing else; they take the lock, the manager never does.
    friend class DeviceManager;

    // What ends a device manager cycle's wait early, as it stood when the
    // cycle began.
    struct Wakeups {
        uint32_t requestSerial = 0;
        uint32_t activationSerial = 0;
    };
    // The selection a cycle acts on, and the generation taken with it.
    struct Wanted {
        std::string id;
        uint32_t generation = 0;
    };

    // The device manager thread's body.
    void manage(const DeviceService& service);
    // A cycle begins: takes the wake-up serials. False once the stop is
    // requested.
    bool beginCycle(Wakeups& wakeups);
    // Publishes the matching devices of a listing, selects a lone one by
    // itself while active, and returns the selection with the generation.
    Wanted publishSources(const std::vector<Source>& sources);
    bool isActive() const noexcept { return active.load(); }
    // Whether the generation still is the one taken with `wanted`.
    bool stillWanted(const Wanted& wanted) const noexcept { return generation.load() == wanted.generation; }
    // A stream is about to start under generation `startingUnder`: no
    // capture thread runs, so the new stream's bursts are measured from
    // nothing, and its first frame will be the ring's next.
    void streamStarting(uint32_t startingUnder) noexcept;
    // The fill target policy, which also decides how the stream is opened.
    LatencyMode latencyMode() const noexcept { return latencyMode_; }
    // A stream started under generation `startedUnder` is open: the
    // renderer plays it while the generation stays there.
    void streamStarted(uint32_t startedUnder) noexcept { streamGeneration.exchange(startedUnder); }
    // The open stream is about to close, the generation taken this cycle
    // being `generationSeen`. A close that nothing announced (the generation
    // still the stream's) moves the generation, so that the renderer drops
    // what it has buffered of this stream.
    void streamClosing(uint32_t generationSeen) noexcept;
    // Frames the open stream has delivered, stored or not: the device
    // manager tells a stream that has gone quiet by it.
    uint32_t framesDelivered() const noexcept { return deliveredFrames.load(); }
    // Publishes the cycle's status and waits up to `period` for a selection
    // or activation change or the stop request.
    void publishStatusAndWait(const char* status, const Wakeups& wakeups, std::chrono::milliseconds period);
    // Publishes the status the device manager ends with.
    void publishStatus(const char* status);

    void renderBlock(float** outputs, uint32_t frames, double hostRate) noexcept;
    // The renderer, priming for the stream of generation `followed`, with
    // the ring's frames from `read` up to `written`: where that stream's own
    // frames begin (releasing what lies before them).
    uint32_t firstFrameOfStream(uint32_t followed, uint32_t read, uint32_t written) noexcept;
    // The levels of this block under the policy, held where a target is.
    FillLevels levelsFor(uint32_t frames, double hostRate, uint32_t burst, uint32_t span) noexcept;

    // Guards view, stopRequested and requestSerial.
    mutable std::mutex mutex;
    std::condition_variable wakeup;
    View view;
    std::thread managerThread;
    bool stopRequested = false;
    uint32_t requestSerial = 0;

    std::atomic<bool> active{false};
    // Moves whenever the audio captured so far stops being valid for output.
    std::atomic<uint32_t> generation{1};
    // The generation the open stream was started under; 0 while none is open.
    std::atomic<uint32_t> streamGeneration{0};
    // Moves at every activate and deactivate; ends the device manager's wait
    // without the mutex, which the audio thread (where activate may run)
    // must not take.
    std::atomic<uint32_t> activationSerial{0};

    CaptureRing ring;
    // Where the latest stream's frames begin in the ring (low 32 bits) and
    // the generation it was started under (high 32 bits), written by the
    // device manager before the stream starts. A stream that replaces
    // another within one cycle can find frames of the other in the ring,
    // delivered after the renderer last dropped what it held and before the
    // other closed; this tells them apart.
    std::atomic<uint64_t> streamStart{0};

    // Written by the capture thread alone.
    std::atomic<uint32_t> deliveredFrames{0};
    // Written by the capture thread, read by the renderer, reset by the
    // device manager when a stream opens.
    BurstMeasure bursts;

    // The renderer's own, touched only on the host's audio thread.
    Playback playback;
    RateTrim rate;
    FillRange fillRange;

    const LatencyMode latencyMode_;
    // The target the renderer holds, 0 for none: written while it does not
    // run, read by it.
    std::atomic<uint32_t> heldTarget{0};
    // What held streams have needed, the most of each: written by the
    // renderer, read when a target is held again.
    struct Needs {
        std::atomic<uint32_t> burst{0};
        std::atomic<uint32_t> delivery{0};
        std::atomic<uint32_t> lateAllowance{0};
    } needs;

    // The kernels made so far, by the host's main thread, and the one the
    // renderer plays with. One made for an earlier host rate is kept until
    // the engine goes, so a renderer that still holds it never plays from
    // freed memory.
    const Kernel kernelKind;
    std::vector<std::unique_ptr<const Interpolator>> kernels;
    std::atomic<const Interpolator*> kernel{nullptr};

    friend struct CaptureTestAccess;
};

} // namespace DISTRHO
