// A small VST3 module that tells how a host drives it, to test lx4_host and
// lx4-host against. It reports each call, checks the order of the calls and
// misbehaves on request (its reports and switches: fake_reports.hpp).
//
// LX4_FAKE_PLUGIN (read at ModuleEntry) holds comma-separated switches:
//   fail=CALL      that call answers kInvalidArgument; CALL is one of
//                  createInstance, initialize, setupProcessing, setActive,
//                  setProcessing, process, setState, getState, connect, terminate,
//                  controllerInitialize, controllerTerminate
//   single-object  the component answers IEditController itself
//   no-controller  getControllerClassId answers kNotImplemented
//   nan            process puts a NaN into the first left sample
//   tone           process outputs silence for the first 0.25 s, then a sine
//                  of 1000 Hz, amplitude 0.5, on the left and one of 250 Hz,
//                  amplitude 0.25, on the right (instead of 0.5 and -0.25)
//   stall          the process call that starts at 0.1 s takes 60 ms more,
//                  so that the host falls behind real time once
//   entry-false    ModuleEntry answers false
//   no-factory     GetPluginFactory answers null
#include "fake_reports.hpp"
#include "vst3/interfaces.hpp"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

// Serves a VST3 host from three exported functions: ModuleEntry loads the switches,
// GetPluginFactory hands out one static factory, and ModuleExit reports what is still referenced.
// The factory creates a component or a controller. Both leave the host context, the peer and the
// order of initialize and terminate to a HostLinks member, while the component itself tracks
// setup, activation and processing. A call out of order adds a "violation: ..." report but does
// not change the call's result, so a test has to read the reports as well.
#define LX4_FAKE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace vst3;

namespace {

using lx4fake::report;
using lx4fake::switchedOn;

// Components and controllers alive, without the factory. ModuleExit reports the number, so live=0
// there means the host released all it created.
std::atomic<int> gLiveObjects{0};

// The result of a call that a fail switch can name. Names match whole: under "fail=process",
// answer("process") gives kInvalidArgument while answer("setProcessing") still gives kResultOk.
tresult answer(const char* call)
{
    return switchedOn(std::string("fail=") + call) ? kInvalidArgument : kResultOk;
}

constexpr Uid kComponentClass = makeUid(0x11111111, 0x22222222, 0x33333333, 0x44444444);
constexpr Uid kControllerClass = makeUid(0x55555555, 0x66666666, 0x77777777, 0x88888888);
constexpr ParamID kGainParameter = 7;

// The host context's name, or why there is none.
std::string hostName(FUnknown* context)
{
    if (context == nullptr)
        return "null";
    void* found = nullptr;
    if (context->queryInterface(uidChars(iid::IHostApplication), &found) != kResultOk || found == nullptr)
        return "no-IHostApplication";
    auto* host = static_cast<IHostApplication*>(found);
    String128 name{};
    host->getName(name);
    host->release();
    std::string text;
    // Stops at the terminator or after 128 units, so an unterminated name cannot run past the
    // array. Each unit keeps only its low byte, which is enough for ASCII names.
    for (int i = 0; i < 128 && name[i] != 0; ++i)
        text += static_cast<char>(name[i]);
    return text;
}

// Reference count for an object that deletes itself. Object names itself as the template argument,
// so releaseReference can cast down and run the whole destructor without a virtual one.
template <class Object>
class RefCounted {
protected:
    RefCounted() { ++gLiveObjects; }
    ~RefCounted() { --gLiveObjects; }

