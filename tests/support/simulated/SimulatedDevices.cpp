/*
 * Implements a custom miniaudio backend whose capture devices exist only in memory, so that a test
 * decides what is plugged in, what fails and which samples arrive. miniaudio's callbacks find
 * their object through the context's pUserData. The test's methods and the callbacks share the
 * device list, the open streams, the faults and the counters under one mutex, and a condition
 * variable wakes whoever waits for a change. A stream lives from deviceInit to deviceUninit;
 * samples pushed in between queue up until deviceRead hands them out. A gate can hold the engine
 * at the start of a cycle while the test changes the world.
 */
#include "simulated/SimulatedDevices.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace lx4test {

namespace {

// The zeroed struct supplies the terminators, since strncpy stops one byte short of each field.
// Ids have to fit the field: a cut id would no longer match the device when miniaudio passes it
// back.
void fillInfo(const DeviceSetup& setup, ma_device_info& info)
{
    std::memset(&info, 0, sizeof(info));
    std::strncpy(info.id.custom.s, setup.id.c_str(), sizeof(info.id.custom.s) - 1);
    std::strncpy(info.name, setup.name.c_str(), sizeof(info.name) - 1);
    info.nativeDataFormatCount = 1;
    info.nativeDataFormats[0].format = setup.format;
    info.nativeDataFormats[0].channels = setup.channels;
    info.nativeDataFormats[0].sampleRate = setup.sampleRate;
    info.nativeDataFormats[0].flags = 0;
}

int16_t toS16(float sample)
{
    // Full scale is 32768, so 0.5 becomes 16384 and -1.0 becomes -32768, while 1.0 would give
    // 32768 and is clamped to 32767.
    const long value = std::lround(static_cast<double>(sample) * 32768.0);
    return static_cast<int16_t>(std::clamp<long>(value, -32768, 32767));
}

} // namespace

SimulatedDevices::SimulatedDevices()
    : config_(ma_context_config_init())
{
    // The callbacks are static and get back to this object through the pointer, so the object must
    // stay at its address and outlive the contexts made from config_.
    config_.pUserData = this;
    ma_backend_callbacks& custom = config_.custom;
    custom.onContextInit = &SimulatedDevices::contextInit;
    custom.onContextUninit = &SimulatedDevices::contextUninit;
    custom.onContextEnumerateDevices = &SimulatedDevices::enumerate;
    custom.onContextGetDeviceInfo = &SimulatedDevices::deviceInfo;
    custom.onDeviceInit = &SimulatedDevices::deviceInit;
    custom.onDeviceUninit = &SimulatedDevices::deviceUninit;
    custom.onDeviceStart = &SimulatedDevices::deviceStart;
    custom.onDeviceStop = &SimulatedDevices::deviceStop;
    custom.onDeviceRead = &SimulatedDevices::deviceRead;
    custom.onDeviceDataLoopWakeup = &SimulatedDevices::deviceWakeup;
}

SimulatedDevices::~SimulatedDevices() = default;

DISTRHO::DeviceService SimulatedDevices::service(std::chrono::milliseconds cyclePeriod) const
{
    // The service is given the address of config_, which belongs to this object.
    DISTRHO::DeviceService service{ma_backend_custom, &config_, cyclePeriod};
    std::lock_guard<std::mutex> lock(mutex_);
    if (asked_)
        service.answers = &SimulatedDevices::answers;
    // MA_NOT_CONNECTED is what deviceInit returns to a context cut off from the service, as
    // opposed to MA_NO_DEVICE for a missing device.
    service.serviceAway = [](ma_result result) { return result == MA_NOT_CONNECTED; };
    return service;
}

// Leaves the answers callback out of services made from now on, so call it before service().
// contextInit then takes over as the place where a cycle meets the gate.
void SimulatedDevices::unasked()
{
    std::lock_guard<std::mutex> lock(mutex_);
    asked_ = false;
}

// ---- what a test does ------------------------------------------------------

void SimulatedDevices::plug(const DeviceSetup& setup)
{
    // deviceRead writes either floats or 16-bit integers; another format would be taken for the
    // latter.
    if (setup.format != ma_format_s16 && setup.format != ma_format_f32)
        throw std::invalid_argument("simulated devices are 16-bit or 32-bit float");
    if (setup.channels < 1 || setup.channels > 2 || setup.sampleRate == 0)
        throw std::invalid_argument("simulated devices have 1 or 2 channels and a rate");
    std::lock_guard<std::mutex> lock(mutex_);
    devices_.push_back(Device{setup});
}

