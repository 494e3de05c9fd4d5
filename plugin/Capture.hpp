// The capture engine: the one record that the host's main and audio threads,
// the device manager thread and the device library's capture thread share.
#pragma once

#include "DeviceService.hpp"
#include "Input.hpp"
#include "Interpolation.hpp"
#include "MiniaudioConfig.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace DISTRHO {

class Input::Capture {
public:
    static constexpr uint32_t kRingFrames = DISTRHO::kRingFrames;
    static constexpr uint32_t kRingMask = DISTRHO::kRingMask;
    using Frame = RingFrame;

    Capture() = default;
    // Stops and joins the device manager, which closes any open stream and
    // releases the device context before it ends.
    ~Capture();

    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Starts the device manager thread on the given audio service; throws
    // std::system_error when the thread cannot be created.
    void start(const DeviceService& service);

    // The device manager thread's body.
    void manage(const DeviceService& service);
    // miniaudio's data callback, on its capture thread.
    static void receive(ma_device* device, void* output, const void* input, ma_uint32 frameCount);
    // The host's audio thread: writes `frames` samples to both outputs.
    void render(float** outputs, uint32_t frames, double hostRate) noexcept;

    // Guards view, stopRequested and requestSerial.
    std::mutex mutex;
    std::condition_variable wakeup;
    View view;
    std::thread managerThread;
    bool stopRequested = false;
    uint32_t requestSerial = 0;

    std::atomic<bool> active{false};
    // Moves whenever the audio captured so far stops being valid for output.
    std::atomic<uint32_t> generation{1};
    // Free-running frame counters; each has exactly one writer.
    alignas(64) std::atomic<uint32_t> writeIndex{0};
    alignas(64) std::atomic<uint32_t> readIndex{0};
    // The generation the open stream was started under; 0 while none is open.
    std::atomic<uint32_t> streamGeneration{0};
    alignas(64) std::array<Frame, kRingFrames> ring{};

    // Renderer-private, touched only on the host's audio thread.
    uint32_t renderGeneration = 0;
    double phase = 0.0;
    double rateTrim = 0.0;
    bool primed = false;
    LinearInterpolator interpolator;

    // Moves at every activate and deactivate; ends the device manager's wait
    // without the mutex, which the audio thread (where activate may run)
    // must not take.
    std::atomic<uint32_t> activationSerial{0};

    // What the open stream delivers in one go. A sound server running long
    // cycles (PipeWire with a 1024- or 2048-frame quantum) hands over a whole
    // cycle at once, and the renderer's fill target has to cover that.
    //
    // The renderer publishes a tick at the end of every call: the call count
    // shifted left by one, with bit 0 set once it has played since its last
    // resynchronisation. The capture thread counts the frames delivered
    // between two ticks (a burst); a burst between two ticks that both had
    // played, and that never met a full ring, is a measure of the stream and
    // not of priming or of a host that stopped calling.
    std::atomic<uint32_t> renderTick{0};
    std::atomic<uint32_t> largestBurst{0};
    // Frames the open stream has delivered, stored or not: the device manager
    // tells a stream that has gone quiet by it.
    std::atomic<uint32_t> deliveredFrames{0};

    // Capture-thread private (reset by the device manager before a stream
    // starts, while no capture thread runs).
    uint32_t burstTick = 0;
    uint32_t burstFrames = 0;
    bool burstOverflowed = false;

    // Renderer-private.
    bool playedSinceSync = false;
    // Whether the renderer last started before any burst was measured, and
    // the fill and read position it started at.
    bool startedUnmeasured = false;
    uint32_t fillAtStart = 0;
    uint32_t readAtStart = 0;

private:
    void measureBurst(uint32_t delivered, uint32_t stored) noexcept;
    void renderBlock(float** outputs, uint32_t frames, double hostRate) noexcept;
    void publishRenderTick() noexcept;
};

} // namespace DISTRHO