    uint32 addReference() { return ++references_; }
    uint32 releaseReference()
    {
        // The result of the decrement is kept in a local: another thread may change the count
        // right after, and the member is gone once the object is deleted.
        const uint32 remaining = --references_;
        if (remaining == 0)
            delete static_cast<Object*>(this);
        return remaining;
    }

private:
    std::atomic<uint32> references_{1};
};

// The edit-controller calls both fake objects answer the same way: one gain
// parameter, no view, handler and values accepted.
class ParameterAnswers : public IEditController {
public:
    int32 getParameterCount() override { return 1; }
    tresult getParameterInfo(int32 index, ParameterInfo& info) override
    {
        if (index != 0)
            return kInvalidArgument;
        info = ParameterInfo{};
        info.id = kGainParameter;
        copyString(info.title, "Gain", 128);
        copyString(info.shortTitle, "Gain", 128);
        copyString(info.units, "dB", 128);
        info.defaultNormalizedValue = 0.5;
        info.flags = 1; // automatable
        return kResultOk;
    }
    tresult getParamStringByValue(ParamID, ParamValue, String128) override { return kNotImplemented; }
    tresult getParamValueByString(ParamID, char16*, ParamValue&) override { return kNotImplemented; }
    // Normalized and plain values are the same number here, so 0.5 stays 0.5 both ways although
    // the unit reads dB.
    ParamValue normalizedParamToPlain(ParamID, ParamValue value) override { return value; }
    ParamValue plainParamToNormalized(ParamID, ParamValue value) override { return value; }
    // Stays 0.5 after any setParamNormalized, which accepts a value but stores nothing.
    ParamValue getParamNormalized(ParamID) override { return 0.5; }
    tresult setParamNormalized(ParamID, ParamValue) override { return kResultOk; }
    tresult setComponentHandler(IComponentHandler*) override { return kResultOk; }
    IPlugView* createView(FIDString) override { return nullptr; }
};

// What the component and the controller keep of the host and check alike:
// the context from initialize, the peer from connect, and the order of those
// calls, each reported under the object's role ("component", "controller").
class HostLinks {
public:
    // The call names are what answer() looks up, so "fail=initialize" hits the component and
    // "fail=controllerInitialize" the controller through the same code. They are kept as plain
    // pointers and must outlive the object; both users pass literals.
    HostLinks(const char* role, const char* initializeCall, const char* terminateCall)
        : role_(role), initializeCall_(initializeCall), terminateCall_(terminateCall)
    {
    }
    // Like a smart-pointer member: a context kept after a failed initialize
    // is dropped here.
    ~HostLinks()
    {
        if (context_ != nullptr)
            context_->release();
    }

    tresult initialize(FUnknown* context)
    {
        report(role_ + ".initialize host=" + hostName(context));
        if (initialized_)
            report("violation: " + role_ + " initialized twice");
        // Set before the answer is known, so a terminate after a refused initialize is no
        // violation, but a second initialize is.
        initialized_ = true;
        context_ = context;
        // The context is kept past this call and needs a reference of its own, given back by
        // terminate or the destructor.
        if (context_ != nullptr)
            context_->addRef();
        return answer(initializeCall_);
    }
    // `busy` names what the object still was when terminated, if anything.
    tresult terminate(const char* busy)
    {
        report(role_ + ".terminate");
        if (!initialized_)
            report("violation: " + role_ + " terminated without initialize");
        if (busy != nullptr)
            report("violation: " + role_ + " terminated while " + busy);
        // Cleared even when the answer below is a failure, so a second terminate counts as one
        // without initialize.
        initialized_ = false;
        if (context_ != nullptr)
            context_->release();
        context_ = nullptr;
        return answer(terminateCall_);
    }

    tresult connect(IConnectionPoint* other)
    {
        report(role_ + ".connect");
        // Held without a reference, because it is only compared and never called. It is stored
        // even when the answer is a failure; "fail=connect" applies to both roles.
        peer_ = other;
        return answer("connect");
    }
    tresult disconnect(IConnectionPoint* other)
    {
        report(role_ + ".disconnect");
        // Only the pointer from the latest connect passes. After a disconnect the peer is null, so
        // disconnecting the same object twice is reported too.
        if (other != peer_)
            report("violation: " + role_ + " disconnected from a stranger");
        peer_ = nullptr;
        return kResultOk;
    }
    bool connected() const { return peer_ != nullptr; }

private:
    std::string role_;
    const char* initializeCall_;
    const char* terminateCall_;
    bool initialized_ = false;
    FUnknown* context_ = nullptr;
    IConnectionPoint* peer_ = nullptr;
};

class FakeController final : public ParameterAnswers, public IConnectionPoint, RefCounted<FakeController> {
public:
    // Each interface is a base with its own address inside the object, and a void pointer carries
    // no type, so the cast must name exactly the interface asked for. FUnknown goes through
    // IEditController because two bases lead to it.
    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (uidEquals(iid, iid::FUnknown) || uidEquals(iid, iid::IPluginBase) || uidEquals(iid, iid::IEditController))
            *obj = static_cast<IEditController*>(this);
        else if (uidEquals(iid, iid::IConnectionPoint))
            *obj = static_cast<IConnectionPoint*>(this);
        else {
            *obj = nullptr;
            return kNoInterface;
        }
        addRef();
        return kResultOk;
    }
    uint32 addRef() override { return addReference(); }
    uint32 release() override { return releaseReference(); }

