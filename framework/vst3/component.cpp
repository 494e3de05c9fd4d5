#include "component.hpp"

#include "module.hpp"

#include <cmath>
#include <cstring>
#include <utility>

namespace DISTRHO {

using namespace vst3;

namespace {

// The buses come from the audio ports: no port here is a control-voltage or
// sidechain port or in a group, so each direction has one main bus holding
// all of its ports.
constexpr int32 kChannelsPerBus = 2;
constexpr uint32_t kDefaultBufferSize = 1024;

bool isAudioBus(MediaType type, BusDirection dir, int32 index) noexcept
{
    return type == kAudio && (dir == kInput || dir == kOutput) && index == 0;
}

bool allZero(const float* samples, uint32_t frames) noexcept
{
    for (uint32_t i = 0; i < frames; ++i)
        if (samples[i] != 0.0f)
            return false;
    return true;
}

// Bit c is set when the host's output channel c holds nothing but zeros after
// the block, so the host may skip work on it. A channel without a buffer
// receives nothing and counts as silent. Host channels beyond the plug-in's
// outputs were never written, so nothing is claimed about them.
uint64 outputSilenceFlags(const AudioBusBuffers& bus, uint32_t frames) noexcept
{
    const int32 written = bus.numChannels < static_cast<int32>(PluginExporter::kNumOutputs)
        ? bus.numChannels
        : static_cast<int32>(PluginExporter::kNumOutputs);
    uint64 flags = 0;
    for (int32 c = 0; c < written; ++c) {
        const float* samples = bus.channelBuffers32 != nullptr ? bus.channelBuffers32[c] : nullptr;
        if (samples == nullptr || allZero(samples, frames))
            flags |= uint64(1) << c;
    }
    return flags;
}

} // namespace

Component::Component(PluginCreator create) : create_(std::move(create)), controller_(*this) {}

Component::~Component() = default;

FUnknown* Component::partFor(const void* iid) noexcept
{
    if (uidEquals(iid, iid::IEditController))
        return static_cast<IEditController*>(&controller_);
    return nullptr;
}

tresult Component::initialize(FUnknown*) noexcept
{
    if (plugin_)
        return refuse(kResultFalse, "component initialize", "already initialized");

    InstanceOptions options;
    options.sampleRate = sampleRate_;
    options.bufferSize = maxBlockSize_ != 0 ? maxBlockSize_ : kDefaultBufferSize;
    options.bundlePath = bundlePath();
    try {
        plugin_.reset(new PluginExporter(options, create_));
        states_.clear();
        for (uint32_t i = 0; i < plugin_->getStateCount(); ++i) {
            const State& state = plugin_->getStateInfo(i);
            states_[state.key] = state.defaultValue;
        }
    } catch (const std::bad_alloc&) {
        plugin_.reset();
        return refuse(kOutOfMemory, "component initialize", "out of memory");
    } catch (const std::exception& e) {
        plugin_.reset();
        d_stderr2("component initialize: the plug-in could not be created: %s", e.what());
        return kInternalError;
    } catch (...) {
        plugin_.reset();
        return refuse(kInternalError, "component initialize", "the plug-in could not be created");
    }
    return kResultOk;
}

tresult Component::terminate() noexcept
{
    // The instance goes without a deactivate call, whatever its state.
    plugin_.reset();
    states_.clear();
    return kResultOk;
}

tresult Component::getControllerClassId(TUID classId) noexcept
{
    if (classId == nullptr)
        return refuse(kInvalidArgument, "getControllerClassId", "null class identifier");
    std::memcpy(classId, classIdBytes(dpf_tuid_controller), sizeof(TUID));
    return kResultOk;
}

tresult Component::setIoMode(IoMode) noexcept
{
    return kNotImplemented;
}

int32 Component::getBusCount(MediaType type, BusDirection dir) noexcept
{
    if (type == kAudio && (dir == kInput || dir == kOutput))
        return 1;
    return 0;
}

tresult Component::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) noexcept
{
    if (!isAudioBus(type, dir, index))
        return refuse(kInvalidArgument, "getBusInfo", "no such bus");
    std::memset(&bus, 0, sizeof(bus));
    bus.mediaType = kAudio;
    bus.direction = dir;
    bus.channelCount = kChannelsPerBus;
    copyString(bus.name, dir == kInput ? "Audio Input" : "Audio Output", 128);
    bus.busType = kMain;
    bus.flags = kDefaultActive;
    return kResultOk;
}