void SimulatedDevices::unplug(const std::string& id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto device = std::find_if(devices_.begin(), devices_.end(), [&](const Device& d) { return d.setup.id == id; });
    if (device != devices_.end())
        devices_.erase(device);
    // Streams already open on the device stay registered but fail at their next read; deviceUninit
    // removes them later.
    for (auto& entry : streams_)
        if (entry.second.id == id)
            entry.second.failing = true;
    changed_.notify_all();
}

void SimulatedDevices::failContext(bool fail)
{
    std::lock_guard<std::mutex> lock(mutex_);
    failContext_ = fail;
}

void SimulatedDevices::failListing(bool fail)
{
    std::lock_guard<std::mutex> lock(mutex_);
    failListing_ = fail;
}

void SimulatedDevices::failInit(const std::string& id, bool fail, ma_result result)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The result is stored even with fail false, but deviceInit uses it only while the init fault
    // is set.
    faults_[id].init = fail;
    faults_[id].initResult = result;
}

void SimulatedDevices::failStart(const std::string& id, bool fail)
{
    std::lock_guard<std::mutex> lock(mutex_);
    faults_[id].start = fail;
}

void SimulatedDevices::stopService()
{
    std::lock_guard<std::mutex> lock(mutex_);
    serviceUp_ = false;
    // A new epoch cuts off the contexts made so far for good. A context made in epoch 3 still
    // holds 3 after stopService and startService, while the service is at 4, so it must be
    // replaced by a new one.
    ++serviceEpoch_;
    for (auto& entry : streams_)
        entry.second.failing = true;
    changed_.notify_all();
}

void SimulatedDevices::startService()
{
    std::lock_guard<std::mutex> lock(mutex_);
    serviceUp_ = true;
    changed_.notify_all();
}

// Makes a started stream fail as if the device had stopped on its own; false means that no started
// stream has this id. With wait it also polls until miniaudio has left the started state or the
// stream is gone.
bool SimulatedDevices::stopByItself(const std::string& id, bool wait)
{
    ma_device* device = nullptr;
    uint32_t session = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& entry : streams_) {
            if (entry.second.id == id && entry.second.started) {
                entry.second.failing = true;
                device = entry.first;
                // The session is remembered along with the pointer because a later stream may sit
                // at the same ma_device address.
                session = entry.second.session;
                break;
            }
        }
        changed_.notify_all();
    }
    if (device == nullptr)
        return false;
    if (!wait)
        return true;
    // miniaudio marks the device stopped after our stop callback returns; its
    // state is read only while the stream is still registered, that is before
    // ma_device_uninit can reach the point where it clears the device object.
    return eventually([&] {
        // The mutex is taken anew for each poll, so that the callbacks that bring about the stop
        // can run in between.
        std::lock_guard<std::mutex> lock(mutex_);
        const auto entry = streams_.find(device);
        if (entry == streams_.end() || entry->second.session != session)
            return true;
        return ma_device_get_state(device) != ma_device_state_started;
    });
}

// Finds a stream that can still deliver: started and not failing. The caller must hold the mutex,
// and the pointer is good only while it does, since deviceUninit erases the entry.
SimulatedDevices::Stream* SimulatedDevices::openStreamLocked(const std::string& id)
{
    for (auto& entry : streams_)
        if (entry.second.id == id && entry.second.started && !entry.second.failing)
            return &entry.second;
    return nullptr;
}

// Queues interleaved samples and counts them in frames: 8 samples for a stereo device are 4
// frames. The caller holds the mutex and passes a matching frame count.
bool SimulatedDevices::pushLocked(Stream& stream, const std::vector<float>& samples, uint32_t frames)
{
    stream.pending.insert(stream.pending.end(), samples.begin(), samples.end());
    counters_[stream.id].framesPushed += frames;
    changed_.notify_all();
    return true;
}

bool SimulatedDevices::push(const std::string& id, uint32_t frames)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Stream* stream = openStreamLocked(id);
    if (stream == nullptr)
        return false;
    std::vector<float> samples(size_t(frames) * stream->setup.channels, stream->setup.tag);
    // A session signal puts the session's own value in the first channel and the marker in the
    // other, so that received samples tell which opening of the device they came from. In stereo,
    // samples 0, 2, 4 carry the session and 1, 3, 5 the marker.
    if (stream->setup.signal == Signal::Session) {
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = i % stream->setup.channels == 0 ? sessionSample(stream->session) : kSessionMarker;
    }
    return pushLocked(*stream, samples, frames);
}

