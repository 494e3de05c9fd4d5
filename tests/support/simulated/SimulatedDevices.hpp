// A world of audio devices for tests, on miniaudio's custom backend.
//
// The world is handed to the capture engine as its audio service. A test
// plugs and unplugs devices, makes the context, the listing or a device's
// opening fail, stops and starts the audio service itself, makes an open
// stream stop by itself, and feeds frames to the open stream: a simulated
// device produces frames only when the test pushes them. Every public
// operation is thread-safe.
//
// Each successful device opening starts a new stream ("session"), numbered
// from 1 across the whole world. Samples can carry the session number, so a
// test can tell which stream (and so which device) a played frame came from.
#pragma once

#include "DeviceService.hpp"
#include "MiniaudioConfig.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lx4test {

// What the samples a device captures hold.
enum class Signal {
    Tag,     // the device's tag value, in every channel
    // The first channel holds sessionSample() of the stream the frame was
    // captured on; a second channel holds kSessionMarker. The marker tells
    // a played frame that was interpolated with silence (miniaudio hands the
    // engine one period of silence when a capture stream starts): its
    // weight is the marker's fraction.
    Session,
};

constexpr float kSessionMarker = 0.5f;

struct DeviceSetup {
    std::string id;   // identifier text, stored in ma_device_id.custom.s
    std::string name; // display name
    // The device's own format; miniaudio converts it to what the engine asks.
    ma_format format = ma_format_s16; // ma_format_s16 or ma_format_f32
    ma_uint32 channels = 1;
    ma_uint32 sampleRate = 48000;
    Signal signal = Signal::Tag;
    float tag = 0.25f;
    ma_device_type type = ma_device_type_capture; // or ma_device_type_playback
};

// The sample value of stream number `session` under Signal::Session. Exact
// in 16-bit and 32-bit float formats for sessions below 32768.
inline float sessionSample(uint32_t session) { return static_cast<float>(session) / 32768.0f; }

// What a device is asked for when miniaudio opens it: the capture
// descriptor its backend's onDeviceInit receives, before the device answers
// with its own format.
struct StreamAsked {
    ma_share_mode shareMode = ma_share_mode_shared;
    ma_format format = ma_format_unknown;
    ma_uint32 channels = 0;
    ma_uint32 sampleRate = 0;
    bool defaultChannelMap = false; // the standard map for that channel count
    ma_uint32 periodSizeInFrames = 0;
    ma_uint32 periodSizeInMilliseconds = 0;
    ma_uint32 periodCount = 0;
    // What a WASAPI device reads of the configuration every backend is
    // handed with the descriptor: whether the stream follows a change of the
    // system's default device (it must not: it is opened by identifier).
    bool noAutoStreamRouting = false;
};

// What a started stream hands its data callback, as the device object
// miniaudio set up around the device says once the device starts: the
// format it converts the device's frames to, how it converts them, and how
// many frames each call receives.
struct StreamDelivered {
    ma_format format = ma_format_unknown;
    ma_uint32 channels = 0;
    ma_uint32 sampleRate = 0;
    ma_resample_algorithm resampler = ma_resample_algorithm_linear;
    ma_uint32 lowPassOrder = 0;
    ma_channel_mix_mode channelMix = ma_channel_mix_mode_default;
    // Every call receives exactly callbackFrames frames (miniaudio buffers
    // the device's reads to make it so); false: each call takes what came.
    bool fixedSizeCalls = false;
    ma_uint32 callbackFrames = 0;
};

// Per device identifier, over the whole life of the world.
struct DeviceCounters {
    int initAttempts = 0;  // onDeviceInit calls for this identifier
    int inits = 0;         // ... that succeeded
    int startAttempts = 0;
    int starts = 0;        // ... that succeeded
    int stops = 0;         // the device's data loop ended (stop, failure, or uninit while started)
    int uninits = 0;
    int open = 0;          // initialised and not yet uninitialised
    bool started = false;
    uint64_t framesPushed = 0;
    uint64_t framesRead = 0; // handed to miniaudio
    // What miniaudio asked of the device at the last opening attempt, and
    // what the last stream that started hands its data callback.
    StreamAsked asked{};
    StreamDelivered delivered{};
};

struct ContextCounters {
    int initAttempts = 0;
    int inits = 0;
    int uninits = 0;
    int live = 0; // initialised and not yet uninitialised
    int questions = 0; // the service was asked whether it answers
};

class SimulatedDevices {
public:
    SimulatedDevices();
    ~SimulatedDevices();

    SimulatedDevices(const SimulatedDevices&) = delete;
    SimulatedDevices& operator=(const SimulatedDevices&) = delete;

    // The audio service to hand to Capture::start. The world must outlive
    // every context made from it. It answers whether the service is up
    // (DeviceService::answers) unless unasked() was called first, and takes
    // an opening that failed with MA_NOT_CONNECTED for the service being
    // away (DeviceService::serviceAway), as WASAPI's does.
    DISTRHO::DeviceService service(std::chrono::milliseconds cyclePeriod) const;
    // Services made from now on leave DeviceService::answers null: the
    // engine creates a context without asking, as on Windows.
    void unasked();

    // Devices, listed in plugging order.
    void plug(const DeviceSetup& setup);
    // Removes the first device with this identifier from the listing; an open
    // stream of it fails from its next read on, as a disconnected device's does.
    void unplug(const std::string& id);

    // Failures, each until switched off again. A failed opening reports
    // `result`.
    void failContext(bool fail);
    void failListing(bool fail);
    void failInit(const std::string& id, bool fail, ma_result result = MA_ACCESS_DENIED);
    void failStart(const std::string& id, bool fail);

