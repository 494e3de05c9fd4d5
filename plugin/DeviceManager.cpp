#include "DeviceManager.hpp"

#include "Capture.hpp"
#include "DeviceList.hpp"
#include "Status.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace DISTRHO {

namespace {

// The device stream's fixed format.
constexpr ma_uint32 kSourceRate = 44100;
constexpr ma_uint32 kSourceChannels = 2;
constexpr ma_uint32 kPeriodFrames = 128;
// The record buffer the server may fill before the stream reads it: 8192
// frames, several cycles of a sound server running long ones (a 2048-frame
// quantum at 48000 Hz is 1882 frames here). Anything that does not fit is
// dropped by the server. More periods rather than longer ones: the period
// still sets how soon the first frames of a cycle reach the ring.
constexpr ma_uint32 kRecordPeriods = 64;
// With the low-latency policy: the shortest period worth asking for (0.7 ms;
// the server grants what it can, PulseAudio this, PipeWire's PulseAudio
// server no less than 256 frames of its graph), as many of them as make the
// same record buffer, and each delivery handed to the ring as it comes
// rather than regrouped into whole periods, which would hold frames back by
// up to a period.
constexpr ma_uint32 kLowPeriodFrames = 32;
constexpr ma_uint32 kLowRecordPeriods = kPeriodFrames * kRecordPeriods / kLowPeriodFrames;

// Stops the stream before releasing it. miniaudio's release alone waits for
// its PulseAudio worker to notice, which never happens once the source has
// gone (unplugged): the worker sleeps in the server's event loop for good,
// and so would the device manager and whoever destroys the instance.
void closeDevice(ma_device& device)
{
    ma_device_stop(&device);
    ma_device_uninit(&device);
}

// The matching devices of one listing, and the records to open them by.
struct Listing {
    bool listed = false; // false: the listing failed
    std::vector<Source> sources;
    std::vector<ma_device_id> deviceIds; // at the same index as their source
};

} // namespace

// One cycle lists the devices, publishes them, selects a lone device while
// active, keeps, closes or opens the one stream, publishes the status and
// waits. It reaches the engine only through the engine's operations for it,
// which take the engine's lock; the library is never called meanwhile.
//
// The context is a connection to the audio service, and a sound server can
// go away and come back (restarted by the user, respawned after a crash):
//
//   Connected --listing fails, or an opening says the service is away-->
//       Lost: the stream is closed and the context released
//   Lost --each cycle: the service answers and a new context is created-->
//       Connected, listing in the same cycle
//
// The status reads "Audio capture unavailable" from the cycle that finds the
// service gone until one finds it back. The selection stays, so the device
// is opened again in the cycle that lists it. Only a context that worked is
// replaced: one that cannot be created at the start is not tried again.
class DeviceManager {
public:
    DeviceManager(Input::Capture& engine, const DeviceService& service) : engine_(engine), service_(service)
    {
        std::memset(&device_, 0, sizeof(device_));
    }
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    void run();

private:
    enum class Connection {
        Connected, // the context reaches the service
        Lost,      // the context was released; each cycle tries a new one
    };

    using Wakeups = Input::Capture::Wakeups;
    using Wanted = Input::Capture::Wanted;

    const char* cycle();
    void shutdown();

    bool createContext();
    bool reconnect();
    void loseService(uint32_t generationSnapshot);

    Listing list();

    bool keepStream(bool streamWanted, const Wanted& wanted);
    ma_result openStream(const ma_device_id& deviceId, const Wanted& wanted);
    void closeStream(uint32_t generationSnapshot);

    Input::Capture& engine_;
    const DeviceService& service_;
    Connection connection_ = Connection::Connected;
    ma_context context_;
    ma_device device_;
    // The open stream's device identifier; empty while none is open.
    std::string openId_;
    uint32_t openGeneration_ = 0;
    // When the open stream was last seen delivering (or was opened).
    uint32_t deliveredAtLastLook_ = 0;
    std::chrono::steady_clock::time_point lastDelivery_;
};

void DeviceManager::run()
{
    if (!createContext()) {
        engine_.publishStatus(status::kUnavailable);
        return;
    }
    Wakeups wakeups;
    while (engine_.beginCycle(wakeups))
        engine_.publishStatusAndWait(cycle(), wakeups, service_.cyclePeriod);
    shutdown();
}

