/*
 * Answers the host's calls for one plug-in instance: arguments are checked first, the work then
 * goes to the lifecycle object, and its outcome comes back as a VST3 result code. The instance
 * exists from a successful initialize until terminate, and calls that need it are refused outside
 * that span. setupProcessing has to come before the first non-empty process block, because it sets
 * the largest block that process accepts. State pairs read from the host's stream go to the
 * plug-in and, if an editor is connected, on to that editor. The bus switches and the report bits
 * are atomics, so process can use them without a lock.
 */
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
// Passed to create because the host's own block size is known only later, when it calls
// setupProcessing.
constexpr uint32_t kDefaultBufferSize = 1024;

// Index 0 is the one valid bus in each direction. Event buses, unknown directions and negative
// indexes all give false, so callers may treat a direction that is not kInput as kOutput after
// this test.
bool isAudioBus(MediaType type, BusDirection dir, int32 index) noexcept
{
    return type == kAudio && (dir == kInput || dir == kOutput) && index == 0;
}

// A read or write of the state as the host's call answers it: a failed
// stream call gives its result.
tresult answerFor(const StateResult& result) noexcept
{
    switch (result.outcome) {
    case StateOutcome::Done:
        return kResultOk;
    case StateOutcome::StreamFailed:
        return result.failure.code;
    case StateOutcome::OutOfMemory:
        return kOutOfMemory;
    default:
        return kInternalError;
    }
}

// The state through the host's IBStream; a read that moves nothing ends it.
tresult readStateChunk(IBStream* stream, PluginLifecycle& lifecycle,
                       const StateTextParser::ApplyPair& apply) noexcept
{
    return answerFor(readStateText(
        [stream](uint8_t* buffer, size_t capacity) {
            // Starting at 0 means that a stream which succeeds without setting the count is taken
            // to have moved nothing, which ends the read.
            int32 got = 0;
            const tresult answer = stream->read(buffer, static_cast<int32>(capacity), &got);
            // The stream's own code travels inside the piece, so answerFor can hand the same code
            // back to the host.
            if (answer != kResultOk)
                return StreamPiece::failedWith(answer);
            return StreamPiece::bytes(got);
        },
        [&lifecycle](const String& key) { return lifecycle.isDeclaredState(key); }, apply, "setState"));
}

tresult writeStateChunk(IBStream* stream, const StateMap& states) noexcept
{
    return answerFor(writeStateText(
        [stream](const uint8_t* data, size_t size) {
            int32 written = 0;
            // The interface takes a non-const buffer even for writing, hence the const_cast. The
            // count goes back to writeStateText, which learns from it how much the stream took.
            const tresult answer =
                stream->write(const_cast<uint8_t*>(data), static_cast<int32>(size), &written);
            if (answer != kResultOk)
                return StreamPiece::failedWith(answer);
            return StreamPiece::bytes(written);
        },
        states, "getState"));
}

} // namespace

// Members are built in declaration order and destroyed in reverse, so the lifecycle exists before
// the controller and outlasts it.
Component::Component(PluginCreator create) : lifecycle_(std::move(create)), controller_(*this) {}

Component::~Component() = default;

// Takes no reference itself. The cast selects the IEditController base, since the controller also
// implements IConnectionPoint and the host must get the pointer of the interface it asked for.
FUnknown* Component::partFor(const void* iid) noexcept
{
    if (uidEquals(iid, iid::IEditController))
        return static_cast<IEditController*>(&controller_);
    return nullptr;
}

tresult Component::initialize(FUnknown*) noexcept
{
    // A second initialize without a terminate between them leaves the running instance in place.
    if (lifecycle_.plugin() != nullptr)
        return refuse(kResultFalse, "component initialize", "already initialized");
    switch (lifecycle_.create(kDefaultBufferSize, bundlePath(), "component initialize")) {
    case PluginLifecycle::Creation::Created:
        return kResultOk;
    case PluginLifecycle::Creation::OutOfMemory:
        return kOutOfMemory;
    default:
        return kInternalError;
    }
}

tresult Component::terminate() noexcept
{
    // The instance goes without a deactivate call, whatever its state.
    lifecycle_.destroy();
    return kResultOk;
}