    // The audio service itself, as a sound server that is stopped or
    // restarts. Stopping it cuts every context made so far off for good:
    // listing on it fails, opening a device on it fails with
    // MA_NOT_CONNECTED, and open streams fail. While it is stopped it does
    // not answer and no context can be created. Started again, it serves
    // the contexts created from then on; its devices are those plugged.
    void stopService();
    void startService();

    // Makes the open stream of `id` stop by itself: its read fails, which
    // ends miniaudio's data loop, and the device reports a state other than
    // started. With `wait`, returns once miniaudio reports that state (false
    // when no stream of `id` is open or it did not stop within 10 s).
    bool stopByItself(const std::string& id, bool wait = true);

    // Feeds frames to the open, started stream of `id`; false (nothing fed)
    // when there is none. push() makes them from the device's signal;
    // pushSamples() takes interleaved samples in the device's channel count,
    // as floats (converted to the device's format).
    bool push(const std::string& id, uint32_t frames);
    bool pushSamples(const std::string& id, const std::vector<float>& samples);

    // The cycle gate. While held, every cycle of the device manager waits at
    // the gate until releaseCycle() lets exactly one through, so a test can
    // step the device manager one cycle at a time. Lifting the hold lets all
    // through. A cycle arrives at the gate with its first call into the
    // world: its listing, or, while the engine holds no context of the
    // world, its question whether the service answers (its context creation
    // when unasked); a listing that follows a yes, or a context creation, in
    // the same cycle passes freely. The context creation that starts the
    // device manager is no cycle's.
    void holdCycles(bool hold);
    void releaseCycle();
    // Arrivals at the gate so far (counted whether held or not).
    uint64_t cycleArrivals() const;
    // Waits until arrival number `n` (counted from 1) waits at the gate.
    bool waitCycleHeld(uint64_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Observers, called on the thread that makes the call, outside the
    // world's lock: when a device has started (miniaudio's worker thread),
    // and when a device is being uninitialised (the thread calling
    // ma_device_uninit, after miniaudio has ended the device's data loop).
    void onStarted(std::function<void(const std::string& id)> observer);
    void onUninit(std::function<void(const std::string& id)> observer);

    // Counters.
    uint64_t listings() const;     // listing calls entered, including failed ones
    DeviceCounters counters(const std::string& id) const;
    ContextCounters contextCounters() const;
    int openStreams() const;
    int maxOpenStreams() const;    // the most streams ever open at once
    std::string openDevice() const; // identifier of the (first) open stream, or ""
    uint32_t openSession(const std::string& id) const; // its session, 0 if none
    uint32_t sessions() const;     // sessions started so far
    // The highest session whose stream has been uninitialised; every frame
    // it captured was delivered before this value was published.
    uint32_t lastClosedSession() const;

private:
    struct Device {
        DeviceSetup setup;
    };
    struct Faults {
        bool init = false;
        ma_result initResult = MA_ACCESS_DENIED;
        bool start = false;
    };
    struct Stream {
        std::string id;
        DeviceSetup setup;
        uint32_t session = 0;
        bool started = false;
        bool failing = false;
        std::deque<float> pending; // interleaved, setup.channels per frame
    };

    static SimulatedDevices& of(ma_context* context);
    static SimulatedDevices& of(ma_device* device);
    static std::string idText(const ma_device_id& id);
    const Device* findLocked(const std::string& id, ma_device_type type) const;
    bool cutOffLocked(ma_context* context) const;
    void arriveAtGateLocked(std::unique_lock<std::mutex>& lock);
    static bool answers(const ma_context_config* config);
    Stream* openStreamLocked(const std::string& id);
    bool pushLocked(Stream& stream, const std::vector<float>& samples, uint32_t frames);

    static ma_result contextInit(ma_context*, const ma_context_config*, ma_backend_callbacks*);
    static ma_result contextUninit(ma_context*);
    static ma_result enumerate(ma_context*, ma_enum_devices_callback_proc, void*);
    static ma_result deviceInfo(ma_context*, ma_device_type, const ma_device_id*, ma_device_info*);
    static ma_result deviceInit(ma_device*, const ma_device_config*, ma_device_descriptor*, ma_device_descriptor*);
    static ma_result deviceUninit(ma_device*);
    static ma_result deviceStart(ma_device*);
    static ma_result deviceStop(ma_device*);
    static ma_result deviceRead(ma_device*, void*, ma_uint32, ma_uint32*);
    static ma_result deviceWakeup(ma_device*);

    ma_context_config config_;

    mutable std::mutex mutex_;
    std::condition_variable changed_; // data pushed, device stopped, gate moved
    std::vector<Device> devices_;
    std::map<std::string, Faults> faults_;
    std::map<std::string, DeviceCounters> counters_;
    std::map<ma_device*, Stream> streams_;
    ContextCounters context_;
    bool failContext_ = false;
    bool failListing_ = false;
    bool asked_ = true;
    bool serviceUp_ = true;
    // Moves at every stop of the service; a context created under an
    // earlier value is cut off.
    uint32_t serviceEpoch_ = 0;
    std::map<ma_context*, uint32_t> contextEpochs_;
    bool hold_ = false;
    uint64_t permits_ = 0;
    uint64_t listings_ = 0;
    uint64_t arrivals_ = 0;
    uint64_t heldArrival_ = 0; // number of the arrival waiting at the gate, 0 if none
    bool freePass_ = false;    // the cycle at the gate may list without a second wait
    uint32_t sessions_ = 0;
    // Read without the lock, so that a render thread polling it gains no
    // ordering with the capture thread through the world's mutex.
    std::atomic<uint32_t> lastClosed_{0};
    int maxOpen_ = 0;
    std::function<void(const std::string&)> startedObserver_;
    std::function<void(const std::string&)> uninitObserver_;
};

// Polls `condition` until it holds or `timeout` passes; returns its last value.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace lx4test