tresult Component::getRoutingInfo(RoutingInfo&, RoutingInfo&) noexcept
{
    return kNotImplemented;
}

tresult Component::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) noexcept
{
    if (!isAudioBus(type, dir, index))
        return refuse(kInvalidArgument, "activateBus", "no such bus");
    (dir == kInput ? inputBusEnabled_ : outputBusEnabled_).store(state != 0);
    return kResultOk;
}

tresult Component::changeActivation(const char* call, bool active) noexcept
{
    if (!plugin_)
        return refuse(kNotInitialized, call, "the component is not initialized");
    if (active)
        plugin_->activate();
    else
        plugin_->deactivate();
    return kResultOk;
}

tresult Component::setActive(TBool state) noexcept
{
    return changeActivation("setActive", state != 0);
}

tresult Component::setState(IBStream* stream) noexcept
{
    if (!plugin_)
        return refuse(kNotInitialized, "component setState", "the component is not initialized");
    if (stream == nullptr)
        return refuse(kInvalidArgument, "component setState", "null stream");
    // Decided once: an editor that connects while the chunk is read learns
    // the values from its own "init".
    Controller* const editorLink = controller_.editorConnected() ? &controller_ : nullptr;
    return readStateChunk(
        stream,
        [this](const String& key) { return states_.count(key) != 0; },
        [this, editorLink](const String& key, const String& value) {
            states_[key] = value;
            plugin_->setStateValue(key, value);
            if (editorLink != nullptr)
                editorLink->sendStateToEditor(key, value);
        });
}

tresult Component::applyStateFromEditor(const char* key, const char* value) noexcept
{
    if (!plugin_)
        return refuse(kNotInitialized, "state from the editor", "the component is not initialized");
    try {
        const auto found = states_.find(String(key));
        if (found == states_.end())
            return refuse(kInvalidArgument, "state from the editor", "not a declared state");
        found->second = value;
        plugin_->setStateValue(key, value);
    } catch (...) {
        return refuse(kOutOfMemory, "state from the editor", "out of memory");
    }
    return kResultOk;
}

tresult Component::getState(IBStream* stream) noexcept
{
    if (!plugin_)
        return refuse(kNotInitialized, "component getState", "the component is not initialized");
    if (stream == nullptr)
        return refuse(kInvalidArgument, "component getState", "null stream");
    try {
        // Always the plug-in's current values, never what was cached.
        for (auto& entry : states_)
            entry.second = plugin_->getStateValue(entry.first);
    } catch (...) {
        return refuse(kOutOfMemory, "component getState", "out of memory");
    }
    return writeStateChunk(stream, states_);
}

tresult Component::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                      SpeakerArrangement* outputs, int32 numOuts) noexcept
{
    if ((numIns > 0 && inputs == nullptr) || (numOuts > 0 && outputs == nullptr))
        return refuse(kInvalidArgument, "setBusArrangements", "null arrangement array");
    if (numIns != 1 || numOuts != 1)
        return refuse(kInternalError, "setBusArrangements", "one arrangement per bus expected: 1 input, 1 output");
    // Only stereo on both buses; anything else leaves the buses as they are.
    // Hosts try layout after layout to learn what a plug-in takes, so such a
    // refusal is ordinary negotiation and is reported once per instance.
    if (inputs[0] != kStereo || outputs[0] != kStereo)
        return refuseOnce(arrangementRefusalReported_, 1, kInternalError, "setBusArrangements",
                          "only stereo input and output are supported");
    return kResultOk;
}

tresult Component::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) noexcept
{
    if (!isAudioBus(kAudio, dir, index))
        return refuse(kInvalidArgument, "getBusArrangement", "no such bus");
    arr = kStereo;
    return kResultOk;
}