tresult Component::getControllerClassId(TUID classId) noexcept
{
    if (classId == nullptr)
        return refuse(kInvalidArgument, "getControllerClassId", "null class identifier");
    // An array parameter is really a pointer, so the size has to come from the type:
    // sizeof(classId) would copy only a pointer's worth of bytes.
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
    // Clears the whole structure first, so no earlier content of the host's memory remains behind
    // the short name.
    std::memset(&bus, 0, sizeof(bus));
    bus.mediaType = kAudio;
    bus.direction = dir;
    bus.channelCount = kChannelsPerBus;
    // 128 is the capacity of the name field in characters, not in bytes.
    copyString(bus.name, dir == kInput ? "Audio Input" : "Audio Output", 128);
    bus.busType = kMain;
    // Matches the two bus switches, which start as true: a host that never calls activateBus still
    // gets its audio processed.
    bus.flags = kDefaultActive;
    return kResultOk;
}

tresult Component::getRoutingInfo(RoutingInfo&, RoutingInfo&) noexcept
{
    return kNotImplemented;
}

// Only sets a switch, which process reads at its next block. The plug-in is not told, and keeps
// running on scratch buffers for a disabled bus.
tresult Component::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) noexcept
{
    if (!isAudioBus(type, dir, index))
        return refuse(kInvalidArgument, "activateBus", "no such bus");
    (dir == kInput ? inputBusEnabled_ : outputBusEnabled_).store(state != 0);
    return kResultOk;
}

// Shared by setActive and setProcessing, which therefore have the same effect:
// setProcessing(false) deactivates the plug-in even while the host still counts it as active, and
// the next process call activates it again. The call argument is only the name used in the report.
tresult Component::changeActivation(const char* call, bool active) noexcept
{
    if (lifecycle_.plugin() == nullptr)
        return refuse(kNotInitialized, call, "the component is not initialized");
    if (active)
        lifecycle_.activate();
    else
        lifecycle_.deactivate();
    return kResultOk;
}

tresult Component::setActive(TBool state) noexcept
{
    return changeActivation("setActive", state != 0);
}

tresult Component::setState(IBStream* stream) noexcept
{
    if (lifecycle_.plugin() == nullptr)
        return refuse(kNotInitialized, "component setState", "the component is not initialized");
    if (stream == nullptr)
        return refuse(kInvalidArgument, "component setState", "null stream");
    // Decided once: an editor that connects while the chunk is read learns
    // the values from its own "init".
    Controller* const editorLink = controller_.editorConnected() ? &controller_ : nullptr;
    // Each pair reaches the plug-in before the editor hears of it.
    return readStateChunk(stream, lifecycle_, [this, editorLink](const String& key, const String& value) {
        lifecycle_.applyState(key, value);
        if (editorLink != nullptr)
            editorLink->sendStateToEditor(key, value);
    });
}

tresult Component::applyStateFromEditor(const char* key, const char* value) noexcept
{
    if (lifecycle_.plugin() == nullptr)
        return refuse(kNotInitialized, "state from the editor", "the component is not initialized");
    // Building the strings can throw, and an exception leaving a noexcept method would end the
    // process. Nothing is echoed to the editor, which already has the value it sent.
    try {
        if (!lifecycle_.applyState(String(key), String(value)))
            return refuse(kInvalidArgument, "state from the editor", "not a declared state");
    } catch (...) {
        return refuse(kOutOfMemory, "state from the editor", "out of memory");
    }
    return kResultOk;
}

tresult Component::getState(IBStream* stream) noexcept
{
    if (lifecycle_.plugin() == nullptr)
        return refuse(kNotInitialized, "component getState", "the component is not initialized");
    if (stream == nullptr)
        return refuse(kInvalidArgument, "component getState", "null stream");
    // The plug-in may have changed its values since they were stored, so the map is brought up to
    // date before writing. A failure here comes before the first write and leaves the stream
    // untouched.
    try {
        lifecycle_.refreshStates();
    } catch (...) {
        return refuse(kOutOfMemory, "component getState", "out of memory");
    }
    return writeStateChunk(stream, lifecycle_.states());
}

tresult Component::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                      SpeakerArrangement* outputs, int32 numOuts) noexcept
{
    // A null array passes only with a count of zero, which the next test then refuses. With numIns
    // = 1 and null inputs the call ends here. Together the two tests make reading element 0 of
    // both arrays valid.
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
    // Constant, because setBusArrangements accepts nothing but stereo.
    arr = kStereo;
    return kResultOk;
}