    tresult initialize(FUnknown* context) override { return links_.initialize(context); }
    tresult terminate() override { return links_.terminate(links_.connected() ? "connected" : nullptr); }

    tresult setComponentState(IBStream* state) override
    {
        char bytes[64];
        int32 read = 0;
        // The buffer caps the reported count at 64. A stream rewound after the component's
        // getState gives bytes=8, and one left at its end gives bytes=0.
        state->read(bytes, sizeof(bytes), &read);
        report("controller.setComponentState bytes=" + std::to_string(read));
        return kResultOk;
    }
    tresult setState(IBStream*) override { return kResultOk; }
    tresult getState(IBStream*) override { return kResultOk; }

    tresult connect(IConnectionPoint* other) override { return links_.connect(other); }
    tresult disconnect(IConnectionPoint* other) override { return links_.disconnect(other); }
    tresult notify(IMessage*) override { return kResultOk; }

private:
    // releaseReference casts down through a private base and runs the private destructor; both
    // need this friendship. Other code cannot delete the object past its count.
    friend class RefCounted<FakeController>;
    ~FakeController() = default;

    HostLinks links_{"controller", "controllerInitialize", "controllerTerminate"};
};

// The effect: component and processor in one object. IPluginBase is inherited twice, through
// IComponent and ParameterAnswers, and one initialize, terminate, setState and getState serve both
// paths. With "single-object" these calls are therefore reported as the component's even when they
// come through IEditController.
class FakeComponent final : public IComponent,
                            public IAudioProcessor,
                            public IProcessContextRequirements,
                            public IConnectionPoint,
                            public ParameterAnswers,
                            RefCounted<FakeComponent> {
public:
    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (uidEquals(iid, iid::FUnknown) || uidEquals(iid, iid::IPluginBase) || uidEquals(iid, iid::IComponent))
            *obj = static_cast<IComponent*>(this);
        else if (uidEquals(iid, iid::IAudioProcessor))
            *obj = static_cast<IAudioProcessor*>(this);
        else if (uidEquals(iid, iid::IProcessContextRequirements))
            *obj = static_cast<IProcessContextRequirements*>(this);
        else if (uidEquals(iid, iid::IConnectionPoint))
            *obj = static_cast<IConnectionPoint*>(this);
        else if (uidEquals(iid, iid::IEditController) && switchedOn("single-object"))
            *obj = static_cast<IEditController*>(this);
        else {
            *obj = nullptr;
            return kNoInterface;
        }
        addRef();
        return kResultOk;
    }
    uint32 addRef() override { return addReference(); }
    uint32 release() override { return releaseReference(); }

    // --- IPluginBase
    tresult initialize(FUnknown* context) override { return links_.initialize(context); }
    tresult terminate() override { return links_.terminate(active_ ? "active" : nullptr); }

    // --- IComponent
    tresult getControllerClassId(TUID classId) override
    {
        if (switchedOn("no-controller"))
            return kNotImplemented;
        std::memcpy(classId, kControllerClass.bytes, sizeof(TUID));
        return kResultOk;
    }
    tresult setIoMode(IoMode) override { return kNotImplemented; }
    // One audio bus in each direction and no event bus, so getBusInfo accepts index 0 only.
    int32 getBusCount(MediaType type, BusDirection) override { return type == kAudio ? 1 : 0; }
    tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override
    {
        if (type != kAudio || index != 0)
            return kInvalidArgument;
        bus = BusInfo{};
        bus.mediaType = kAudio;
        bus.direction = dir;
        bus.channelCount = 2;
        copyString(bus.name, dir == kInput ? "Fake In" : "Fake Out", 128);
        bus.busType = kMain;
        bus.flags = kDefaultActive;
        return kResultOk;
    }
    tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult activateBus(MediaType, BusDirection, int32, TBool) override { return kResultOk; }
    tresult setActive(TBool state) override
    {
        report(std::string("component.setActive ") + (state ? "1" : "0"));
        if (state && !hasSetup_)
            report("violation: activated before setupProcessing");
        if (!state && processing_)
            report("violation: deactivated while processing");
        // Only switching on can be made to fail. A refused activation leaves active_ as it was, so
        // a host that still goes on to setProcessing 1 is reported there.
        const tresult result = state ? answer("setActive") : kResultOk;
        if (result == kResultOk)
            active_ = state != 0;
        return result;
    }
    // Reports what it was handed as text, so tests can see which chunk arrived.
    tresult setState(IBStream* state) override
    {
        char bytes[64];
        int32 read = 0;
        state->read(bytes, sizeof(bytes), &read);
        // Reports are passed on as C strings and end at the first NUL, so the eight bytes from
        // getState show as "component.setState FAKE". A negative count is taken as nothing read.
        report("component.setState " + std::string(bytes, static_cast<std::size_t>(read > 0 ? read : 0)));
        return answer("setState");
    }
    tresult getState(IBStream* state) override
    {
        report("component.getState");
        char bytes[8] = {'F', 'A', 'K', 'E', 0, 0, 0, 1};
        int32 written = 0;
        state->write(bytes, sizeof(bytes), &written);
        return answer("getState");
    }

    // --- IAudioProcessor
    tresult setBusArrangements(SpeakerArrangement*, int32, SpeakerArrangement*, int32) override { return kResultOk; }
    tresult getBusArrangement(BusDirection, int32 index, SpeakerArrangement& arrangement) override
    {
        if (index != 0)
            return kInvalidArgument;
        arrangement = kStereo;
        return kResultOk;
    }
    // process writes channelBuffers32 without looking at the sample size, so this is the only size
    // it can agree to.
    tresult canProcessSampleSize(int32 size) override { return size == kSample32 ? kResultTrue : kResultFalse; }
    // Only announced: process does not delay its output. The tail length is 5, so the two numbers
    // can be told apart.
    uint32 getLatencySamples() override { return 3; }
    tresult setupProcessing(ProcessSetup& setup) override
    {
        report("processor.setupProcessing rate=" + std::to_string(static_cast<long>(setup.sampleRate)) +
               " block=" + std::to_string(setup.maxSamplesPerBlock) + " mode=" + std::to_string(setup.processMode) +
               " size=" + std::to_string(setup.symbolicSampleSize));
        if (active_)
            report("violation: setupProcessing while active");
        maxBlock_ = setup.maxSamplesPerBlock;
        sampleRate_ = setup.sampleRate;
        const tresult result = answer("setupProcessing");
        // A refused setup also withdraws an earlier one, so activating after it is reported as a
        // violation.
        hasSetup_ = result == kResultOk;
        return result;
    }
    tresult setProcessing(TBool state) override
    {
        report(std::string("processor.setProcessing ") + (state ? "1" : "0"));
        if (state && !active_)
            report("violation: processing switched on while inactive");
        // As in setActive, switching off cannot be made to fail, and a refusal leaves the flag
        // unchanged.
        const tresult result = state ? answer("setProcessing") : kResultOk;
        if (result == kResultOk)
            processing_ = state != 0;
        return result;
    }
    tresult process(ProcessData& data) override
    {
        // Reported once per run of blocks with the same shape, to keep logs short.
        const std::string shape =
            "processor.process frames=" + std::to_string(data.numSamples) + " ins=" + std::to_string(data.numInputs) +
            " outs=" + std::to_string(data.numOutputs) +
            " channels=" + std::to_string(data.numInputs > 0 ? data.inputs[0].numChannels : -1) + "/" +
            std::to_string(data.numOutputs > 0 ? data.outputs[0].numChannels : -1) +
            " size=" + std::to_string(data.symbolicSampleSize) +
            " events=" + (data.inputEvents == nullptr ? "none" : "some") +
            " changes=" + (data.inputParameterChanges == nullptr ? "none" : "some") +
            " context=" + (data.processContext == nullptr ? "none" : "some");
        if (shape != lastShape_)
            report(shape);
        lastShape_ = shape;
        if (!processing_)
            report("violation: process while not processing");
        if (data.numSamples > maxBlock_)
            report("violation: block larger than set up");
        const tresult result = answer("process");
        // Without a stereo output nothing is written and framesProcessed_ stands still, yet the
        // result is kResultOk unless a switch made it fail. The bus count is tested first, so
        // outputs[0] is not read when there is none.
        if (result != kResultOk || data.numOutputs < 1 || data.outputs[0].numChannels < 2)
            return result;
        // Only the block that brings the count from below 0.1 s up to it or past it sleeps. At
        // 48000 Hz the mark is frame 4800: with blocks of 512 the tenth call goes from 4608 to
        // 5120 and stalls, and the next one already starts beyond the mark.
        if (switchedOn("stall") && framesProcessed_ < static_cast<uint64>(0.1 * sampleRate_) &&
            framesProcessed_ + static_cast<uint64>(data.numSamples) >= static_cast<uint64>(0.1 * sampleRate_))
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        const bool tone = switchedOn("tone");
        for (int32 i = 0; i < data.numSamples; ++i) {
            if (!tone) {
                data.outputs[0].channelBuffers32[0][i] = 0.5f;
                data.outputs[0].channelBuffers32[1][i] = -0.25f;
                continue;
            }
            // Time runs on across blocks, which keeps the sines continuous. At 48000 Hz frame
            // 12000 is t = 0.25, the first one sounding. By then 1000 Hz has gone through 250
            // whole cycles, so the left channel starts near zero and peaks at 0.5 in frame 12012.
            const double t = static_cast<double>(framesProcessed_ + static_cast<uint64>(i)) / sampleRate_;
            const bool sounding = t >= 0.25;
            const double twoPi = 6.283185307179586;
            data.outputs[0].channelBuffers32[0][i] = sounding ? static_cast<float>(0.5 * std::sin(twoPi * 1000.0 * t)) : 0.0f;
            data.outputs[0].channelBuffers32[1][i] = sounding ? static_cast<float>(0.25 * std::sin(twoPi * 250.0 * t)) : 0.0f;
        }
        // Advanced after the loop, which adds i to the old count. No call resets it, so "tone" and
        // "stall" go by all frames since the object was made, not since the last activation.
        framesProcessed_ += static_cast<uint64>(data.numSamples);
        // Comes after the loop, which would overwrite it, and happens in each block with samples;
        // a block of zero frames has no first sample.
        if (switchedOn("nan") && data.numSamples > 0)
            data.outputs[0].channelBuffers32[0][0] = std::numeric_limits<float>::quiet_NaN();
        return kResultOk;
    }
    uint32 getTailSamples() override { return 5; }

    // --- IProcessContextRequirements
    uint32 getProcessContextRequirements() override { return (1u << 6) | (1u << 10); }

    // --- IConnectionPoint
    tresult connect(IConnectionPoint* other) override { return links_.connect(other); }
    tresult disconnect(IConnectionPoint* other) override { return links_.disconnect(other); }
    tresult notify(IMessage*) override { return kResultOk; }

    // --- IEditController, answered only with "single-object"
    tresult setComponentState(IBStream*) override { return kResultOk; }