bool SimulatedDevices::pushSamples(const std::string& id, const std::vector<float>& samples)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Stream* stream = openStreamLocked(id);
    if (stream == nullptr)
        return false;
    // Reading counts in whole frames, so 5 samples for a stereo device are refused. The check
    // needs the open stream's channel count, so without such a stream the answer is false instead.
    if (samples.size() % stream->setup.channels != 0)
        throw std::invalid_argument("samples are not whole frames of the device");
    return pushLocked(*stream, samples, static_cast<uint32_t>(samples.size() / stream->setup.channels));
}

void SimulatedDevices::holdCycles(bool hold)
{
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = hold;
    // Permits left from an earlier hold are dropped, so they cannot let a cycle slip through the
    // new one. With hold false the notification frees a cycle that is waiting.
    permits_ = 0;
    changed_.notify_all();
}

void SimulatedDevices::releaseCycle()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Permits add up: two releases let two arrivals through, even if they come later.
    ++permits_;
    changed_.notify_all();
}

uint64_t SimulatedDevices::cycleArrivals() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return arrivals_;
}

// Waits until exactly arrival n stands at the gate; to catch the next one, take cycleArrivals() +
// 1 before it can come. Gives false on timeout.
bool SimulatedDevices::waitCycleHeld(uint64_t n, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return heldArrival_ == n; });
}

// Counts a cycle's arrival and, during a hold, blocks it until a permit comes or the hold ends.
// The wait gives up the mutex, so callers must look at the simulated state after this call, not
// before.
void SimulatedDevices::arriveAtGateLocked(std::unique_lock<std::mutex>& lock)
{
    const uint64_t number = ++arrivals_;
    // A new arrival begins a new cycle, so a pass left over from the last one no longer counts.
    freePass_ = false;
    if (!hold_)
        return;
    heldArrival_ = number;
    changed_.notify_all();
    // With a permit already there this returns at once without giving up the mutex, so
    // waitCycleHeld does not get to see that arrival.
    changed_.wait(lock, [&] { return !hold_ || permits_ > 0; });
    // A cycle freed by the end of the hold uses up no permit.
    if (hold_)
        --permits_;
    heldArrival_ = 0;
}

void SimulatedDevices::onStarted(std::function<void(const std::string&)> observer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    startedObserver_ = std::move(observer);
}

void SimulatedDevices::onUninit(std::function<void(const std::string&)> observer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    uninitObserver_ = std::move(observer);
}

// ---- counters --------------------------------------------------------------

uint64_t SimulatedDevices::listings() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return listings_;
}

DeviceCounters SimulatedDevices::counters(const std::string& id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = counters_.find(id);
    return found == counters_.end() ? DeviceCounters{} : found->second;
}

ContextCounters SimulatedDevices::contextCounters() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return context_;
}

int SimulatedDevices::openStreams() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(streams_.size());
}

int SimulatedDevices::maxOpenStreams() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return maxOpen_;
}

std::string SimulatedDevices::openDevice() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // With several streams open this is whichever the container lists first.
    return streams_.empty() ? std::string() : streams_.begin()->second.id;
}

uint32_t SimulatedDevices::openSession(const std::string& id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : streams_)
        if (entry.second.id == id)
            return entry.second.session;
    return 0;
}

uint32_t SimulatedDevices::sessions() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sessions_;
}

uint32_t SimulatedDevices::lastClosedSession() const
{
    // Read without the mutex, so the call does not wait for a callback that holds it.
    return lastClosed_.load();
}

// ---- miniaudio's side --------------------------------------------------------

SimulatedDevices& SimulatedDevices::of(ma_context* context)
{
    return *static_cast<SimulatedDevices*>(context->pUserData);
}

SimulatedDevices& SimulatedDevices::of(ma_device* device)
{
    return of(device->pContext);
}

std::string SimulatedDevices::idText(const ma_device_id& id)
{
    // The bounded length keeps the read inside the field even if no terminator is there.
    return std::string(id.custom.s, ::strnlen(id.custom.s, sizeof(id.custom.s)));
}

// A context without a recorded epoch counts as cut off, as does one made before the last
// stopService.
bool SimulatedDevices::cutOffLocked(ma_context* context) const
{
    const auto found = contextEpochs_.find(context);
    return found == contextEpochs_.end() || found->second != serviceEpoch_;
}