// One cycle up to the status it publishes.
const char* DeviceManager::cycle()
{
    if (connection_ == Connection::Lost && !reconnect()) {
        engine_.publishSources({});
        return status::kUnavailable;
    }

    const Listing listing = list();
    const Wanted wanted = engine_.publishSources(listing.sources);
    if (!listing.listed) {
        // The context has lost its service. A service without capture
        // devices lists successfully, so this is never mistaken for one.
        loseService(wanted.generation);
        return status::kUnavailable;
    }

    const auto wantedSource = wanted.id.empty()
        ? listing.sources.end()
        : std::find_if(listing.sources.begin(), listing.sources.end(),
                       [&](const Source& source) { return source.id == wanted.id; });
    const bool streamWanted = wantedSource != listing.sources.end() && engine_.isActive();

    if (!openId_.empty() && !keepStream(streamWanted, wanted))
        closeStream(wanted.generation);

    StatusFacts facts;
    facts.matching = listing.sources.size();
    facts.selected = !wanted.id.empty();
    if (streamWanted && openId_.empty() && engine_.stillWanted(wanted)) {
        const auto index = static_cast<size_t>(wantedSource - listing.sources.begin());
        const ma_result opened = openStream(listing.deviceIds[index], wanted);
        if (opened != MA_SUCCESS) {
            if (service_.serviceAway != nullptr && service_.serviceAway(opened)) {
                loseService(wanted.generation);
                return status::kUnavailable;
            }
            facts.openFailed = true;
        }
    }
    facts.streamOpen = !openId_.empty();
    return statusFor(facts);
}

void DeviceManager::shutdown()
{
    if (!openId_.empty())
        closeDevice(device_);
    if (connection_ == Connection::Connected)
        ma_context_uninit(&context_);
}

bool DeviceManager::createContext()
{
    const ma_backend backends[1] = {service_.backend};
    return ma_context_init(backends, 1, service_.contextConfig, &context_) == MA_SUCCESS;
}

bool DeviceManager::reconnect()
{
    if (service_.answers != nullptr && !service_.answers(service_.contextConfig))
        return false;
    if (!createContext())
        return false;
    connection_ = Connection::Connected;
    return true;
}

void DeviceManager::loseService(uint32_t generationSnapshot)
{
    if (!openId_.empty())
        closeStream(generationSnapshot);
    ma_context_uninit(&context_);
    connection_ = Connection::Lost;
}

Listing DeviceManager::list()
{
    Listing listing;
    ma_result result = MA_ERROR;
    for (CaptureDevice& device : listCaptureDevices(&context_, &result)) {
        if (!device.matches)
            continue;
        listing.sources.push_back(Source{std::move(device.id), std::move(device.name)});
        listing.deviceIds.push_back(device.deviceId);
    }
    listing.listed = result == MA_SUCCESS;
    return listing;
}

bool DeviceManager::keepStream(bool streamWanted, const Wanted& wanted)
{
    // A stream that has delivered nothing for a whole cycle has failed
    // without saying so (PulseAudio record streams can stop receiving while
    // their state still reads started): it is closed like one that stopped
    // by itself, and reopened in the next cycle.
    const auto now = std::chrono::steady_clock::now();
    const uint32_t delivered = engine_.framesDelivered();
    if (delivered != deliveredAtLastLook_) {
        deliveredAtLastLook_ = delivered;
        lastDelivery_ = now;
    }
    const bool quiet = now - lastDelivery_ >= service_.cyclePeriod;
    return streamWanted && openId_ == wanted.id && wanted.generation == openGeneration_
        && ma_device_get_state(&device_) == ma_device_state_started && !quiet;
}

ma_result DeviceManager::openStream(const ma_device_id& deviceId, const Wanted& wanted)
{
    ma_device_config config = ma_device_config_init(ma_device_type_capture);
    config.sampleRate = kSourceRate;
    config.periodSizeInFrames = kPeriodFrames;
    config.periods = kRecordPeriods;
    config.dataCallback = &Input::Capture::receive;
    config.pUserData = &engine_;
    config.capture.pDeviceID = &deviceId;
    config.capture.format = ma_format_f32;
    config.capture.channels = kSourceChannels;
    config.wasapi.noAutoStreamRouting = MA_TRUE;
    if (engine_.latencyMode() == LatencyMode::low) {
        config.periodSizeInFrames = kLowPeriodFrames;
        config.periods = kLowRecordPeriods;
        config.noFixedSizedCallback = MA_TRUE;
        // On Windows, the shared mode's shortest engine period
        // (IAudioClient3) where the device runs at the stream's rate.
        config.performanceProfile = ma_performance_profile_low_latency;
    }

    // No capture thread runs now: the last one ended with its device.
    engine_.streamStarting(wanted.generation);

    const ma_result initialised = ma_device_init(&context_, &config, &device_);
    if (initialised != MA_SUCCESS)
        return initialised;
    const ma_result started = ma_device_start(&device_);
    if (started != MA_SUCCESS) {
        ma_device_uninit(&device_);
        return started;
    }
    openId_ = wanted.id;
    deliveredAtLastLook_ = engine_.framesDelivered();
    lastDelivery_ = std::chrono::steady_clock::now();
    engine_.streamStarted(wanted.generation);
    openGeneration_ = wanted.generation;
    return MA_SUCCESS;
}

void DeviceManager::closeStream(uint32_t generationSnapshot)
{
    engine_.streamClosing(generationSnapshot);
    closeDevice(device_);
    openId_.clear();
}

void manageDevices(Input::Capture& engine, const DeviceService& service)
{
    DeviceManager(engine, service).run();
}

} // namespace DISTRHO