tresult Component::canProcessSampleSize(int32 symbolicSampleSize) noexcept
{
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 Component::getLatencySamples() noexcept
{
    // Before initialize there is no plug-in to ask, so the latency is 0.
    return plugin() != nullptr ? plugin()->getLatency() : 0;
}

tresult Component::setupProcessing(ProcessSetup& setup) noexcept
{
    if (setup.symbolicSampleSize != kSample32)
        return refuse(kInvalidArgument, "setupProcessing", "only 32-bit samples are supported");
    // Written as a negation so that NaN is caught too: every comparison with NaN is false.
    // Positive infinity passes the first half and is stopped by isfinite.
    if (!(setup.sampleRate > 0.0) || !std::isfinite(setup.sampleRate))
        return refuse(kInvalidArgument, "setupProcessing", "the sample rate must be positive and finite");
    // Has to come before the cast below, which would turn -1 into 4294967295.
    if (setup.maxSamplesPerBlock <= 0)
        return refuse(kInvalidArgument, "setupProcessing", "the maximum block size must be positive");

    if (!lifecycle_.setUp(setup.sampleRate, static_cast<uint32_t>(setup.maxSamplesPerBlock), "setupProcessing"))
        return kOutOfMemory;
    return kResultOk;
}

tresult Component::setProcessing(TBool state) noexcept
{
    return changeActivation("setProcessing", state != 0);
}

tresult Component::process(ProcessData& data) noexcept
{
    // Each kind of misuse has its own bit, so reporting one does not hide another: a negative
    // block and then an oversized one leave 4 + 16 = 20.
    enum : uint32 { kUninitialized = 1, kSampleSize = 2, kNegative = 4, kNoSetup = 8, kTooLarge = 16 };
    std::atomic<uint32>& reported = processMisuseReported_;
    if (lifecycle_.plugin() == nullptr)
        return refuseOnce(reported, kUninitialized, kNotInitialized, "process", "the component is not initialized");
    if (data.symbolicSampleSize != kSample32)
        return refuseOnce(reported, kSampleSize, kInvalidArgument, "process", "only 32-bit samples are supported");
    if (data.numSamples < 0)
        return refuseOnce(reported, kNegative, kInvalidArgument, "process", "negative block size");
    const uint32_t frames = static_cast<uint32_t>(data.numSamples);
    // A maximum of 0 stands for no set-up yet. An empty block gets past this test and the next,
    // since 0 is not larger than 0. After a set-up with 512, a block of 512 runs and one of 513 is
    // refused.
    if (frames > 0 && lifecycle_.maxBlockSize() == 0)
        return refuseOnce(reported, kNoSetup, kNotInitialized, "process", "called before setupProcessing");
    if (frames > lifecycle_.maxBlockSize())
        return refuseOnce(reported, kTooLarge, kInvalidArgument, "process", "block larger than the maximum block size of setupProcessing");

    // Covers hosts that process without calling setActive or setProcessing first. It stands before
    // the early return, so an empty block activates the plug-in as well.
    lifecycle_.activate();
    if (frames == 0)
        return kResultOk;

    // Ports without a host channel, or on a disabled bus, read silence from
    // and write into scratch buffers the host never sees.
    const AudioBusBuffers* inBus = (data.numInputs > 0 && inputBusEnabled_.load(std::memory_order_relaxed)) ? data.inputs : nullptr;
    // Relaxed order is enough, as the switch guards no other data. Only the first bus of the
    // host's array is used.
    AudioBusBuffers* outBus = (data.numOutputs > 0 && outputBusEnabled_.load(std::memory_order_relaxed)) ? data.outputs : nullptr;
    lifecycle_.run(inBus != nullptr ? inBus->channelBuffers32 : nullptr, inBus != nullptr ? inBus->numChannels : 0,
                   outBus != nullptr ? outBus->channelBuffers32 : nullptr, outBus != nullptr ? outBus->numChannels : 0,
                   frames);

    // Has to follow the run, because the flags are worked out from the finished samples. In VST3
    // each bit is one channel, so two silent channels give 3. A disabled bus keeps the flags the
    // host put there.
    if (outBus != nullptr)
        outBus->silenceFlags = silentOutputChannels(outBus->channelBuffers32, outBus->numChannels, frames);
    return kResultOk;
}

uint32 Component::getTailSamples() noexcept
{
    return 0;
}

uint32 Component::getProcessContextRequirements() noexcept
{
    // No context field is requested, in line with process, which never reads the context.
    return 0;
}

} // namespace DISTRHO