const SimulatedDevices::Device* SimulatedDevices::findLocked(const std::string& id, ma_device_type type) const
{
    for (const Device& device : devices_)
        if (device.setup.id == id && device.setup.type == type)
            return &device;
    return nullptr;
}

// The service's answer, asked by the engine on the device manager's thread.
bool SimulatedDevices::answers(const ma_context_config* config)
{
    SimulatedDevices& world = *static_cast<SimulatedDevices*>(config->pUserData);
    std::unique_lock<std::mutex> lock(world.mutex_);
    // The gate comes before the look at serviceUp_, so a test can stop or start the service while
    // the cycle is held and this answer already shows it.
    world.arriveAtGateLocked(lock);
    ++world.context_.questions;
    // A listing that follows a yes belongs to the same cycle and passes the gate uncounted. After
    // a no there is no pass, so the next listing has to arrive by itself.
    world.freePass_ = world.serviceUp_;
    return world.serviceUp_;
}

ma_result SimulatedDevices::contextInit(ma_context* context, const ma_context_config* config, ma_backend_callbacks*)
{
    SimulatedDevices& world = *static_cast<SimulatedDevices*>(config->pUserData);
    std::unique_lock<std::mutex> lock(world.mutex_);
    // Must be read before the attempt is counted below. The very first attempt skips the gate, so
    // a hold set beforehand does not block it.
    const bool startsTheManager = world.context_.initAttempts == 0;
    if (!world.asked_ && !startsTheManager)
        world.arriveAtGateLocked(lock);
    ++world.context_.initAttempts;
    if (world.failContext_ || !world.serviceUp_) {
        // A failed context takes back the pass, so that a later listing counts as an arrival of
        // its own.
        world.freePass_ = false;
        return MA_FAILED_TO_INIT_BACKEND;
    }
    if (!world.asked_ && !startsTheManager)
        world.freePass_ = true;
    // Ties the context to the present run of the service; cutOffLocked compares this value later.
    world.contextEpochs_[context] = world.serviceEpoch_;
    ++world.context_.inits;
    ++world.context_.live;
    return MA_SUCCESS;
}

ma_result SimulatedDevices::contextUninit(ma_context* context)
{
    SimulatedDevices& world = of(context);
    std::lock_guard<std::mutex> lock(world.mutex_);
    world.contextEpochs_.erase(context);
    ++world.context_.uninits;
    --world.context_.live;
    return MA_SUCCESS;
}

ma_result SimulatedDevices::enumerate(ma_context* context, ma_enum_devices_callback_proc callback, void* userData)
{
    SimulatedDevices& world = of(context);
    std::vector<Device> listed;
    {
        std::unique_lock<std::mutex> lock(world.mutex_);
        ++world.listings_;
        // The pass is good for one listing: the question or context init before it has already
        // counted this cycle. A second listing on the same context arrives at the gate itself.
        if (world.freePass_)
            world.freePass_ = false;
        else
            world.arriveAtGateLocked(lock);
        // Checked after the gate, so a fault set or a service stopped during the hold takes effect
        // on this very listing.
        if (world.failListing_ || world.cutOffLocked(context))
            return MA_ERROR;
        // The callbacks run on a copy without the mutex, so they may call back into this backend,
        // for example into deviceInfo, and a device plugged meanwhile does not disturb the loop.
        listed = world.devices_;
    }
    for (const Device& device : listed) {
        ma_device_info info;
        fillInfo(device.setup, info);
        // A false answer from miniaudio's callback ends the listing early and still counts as
        // success.
        if (!callback(context, device.setup.type, &info, userData))
            break;
    }
    return MA_SUCCESS;
}

ma_result SimulatedDevices::deviceInfo(ma_context* context, ma_device_type type, const ma_device_id* id, ma_device_info* info)
{
    SimulatedDevices& world = of(context);
    std::lock_guard<std::mutex> lock(world.mutex_);
    const Device* device = nullptr;
    if (id != nullptr) {
        device = world.findLocked(idText(*id), type);
    } else {
        // Without an id the default is meant: the first device plugged with this type.
        for (const Device& candidate : world.devices_)
            if (candidate.setup.type == type) {
                device = &candidate;
                break;
            }
    }
    if (device == nullptr)
        return MA_NO_DEVICE;
    fillInfo(device->setup, *info);
    // Set only for a request without an id; the same device asked for by its id is not marked as
    // the default.
    info->isDefault = id == nullptr;
    return MA_SUCCESS;
}

