// The capture engine: the one record that the host's main and audio threads,
// the device manager thread and the device library's capture thread share.
#pragma once

#include "BurstMeasure.hpp"
#include "DeviceService.hpp"
#include "Input.hpp"
#include "Interpolation.hpp"
#include "MiniaudioConfig.h"
#include "Playback.hpp"
#include "RateControl.hpp"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace DISTRHO {

class Input::Capture {
public:
    static constexpr uint32_t kRingFrames = DISTRHO::kRingFrames;
    static constexpr uint32_t kRingMask = DISTRHO::kRingMask;
    using Frame = RingFrame;

    // Plays the ring through the kernel named `resampler` ("linear" or
    // "sinc"; another name plays "linear"), made for `hostRate`.
    explicit Capture(const char* resampler = "linear", double hostRate = 44100.0);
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
    // Frames the open stream has delivered, stored or not: the device
    // manager tells a stream that has gone quiet by it.
    uint32_t framesDelivered() const noexcept { return deliveredFrames.load(); }
    // The device manager, before a stream starts, while no capture thread
    // runs: the new stream's bursts are measured from nothing.
    void resetBurstMeasure() noexcept { bursts.reset(); }
    // The host's main thread, while the renderer is not running: makes the
    // kernel play at a new host rate. Allocates when it has to make one.
    void prepare(double hostRate);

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

    // Moves at every activate and deactivate; ends the device manager's wait
    // without the mutex, which the audio thread (where activate may run)
    // must not take.
    std::atomic<uint32_t> activationSerial{0};

private:
    void renderBlock(float** outputs, uint32_t frames, double hostRate) noexcept;

    // Written by the capture thread alone.
    std::atomic<uint32_t> deliveredFrames{0};
    // Written by the capture thread, read by the renderer, reset by the
    // device manager when a stream opens.
    BurstMeasure bursts;

    // The renderer's own, touched only on the host's audio thread.
    Playback playback;
    RateControl rate;

    // The kernels made so far, by the host's main thread, and the one the
    // renderer plays with. One made for an earlier host rate is kept until
    // the engine goes, so a renderer that still holds it never plays from
    // freed memory.
    const std::string resampler;
    std::vector<std::unique_ptr<const Interpolator>> kernels;
    std::atomic<const Interpolator*> kernel{nullptr};

    friend struct CaptureTestAccess;
};

} // namespace DISTRHO