tresult Component::canProcessSampleSize(int32 symbolicSampleSize) noexcept
{
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 Component::getLatencySamples() noexcept
{
    return plugin_ ? plugin_->getLatency() : 0;
}

tresult Component::setupProcessing(ProcessSetup& setup) noexcept
{
    if (setup.symbolicSampleSize != kSample32)
        return refuse(kInvalidArgument, "setupProcessing", "only 32-bit samples are supported");
    if (!(setup.sampleRate > 0.0) || !std::isfinite(setup.sampleRate))
        return refuse(kInvalidArgument, "setupProcessing", "the sample rate must be positive and finite");
    if (setup.maxSamplesPerBlock <= 0)
        return refuse(kInvalidArgument, "setupProcessing", "the maximum block size must be positive");

    const uint32_t blockSize = static_cast<uint32_t>(setup.maxSamplesPerBlock);
    const bool wasActive = plugin_ && plugin_->isActive();
    if (wasActive)
        plugin_->deactivate();
    try {
        scratchInput_.assign(blockSize, 0.0f);
        scratchOutput_.assign(blockSize, 0.0f);
    } catch (const std::bad_alloc&) {
        scratchInput_.clear();
        scratchOutput_.clear();
        maxBlockSize_ = 0;
        return refuse(kOutOfMemory, "setupProcessing", "out of memory for the block buffers");
    }
    sampleRate_ = setup.sampleRate;
    maxBlockSize_ = blockSize;
    if (plugin_) {
        plugin_->setSampleRate(sampleRate_);
        plugin_->setBufferSize(maxBlockSize_);
        if (wasActive)
            plugin_->activate();
    }
    return kResultOk;
}

tresult Component::setProcessing(TBool state) noexcept
{
    return changeActivation("setProcessing", state != 0);
}

tresult Component::process(ProcessData& data) noexcept
{
    enum : uint32 { kUninitialized = 1, kSampleSize = 2, kNegative = 4, kNoSetup = 8, kTooLarge = 16 };
    std::atomic<uint32>& reported = processMisuseReported_;
    if (!plugin_)
        return refuseOnce(reported, kUninitialized, kNotInitialized, "process", "the component is not initialized");
    if (data.symbolicSampleSize != kSample32)
        return refuseOnce(reported, kSampleSize, kInvalidArgument, "process", "only 32-bit samples are supported");
    if (data.numSamples < 0)
        return refuseOnce(reported, kNegative, kInvalidArgument, "process", "negative block size");
    const uint32_t frames = static_cast<uint32_t>(data.numSamples);
    if (frames > 0 && maxBlockSize_ == 0)
        return refuseOnce(reported, kNoSetup, kNotInitialized, "process", "called before setupProcessing");
    if (frames > maxBlockSize_)
        return refuseOnce(reported, kTooLarge, kInvalidArgument, "process", "block larger than the maximum block size of setupProcessing");

    plugin_->activate();
    if (frames == 0)
        return kResultOk;

    // Ports without a host channel, or on a disabled bus, read silence from
    // and write into scratch buffers the host never sees.
    std::memset(scratchInput_.data(), 0, sizeof(float) * frames);
    std::memset(scratchOutput_.data(), 0, sizeof(float) * frames);

    const float* inputs[PluginExporter::kNumInputs];
    float* outputs[PluginExporter::kNumOutputs];
    const AudioBusBuffers* inBus = (data.numInputs > 0 && inputBusEnabled_.load(std::memory_order_relaxed)) ? data.inputs : nullptr;
    AudioBusBuffers* outBus = (data.numOutputs > 0 && outputBusEnabled_.load(std::memory_order_relaxed)) ? data.outputs : nullptr;

    for (uint32_t c = 0; c < PluginExporter::kNumInputs; ++c) {
        const float* host = nullptr;
        if (inBus != nullptr && inBus->numChannels > static_cast<int32>(c) && inBus->channelBuffers32 != nullptr)
            host = inBus->channelBuffers32[c];
        inputs[c] = host != nullptr ? host : scratchInput_.data();
    }
    for (uint32_t c = 0; c < PluginExporter::kNumOutputs; ++c) {
        float* host = nullptr;
        if (outBus != nullptr && outBus->numChannels > static_cast<int32>(c) && outBus->channelBuffers32 != nullptr)
            host = outBus->channelBuffers32[c];
        outputs[c] = host != nullptr ? host : scratchOutput_.data();
    }

    plugin_->run(inputs, outputs, frames);

    if (outBus != nullptr)
        outBus->silenceFlags = outputSilenceFlags(*outBus, frames);
    return kResultOk;
}

uint32 Component::getTailSamples() noexcept
{
    return 0;
}

uint32 Component::getProcessContextRequirements() noexcept
{
    return 0;
}

} // namespace DISTRHO