ma_result SimulatedDevices::deviceInit(ma_device* device, const ma_device_config* config, ma_device_descriptor*,
                                       ma_device_descriptor* capture)
{
    SimulatedDevices& world = of(device);
    std::lock_guard<std::mutex> lock(world.mutex_);
    const std::string id = capture->pDeviceID != nullptr ? idText(*capture->pDeviceID) : std::string();
    // The attempt and what was asked are recorded before any refusal below, so a test can inspect
    // failed openings too. They overwrite what the previous attempt on this id asked.
    DeviceCounters& counters = world.counters_[id];
    ++counters.initAttempts;
    StreamAsked& asked = counters.asked;
    asked.shareMode = capture->shareMode;
    asked.format = capture->format;
    asked.channels = capture->channels;
    asked.sampleRate = capture->sampleRate;
    ma_channel standardMap[MA_MAX_CHANNELS];
    ma_channel_map_init_standard(ma_standard_channel_map_default, standardMap, MA_MAX_CHANNELS, capture->channels);
    // The range check comes first because the comparison reads as many entries as there are
    // channels and the maps hold MA_MAX_CHANNELS.
    asked.defaultChannelMap = capture->channels > 0 && capture->channels <= MA_MAX_CHANNELS
        && ma_channel_map_is_equal(capture->channelMap, standardMap, capture->channels);
    asked.periodSizeInFrames = capture->periodSizeInFrames;
    asked.periodSizeInMilliseconds = capture->periodSizeInMilliseconds;
    asked.periodCount = capture->periodCount;
    asked.noAutoStreamRouting = config->wasapi.noAutoStreamRouting;

    if (config->deviceType != ma_device_type_capture)
        return MA_DEVICE_TYPE_NOT_SUPPORTED;
    // The refusals have an order: a lost service hides a missing device, and a missing device
    // hides an init fault set for its id.
    if (world.cutOffLocked(device->pContext))
        return MA_NOT_CONNECTED;
    const Device* found = world.findLocked(id, ma_device_type_capture);
    if (found == nullptr)
        return MA_NO_DEVICE;
    const Faults& faults = world.faults_[id];
    if (faults.init)
        return faults.initResult;

    const DeviceSetup& setup = found->setup;
    // The descriptor now tells what the device really delivers, and miniaudio converts from that
    // to what the engine asked for.
    capture->format = setup.format;
    capture->channels = setup.channels;
    capture->sampleRate = setup.sampleRate;
    ma_channel_map_init_standard(ma_standard_channel_map_default, capture->channelMap, sizeof(capture->channelMap) / sizeof(capture->channelMap[0]), setup.channels);
    // Only the size in frames is looked at: a request of 0 frames and 10 milliseconds also ends up
    // with 256 frames.
    if (capture->periodSizeInFrames == 0)
        capture->periodSizeInFrames = 256;

    Stream stream;
    stream.id = id;
    // The stream keeps its own copy of the setup, so it stays usable after unplug has erased the
    // device from the list.
    stream.setup = setup;
    // Each opening gets a new number, also when the same device is opened again.
    stream.session = ++world.sessions_;
    world.streams_[device] = std::move(stream);
    ++counters.inits;
    ++counters.open;
    world.maxOpen_ = std::max(world.maxOpen_, static_cast<int>(world.streams_.size()));
    return MA_SUCCESS;
}

ma_result SimulatedDevices::deviceUninit(ma_device* device)
{
    SimulatedDevices& world = of(device);
    std::function<void(const std::string&)> observer;
    std::string id;
    {
        std::lock_guard<std::mutex> lock(world.mutex_);
        const auto entry = world.streams_.find(device);
        if (entry == world.streams_.end())
            return MA_INVALID_OPERATION;
        // The id is copied out because the entry is erased before the observer needs it.
        id = entry->second.id;
        DeviceCounters& counters = world.counters_[id];
        ++counters.uninits;
        --counters.open;
        counters.started = false;
        // miniaudio has joined the device's thread: nothing more of this
        // session can reach the engine.
        if (entry->second.session > world.lastClosed_.load())
            world.lastClosed_.store(entry->second.session);
        world.streams_.erase(entry);
        observer = world.uninitObserver_;
        world.changed_.notify_all();
    }
    // Called without the mutex, so the observer may use this object's methods without locking
    // itself out.
    if (observer)
        observer(id);
    return MA_SUCCESS;
}