private:
    friend class RefCounted<FakeComponent>;
    ~FakeComponent() = default;

    HostLinks links_{"component", "initialize", "terminate"};
    bool hasSetup_ = false;
    bool active_ = false;
    bool processing_ = false;
    int32 maxBlock_ = 0;
    double sampleRate_ = 44100;
    uint64 framesProcessed_ = 0;
    std::string lastShape_;
};

// Counts one class but answers index 1 (the controller class) as well.
class FakeFactory final : public IPluginFactory3 {
public:
    tresult queryInterface(const TUID iid, void** obj) override
    {
        // "no-factory3" hides the newest interface, so the host has to manage with IPluginFactory2
        // and its getClassInfo2.
        const bool offersFactory3 = !switchedOn("no-factory3");
        if (uidEquals(iid, iid::FUnknown) || uidEquals(iid, iid::IPluginFactory) ||
            uidEquals(iid, iid::IPluginFactory2) || (offersFactory3 && uidEquals(iid, iid::IPluginFactory3))) {
            *obj = static_cast<IPluginFactory3*>(this);
            addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return ++references_; }
    // Deletes nothing, since the factory is a static object. A release too many wraps the unsigned
    // count and shows as 4294967295 in ModuleExit's report.
    uint32 release() override { return --references_; }

    tresult getFactoryInfo(PFactoryInfo* info) override
    {
        *info = PFactoryInfo{};
        copyString(info->vendor, "Fake Vendor", sizeof(info->vendor));
        copyString(info->url, "https://fake.invalid", sizeof(info->url));
        copyString(info->email, "fake@fake.invalid", sizeof(info->email));
        info->flags = kFactoryFlagUnicode;
        return kResultOk;
    }
    int32 countClasses() override { return 1; }
    tresult getClassInfo(int32 index, PClassInfo* info) override
    {
        PClassInfo2 full{};
        const tresult result = getClassInfo2(index, &full);
        if (result == kResultOk) {
            std::memcpy(info->cid, full.cid, sizeof(TUID));
            info->cardinality = full.cardinality;
            copyString(info->category, full.category, sizeof(info->category));
            copyString(info->name, full.name, sizeof(info->name));
        }
        return result;
    }
    tresult createInstance(FIDString cid, FIDString iid, void** obj) override
    {
        *obj = nullptr;
        if (switchedOn("fail=createInstance"))
            return kInvalidArgument;
        FUnknown* object = nullptr;
        if (uidEquals(cid, kComponentClass)) {
            report("factory.createInstance component");
            object = static_cast<IComponent*>(new FakeComponent());
        } else if (uidEquals(cid, kControllerClass)) {
            report("factory.createInstance controller");
            object = static_cast<IEditController*>(new FakeController());
        } else {
            return kInvalidArgument;
        }
        // The new object starts with one reference, queryInterface adds the caller's, and release
        // drops the first. If the interface is refused, nothing was added, and the release deletes
        // the object.
        const tresult result = object->queryInterface(iid, obj);
        object->release();
        return result;
    }
    tresult getClassInfo2(int32 index, PClassInfo2* info) override
    {
        if (index < 0 || index > 1)
            return kInvalidArgument;
        *info = PClassInfo2{};
        const bool component = index == 0;
        std::memcpy(info->cid, (component ? kComponentClass : kControllerClass).bytes, sizeof(TUID));
        info->cardinality = kManyInstances;
        copyString(info->category, component ? kVstAudioEffectClass : kVstComponentControllerClass,
                   sizeof(info->category));
        copyString(info->name, component ? "Fake Effect" : "Fake Effect Controller", sizeof(info->name));
        info->classFlags = 1;
        copyString(info->subCategories, component ? "Fx" : "", sizeof(info->subCategories));
        copyString(info->vendor, "Fake Vendor", sizeof(info->vendor));
        copyString(info->version, "1.2.3", sizeof(info->version));
        copyString(info->sdkVersion, "VST 3.7", sizeof(info->sdkVersion));
        return kResultOk;
    }
    tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override
    {
        PClassInfo2 narrow{};
        const tresult result = getClassInfo2(index, &narrow);
        if (result != kResultOk)
            return result;
        *info = PClassInfoW{};
        std::memcpy(info->cid, narrow.cid, sizeof(TUID));
        info->cardinality = narrow.cardinality;
        copyString(info->category, narrow.category, sizeof(info->category));
        // 64 counts UTF-16 units. sizeof would give the array's 128 bytes and let copyString run
        // past its end; category and subCategories are plain char arrays, where sizeof is right.
        copyString(info->name, narrow.name, 64);
        info->classFlags = narrow.classFlags;
        copyString(info->subCategories, narrow.subCategories, sizeof(info->subCategories));
        copyString(info->vendor, narrow.vendor, 64);
        copyString(info->version, narrow.version, 64);
        copyString(info->sdkVersion, narrow.sdkVersion, 64);
        return kResultOk;
    }
    tresult setHostContext(FUnknown*) override { return kResultOk; }

    uint32 references() const { return references_; }
    // The factory lives as long as the module stays loaded, so ModuleEntry clears what an earlier
    // run left in the count.
    void resetReferences() { references_ = 0; }

private:
    std::atomic<uint32> references_{0};
};

FakeFactory gFactory;

} // namespace

LX4_FAKE_EXPORT bool ModuleEntry(void* handle)
{
    // Must come first: report and switchedOn work from what this stores. A later change to the
    // environment counts only at the next ModuleEntry.
    lx4fake::readSwitches();
    gFactory.resetReferences();
    report(std::string("ModuleEntry handle=") + (handle != nullptr ? "set" : "null"));
    return !switchedOn("entry-false");
}

LX4_FAKE_EXPORT bool ModuleExit()
{
    // A host that balanced its references leaves live=0 factory_refs=0.
    report("ModuleExit live=" + std::to_string(gLiveObjects.load()) +
           " factory_refs=" + std::to_string(gFactory.references()));
    return true;
}

LX4_FAKE_EXPORT IPluginFactory* GetPluginFactory()
{
    report("GetPluginFactory");
    if (switchedOn("no-factory"))
        return nullptr;
    gFactory.addRef();
    return &gFactory;
}
