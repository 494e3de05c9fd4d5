/*
 * Drives PluginInstance against a fake plug-in module and checks both what the host side returns
 * and the order of calls the plug-in saw. The fake's events go to one log shared by the whole test
 * program, so a test that reads the log clears it first and looks at its end only after the
 * instance is gone. Switches set before the load select a variant or a failing call. Separate
 * tests cover the host context's reference counts and the block description handed to the
 * processor.
 */
#include "lx4host/errors.hpp"
#include "lx4host/host_application.hpp"
#include "lx4host/plugin_instance.hpp"
#include "lx4host/text.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace lx4host {
namespace {

using testing::clearFakeEvents;
using testing::fakeEvents;
using testing::fakeViolations;
using testing::FakeSwitches;
using testing::kFakeBundle;

using Events = std::vector<std::string>;

// The run test processes two equal blocks and expects this line once, so it stands for the shape
// of the blocks, not for each call.
const std::string kProcessShape =
    "processor.process frames=256 ins=1 outs=1 channels=2/2 size=0 events=none changes=none context=none";

// The events from the first one equal to `first` up to the end.
Events eventsFrom(const std::string& first)
{
    // If `first` never occurred, find gives end() and the result is empty, so the comparison in
    // the test fails.
    const auto& events = fakeEvents();
    const auto start = std::find(events.begin(), events.end(), first);
    return Events(start, events.end());
}

// One block of stereo audio with silent inputs. The outputs are filled with 9.0, a value the tests
// never expect, so that a sample the plug-in did not write shows.
struct StereoBuffers {
    explicit StereoBuffers(std::size_t frames)
        : inLeft(frames, 0.0f), inRight(frames, 0.0f), outLeft(frames, 9.0f), outRight(frames, 9.0f)
    {
    }
    // The vectors must stay declared before the pointer arrays: members are initialised in
    // declaration order and the arrays take data() from them. The pointers in a copy would still
    // lead into the original's vectors.
    std::vector<float> inLeft, inRight, outLeft, outRight;
    float* inputs[2] = {inLeft.data(), inRight.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
};

TEST(HostApplication, AnswersItsNameAndItsInterfaces)
{
    auto host = HostApplication::create();
    vst3::String128 name{};
    ASSERT_EQ(host->getName(name), vst3::kResultOk);
    EXPECT_EQ(utf16ToUtf8(name), "lx4-host");

    void* found = nullptr;
    // A successful query adds a reference, here from 1 to 2, and a raw pointer does not give it
    // back by itself, so the test releases it by hand.
    ASSERT_EQ(host->queryInterface(vst3::uidChars(vst3::iid::IHostApplication), &found), vst3::kResultOk);
    EXPECT_EQ(found, static_cast<vst3::IHostApplication*>(host.get()));
    EXPECT_EQ(host->referenceCount(), 2u);
    host->release();
    ASSERT_EQ(host->queryInterface(vst3::uidChars(vst3::iid::FUnknown), &found), vst3::kResultOk);
    host->release();

    // `found` still holds the pointer from the query before, so the null check proves that a
    // refused query clears it.
    EXPECT_EQ(host->queryInterface(vst3::uidChars(vst3::iid::IComponentHandler), &found), vst3::kNoInterface);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(host->queryInterface(vst3::uidChars(vst3::iid::FUnknown), nullptr), vst3::kInvalidArgument);
}

TEST(HostApplication, CreatesNothingForThePlugin)
{
    auto host = HostApplication::create();
    vst3::TUID any{};
    // Starts non-null so that the check below shows createInstance clearing it, not merely leaving
    // it alone.
    void* made = &any;
    EXPECT_EQ(host->createInstance(any, any, &made), vst3::kNotImplemented);
    EXPECT_EQ(made, nullptr);
}

TEST(PluginInstance, RunsAPluginWithASeparateControllerInHostOrder)
{
    clearFakeEvents();
    auto host = HostApplication::create();
    {
        PluginInstance instance(Module::load(kFakeBundle), host.get());
        EXPECT_FALSE(instance.controllerIsComponent());
        EXPECT_TRUE(instance.componentAndControllerConnected());
        EXPECT_TRUE(instance.hasControllerClassId());
        EXPECT_EQ(uidToHex(instance.classId()), "11 11 11 11 22 22 22 22 33 33 33 33 44 44 44 44");
        EXPECT_EQ(uidToHex(instance.controllerClassId()), "55 55 55 55 66 66 66 66 77 77 77 77 88 88 88 88");
        ASSERT_NE(instance.controller(), nullptr);
        EXPECT_EQ(instance.controller()->getParameterCount(), 1);

        instance.start(48000, 256);
        EXPECT_TRUE(instance.isActive());
        EXPECT_TRUE(instance.isProcessing());
        EXPECT_EQ(instance.processSetup().maxSamplesPerBlock, 256);

        StereoBuffers buffers(256);
        ASSERT_EQ(instance.processStereo(buffers.inputs, buffers.outputs, 256), vst3::kResultOk);
        ASSERT_EQ(instance.processStereo(buffers.inputs, buffers.outputs, 256), vst3::kResultOk);
        // 0.5 and -0.25 differ from each other and from the 9.0 fill. Looking at the last left and
        // the first right sample catches a left channel cut short as well as swapped channels.
        EXPECT_EQ(buffers.outLeft[255], 0.5f);
        EXPECT_EQ(buffers.outRight[0], -0.25f);

        instance.stop();
        EXPECT_TRUE(instance.shutdown().empty());
        EXPECT_TRUE(instance.isShutDown());
        EXPECT_EQ(instance.component(), nullptr);
    }
    // The whole log is compared, so an added, lost or moved call fails the test. Processing is
    // switched off before the component is deactivated, both sides are disconnected before either
    // is terminated, and the controller, created last, is terminated first. The component's state
    // reaches the controller only after both are connected.
    EXPECT_EQ(fakeEvents(), (Events{
                                "ModuleEntry handle=set",
                                "GetPluginFactory",
                                "factory.createInstance component",
                                "component.initialize host=lx4-host",
                                "factory.createInstance controller",
                                "controller.initialize host=lx4-host",
                                "component.connect",
                                "controller.connect",
                                "component.getState",
                                "controller.setComponentState bytes=8",
                                "processor.setupProcessing rate=48000 block=256 mode=0 size=0",
                                "component.setActive 1",
                                "processor.setProcessing 1",
                                kProcessShape,
                                "processor.setProcessing 0",
                                "component.setActive 0",
                                "component.disconnect",
                                "controller.disconnect",
                                "controller.terminate",
                                "component.terminate",
                                "ModuleExit live=0 factory_refs=0",
                            }));
    EXPECT_TRUE(fakeViolations().empty());
    // The plug-in dropped its references to the host context at terminate.
    EXPECT_EQ(host->referenceCount(), 1u);
}

TEST(PluginInstance, DestructionStopsAndTerminatesAStillRunningInstance)
{
    clearFakeEvents();
    {
        PluginInstance instance(Module::load(kFakeBundle));
        instance.start(44100, 256);
    }
    // The destructor alone must produce the same seven closing events as an explicit stop() and
    // shutdown().
    EXPECT_EQ(eventsFrom("processor.setProcessing 0"), (Events{
                                                           "processor.setProcessing 0",
                                                           "component.setActive 0",
                                                           "component.disconnect",
                                                           "controller.disconnect",
                                                           "controller.terminate",
                                                           "component.terminate",
                                                           "ModuleExit live=0 factory_refs=0",
                                                       }));
    EXPECT_TRUE(fakeViolations().empty());
}

TEST(PluginInstance, KeepsTheModuleLoadedWhileItLives)
{
    clearFakeEvents();
    auto instance = std::make_unique<PluginInstance>(Module::load(kFakeBundle));
    // The caller's shared_ptr to the module is gone: only the instance holds it.
    EXPECT_TRUE(std::none_of(fakeEvents().begin(), fakeEvents().end(),
                             [](const std::string& event) { return event.rfind("ModuleExit", 0) == 0; }));
    // The log lives in the test program, not in the module, so it can still be read once the
    // module has been unloaded.
    instance.reset();
    EXPECT_EQ(fakeEvents().back(), "ModuleExit live=0 factory_refs=0");
}

TEST(PluginInstance, DoesNotTerminateAControllerThatIsTheComponent)
{
    // Must come before the load, since the environment variable behind it is set only while this
    // object lives.
    FakeSwitches switches("single-object");
    clearFakeEvents();
    {
        PluginInstance instance(Module::load(kFakeBundle));
        EXPECT_TRUE(instance.controllerIsComponent());
        EXPECT_FALSE(instance.componentAndControllerConnected());
        ASSERT_NE(instance.controller(), nullptr);
    }
    const auto& events = fakeEvents();
    // One object plays both roles, so it gets a single terminate, through the component side;
    // another one through the controller pointer would terminate it twice.
    EXPECT_EQ(std::count(events.begin(), events.end(), "component.terminate"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "factory.createInstance controller"), 0);
    EXPECT_EQ(std::count(events.begin(), events.end(), "controller.terminate"), 0);
    EXPECT_EQ(events.back(), "ModuleExit live=0 factory_refs=0");
    EXPECT_TRUE(fakeViolations().empty());
}

TEST(PluginInstance, WorksWithoutAController)
{
    FakeSwitches switches("no-controller");
    PluginInstance instance(Module::load(kFakeBundle));
    // A plug-in without a controller is accepted: the constructor does not throw, and the answer
    // to the class id query stays readable.
    EXPECT_EQ(instance.controller(), nullptr);
    EXPECT_FALSE(instance.hasControllerClassId());
    EXPECT_EQ(instance.controllerClassIdResult(), vst3::kNotImplemented);
}

TEST(PluginInstance, CanLeaveComponentAndControllerUnconnected)
{
    clearFakeEvents();
    InstanceOptions options;
    // Both steps are done by default, as the run test's log shows. The first option governs
    // connect and disconnect, the second the getState call that fetches the component's state.
    options.connectComponentAndController = false;
    options.syncControllerWithComponentState = false;
    {
        PluginInstance instance(Module::load(kFakeBundle), nullptr, options);
        EXPECT_FALSE(instance.componentAndControllerConnected());
    }
    const auto& events = fakeEvents();
    for (const char* unexpected : {"component.connect", "controller.connect", "component.getState",
                                   "component.disconnect"})
        EXPECT_EQ(std::count(events.begin(), events.end(), unexpected), 0) << unexpected;
}

TEST(PluginInstance, ReportsAFailedInitializeAndLeaksNothing)
{
    FakeSwitches switches("fail=initialize");
    clearFakeEvents();
    auto host = HostApplication::create();
    // No instance is left to shut down after the throw, so the cleanup has to be complete by the
    // time the catch block has run.
    try {
        PluginInstance instance(Module::load(kFakeBundle), host.get());
        FAIL() << "no error";
    } catch (const PluginCallError& error) {
        EXPECT_EQ(error.call(), "IComponent::initialize");
        EXPECT_EQ(error.result(), vst3::kInvalidArgument);
    }
    EXPECT_EQ(fakeEvents().back(), "ModuleExit live=0 factory_refs=0");
    // A component whose initialize failed gets no terminate, which is the counterpart of a
    // successful initialize.
    EXPECT_EQ(std::count(fakeEvents().begin(), fakeEvents().end(), "component.terminate"), 0);
    EXPECT_EQ(host->referenceCount(), 1u);
}

TEST(PluginInstance, ReportsAFailedControllerInitializeAndTerminatesTheComponent)
{
    FakeSwitches switches("fail=controllerInitialize");
    clearFakeEvents();
    EXPECT_THROW(PluginInstance(Module::load(kFakeBundle)), PluginCallError);
    // The component is initialised by now and the controller is not, so only the component is
    // terminated. The log also shows that an instance built without a context passes one named
    // lx4-host.
    EXPECT_EQ(eventsFrom("controller.initialize host=lx4-host"),
              (Events{"controller.initialize host=lx4-host", "component.terminate",
                      "ModuleExit live=0 factory_refs=0"}));
}

TEST(PluginInstance, ReportsAFailedCreateInstance)
{
    FakeSwitches switches("fail=createInstance");
    try {
        PluginInstance instance(Module::load(kFakeBundle));
        FAIL() << "no error";
    } catch (const PluginCallError& error) {
        EXPECT_EQ(error.call(), "IPluginFactory::createInstance(class 0, IComponent)");
    }
}

TEST(PluginInstance, ReportsAFailedConnection)
{
    FakeSwitches switches("fail=connect");
    clearFakeEvents();
    try {
        PluginInstance instance(Module::load(kFakeBundle));
        FAIL() << "no error";
    } catch (const PluginCallError& error) {
        // The component side is connected first, so its refusal is reported and the controller's
        // connect is not attempted.
        EXPECT_EQ(error.call(), "IConnectionPoint::connect(component to controller)");
    }
    // The refused connection is not undone, the rest is torn down.
    EXPECT_EQ(eventsFrom("component.connect"), (Events{"component.connect", "controller.terminate",
                                                       "component.terminate", "ModuleExit live=0 factory_refs=0"}));
}

TEST(PluginInstance, StartNamesTheCallThatFailed)
{
    FakeSwitches switches("fail=setupProcessing");
    clearFakeEvents();
    {
        PluginInstance instance(Module::load(kFakeBundle));
        try {
            instance.start(48000, 512);
            FAIL() << "no error";
        } catch (const PluginCallError& error) {
            EXPECT_EQ(error.call(), "IAudioProcessor::setupProcessing");
            EXPECT_STREQ(error.what(), "IAudioProcessor::setupProcessing returned kInvalidArgument (2)");
        }
        // A refused setup is not recorded as the current one, and start() ends there without
        // activating the component.
        EXPECT_FALSE(instance.hasProcessSetup());
        EXPECT_FALSE(instance.isActive());
    }
    // Nothing was switched on, so nothing is switched off.
    EXPECT_EQ(std::count(fakeEvents().begin(), fakeEvents().end(), "component.setActive 0"), 0);
}

TEST(PluginInstance, ShutdownReportsCallsThatFailed)
{
    FakeSwitches switches("fail=terminate");
    PluginInstance instance(Module::load(kFakeBundle));
    const auto failures = instance.shutdown();
    // shutdown() hands failures back as a list instead of throwing. The run test shows a terminate
    // for the controller too, so a single entry means that the switch affects the component alone.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].call, "IComponent::terminate");
    EXPECT_EQ(failures[0].result, vst3::kInvalidArgument);
    EXPECT_TRUE(instance.shutdown().empty()); // the second call has nothing left to do
}

TEST(PluginInstance, ProcessReturnsThePluginsAnswer)
{
    FakeSwitches switches("fail=process");
    PluginInstance instance(Module::load(kFakeBundle));
    instance.start(48000, 64);
    StereoBuffers buffers(64);
    EXPECT_EQ(instance.processStereo(buffers.inputs, buffers.outputs, 64), vst3::kInvalidArgument);
}

TEST(PluginInstance, ProcessStereoRefusesHostSideMisuse)
{
    PluginInstance instance(Module::load(kFakeBundle));
    // The buffers hold 128 frames but start() agrees on 64, so 65 frames are refused for passing
    // that maximum even though the memory is there.
    StereoBuffers buffers(128);
    EXPECT_THROW(instance.processStereo(buffers.inputs, buffers.outputs, 64), std::logic_error);
    instance.start(48000, 64);
    EXPECT_THROW(instance.processStereo(buffers.inputs, buffers.outputs, 65), std::invalid_argument);
    EXPECT_THROW(instance.processStereo(buffers.inputs, buffers.outputs, -1), std::invalid_argument);
    float* missing[2] = {buffers.outLeft.data(), nullptr};
    EXPECT_THROW(instance.processStereo(buffers.inputs, missing, 64), std::invalid_argument);
    // Zero frames lies within the accepted range of 0 to 64 and is not treated as misuse.
    EXPECT_EQ(instance.processStereo(buffers.inputs, buffers.outputs, 0), vst3::kResultOk);
}

TEST(PluginInstance, WorksFromABareFactory)
{
    // This constructor gets only the factory, so the test has to keep the module loaded. Locals
    // are destroyed in reverse order: instance, host, then module.
    auto module = Module::load(kFakeBundle);
    auto host = HostApplication::create();
    PluginInstance instance(module->factory(), host.get());
    EXPECT_NE(instance.processor(), nullptr);
    EXPECT_EQ(instance.hostContext(), static_cast<vst3::FUnknown*>(host.get()));
}

TEST(StereoProcessData, DescribesOneStereoBusEachWayAndNothingElse)
{
    // The outputs name the same two arrays in swapped order, so `right` is input channel 1 and
    // output channel 0, and mixing up buses or channels shows.
    float left[4] = {}, right[4] = {};
    float* inputs[2] = {left, right};
    float* outputs[2] = {right, left};
    StereoProcessData block(inputs, outputs, 4, vst3::kOffline);
    const vst3::ProcessData& data = block.data();
    EXPECT_EQ(data.processMode, vst3::kOffline);
    EXPECT_EQ(data.symbolicSampleSize, vst3::kSample32);
    EXPECT_EQ(data.numSamples, 4);
    ASSERT_EQ(data.numInputs, 1);
    ASSERT_EQ(data.numOutputs, 1);
    EXPECT_EQ(data.inputs[0].numChannels, 2);
    EXPECT_EQ(data.inputs[0].channelBuffers32[1], right);
    EXPECT_EQ(data.outputs[0].channelBuffers32[0], right);
    EXPECT_EQ(data.inputs[0].silenceFlags, 0u);
    EXPECT_EQ(data.inputParameterChanges, nullptr);
    EXPECT_EQ(data.outputParameterChanges, nullptr);
    EXPECT_EQ(data.inputEvents, nullptr);
    EXPECT_EQ(data.outputEvents, nullptr);
    EXPECT_EQ(data.processContext, nullptr);
}

} // namespace
} // namespace lx4host