ma_result SimulatedDevices::deviceStart(ma_device* device)
{
    SimulatedDevices& world = of(device);
    std::function<void(const std::string&)> observer;
    std::string id;
    {
        std::lock_guard<std::mutex> lock(world.mutex_);
        const auto entry = world.streams_.find(device);
        if (entry == world.streams_.end())
            return MA_INVALID_OPERATION;
        id = entry->second.id;
        DeviceCounters& counters = world.counters_[id];
        ++counters.startAttempts;
        // A refused start leaves the stream registered and not started; deviceUninit still has to
        // remove it.
        if (world.faults_[id].start)
            return MA_FAILED_TO_START_BACKEND_DEVICE;
        entry->second.started = true;
        counters.started = true;
        ++counters.starts;
        // miniaudio has set the stream up by now: this is what it converts to.
        StreamDelivered& delivered = counters.delivered;
        // These are the client side's settings, after conversion; the device's own format is in
        // the stream's setup.
        delivered.format = device->capture.format;
        delivered.channels = device->capture.channels;
        delivered.sampleRate = device->sampleRate;
        delivered.resampler = device->resampling.algorithm;
        delivered.lowPassOrder = device->resampling.linear.lpfOrder;
        delivered.channelMix = device->capture.channelMixMode;
        delivered.fixedSizeCalls = !device->noFixedSizedCallback;
        delivered.callbackFrames = device->capture.intermediaryBufferCap;
        observer = world.startedObserver_;
    }
    if (observer)
        observer(id);
    return MA_SUCCESS;
}

ma_result SimulatedDevices::deviceStop(ma_device* device)
{
    SimulatedDevices& world = of(device);
    std::lock_guard<std::mutex> lock(world.mutex_);
    const auto entry = world.streams_.find(device);
    if (entry == world.streams_.end())
        return MA_INVALID_OPERATION;
    // The entry, its session and its unread samples stay, so a device started again goes on with
    // the same stream.
    entry->second.started = false;
    DeviceCounters& counters = world.counters_[entry->second.id];
    counters.started = false;
    ++counters.stops;
    world.changed_.notify_all();
    return MA_SUCCESS;
}

// miniaudio's worker thread: blocks until frames are pushed, the stream
// fails, or the device leaves the started state. ma_device_uninit does not
// call the wake-up callback, so the wait is sliced to notice it promptly.
ma_result SimulatedDevices::deviceRead(ma_device* device, void* frames, ma_uint32 frameCount, ma_uint32* framesRead)
{
    SimulatedDevices& world = of(device);
    if (framesRead != nullptr)
        *framesRead = 0;
    std::unique_lock<std::mutex> lock(world.mutex_);
    for (;;) {
        // Looked up afresh on each round, because the wait below gives up the mutex and the entry
        // may be gone by then.
        const auto entry = world.streams_.find(device);
        if (entry == world.streams_.end())
            return MA_INVALID_OPERATION;
        Stream& stream = entry->second;
        // Failure comes before data: samples still queued when the stream fails are not delivered.
        if (stream.failing)
            return MA_ERROR;
        const size_t channels = stream.setup.channels;
        const size_t available = stream.pending.size() / channels;
        if (available > 0) {
            // Hands over what is there without waiting for a full request: with 256 frames asked
            // for and 100 queued it returns 100, and the caller comes back for more.
            const size_t n = std::min<size_t>(frameCount, available);
            if (stream.setup.format == ma_format_f32) {
                float* out = static_cast<float*>(frames);
                for (size_t i = 0; i < n * channels; ++i) {
                    out[i] = stream.pending.front();
                    stream.pending.pop_front();
                }
            } else {
                int16_t* out = static_cast<int16_t*>(frames);
                for (size_t i = 0; i < n * channels; ++i) {
                    out[i] = toS16(stream.pending.front());
                    stream.pending.pop_front();
                }
            }
            world.counters_[stream.id].framesRead += n;
            if (framesRead != nullptr)
                *framesRead = static_cast<ma_uint32>(n);
            return MA_SUCCESS;
        }
        // Reached only with an empty queue, so frames pushed before a stop are still handed out
        // first.
        if (ma_device_get_state(device) != ma_device_state_started)
            return MA_SUCCESS; // nothing read; miniaudio's loop sees the state and ends
        world.changed_.wait_for(lock, std::chrono::milliseconds(1));
    }
}

ma_result SimulatedDevices::deviceWakeup(ma_device* device)
{
    // Carries no state of its own: the woken deviceRead goes round its loop and checks the stream
    // and the device state again.
    SimulatedDevices& world = of(device);
    std::lock_guard<std::mutex> lock(world.mutex_);
    world.changed_.notify_all();
    return MA_SUCCESS;
}

} // namespace lx4test
