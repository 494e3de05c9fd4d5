// Host misuse of the interfaces gets a VST3 error code and a diagnostic
// line, never a crash and never a write outside the host's buffers.
#include "BundleFixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace vst3;

// Gives each test one plug-in instance but leaves setupProcessing to the test, so that calls made
// before it can be tried too.
class BundleMisuse : public ::testing::Test {
protected:
    void SetUp() override
    {
        module = lx4test::loadBundle();
        plugin.reset(new lx4host::PluginInstance(module));
    }

    // Goes straight to the processor with the numbers as given, so negative or oversized frame
    // counts reach the plug-in. The pointer arrays need to live only for the length of the call.
    tresult process(int32 frames, int32 sampleSize = kSample32)
    {
        float* inputs[2] = {inL.data(), inR.data()};
        float* outputs[2] = {outL.data(), outR.data()};
        lx4host::StereoProcessData block(inputs, outputs, frames);
        // Changes only the label of the block. The buffers still hold floats, so a call marked as
        // 64-bit must be refused before any sample is touched.
        block.data().symbolicSampleSize = sampleSize;
        return plugin->processor()->process(block.data());
    }

    // Buffers far larger than any block used here, so a write past the
    // block shows as a changed sentinel rather than a crash.
    std::vector<float> inL = std::vector<float>(4096, 0.0f), inR = inL;
    // Silent input gives 0.0 output, so 5.0 means a sample was not written and 0.0 means it was.
    std::vector<float> outL = std::vector<float>(4096, 5.0f), outR = outL;
    // Declared before the plug-in, so the instance is destroyed before this reference to its
    // module is dropped.
    std::shared_ptr<lx4host::Module> module;
    std::unique_ptr<lx4host::PluginInstance> plugin;
};

TEST_F(BundleMisuse, ProcessingSetupsThatCannotWorkAreRefused)
{
    // NaN compares false with every number, so a check such as "rate <= 0" lets it through; it
    // needs a case of its own.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        // The values are the processing mode, the sample size, the largest block and the sample
        // rate. Each case spoils one of them and keeps the others usable, so a refusal has one
        // possible cause.
        ProcessSetup setup;
    } cases[] = {
        {"zero rate", {kRealtime, kSample32, 256, 0.0}},
        {"negative rate", {kRealtime, kSample32, 256, -48000.0}},
        {"NaN rate", {kRealtime, kSample32, 256, nan}},
        {"infinite rate", {kRealtime, kSample32, 256, inf}},
        {"64-bit samples", {kRealtime, kSample64, 256, 48000.0}},
        {"zero block", {kRealtime, kSample32, 0, 48000.0}},
        {"negative block", {kRealtime, kSample32, -1, 48000.0}},
    };
    for (Case& c : cases) {
        ::testing::internal::CaptureStderr();
        // The capture is started anew for each case, so a diagnostic counts only for the setup
        // that caused it.
        EXPECT_EQ(plugin->processor()->setupProcessing(c.setup), kInvalidArgument) << c.name;
        const std::string diagnostics = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(diagnostics.find("[dpf] setupProcessing: "), std::string::npos) << c.name;
    }
    // A refused setup leaves no usable processing state behind.
    EXPECT_EQ(process(64), kNotInitialized);
}

TEST_F(BundleMisuse, ProcessCallsOutsideTheSetupAreRefusedWithoutWriting)
{
    // 64 frames would be an ordinary block, so the refusal can come only from the missing setup.
    EXPECT_EQ(process(64), kNotInitialized) << "process before setupProcessing";
    ASSERT_EQ(plugin->setupProcessing(48000.0, 256), kResultOk);

    ::testing::internal::CaptureStderr();
    // One frame above the maximum of 256, the smallest count that is too large; 1024 and -5 lie
    // further outside the range.
    EXPECT_EQ(process(257), kInvalidArgument) << "more frames than the maximum block size";
    EXPECT_EQ(process(1024), kInvalidArgument);
    EXPECT_EQ(process(-5), kInvalidArgument);
    // 128 frames fit the setup, which leaves the sample size as the only ground for refusal.
    EXPECT_EQ(process(128, kSample64), kInvalidArgument);
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(diagnostics.find("[dpf] process: "), std::string::npos);

    // Looks at all 4096 samples of both channels, since a refused call may not write inside the
    // block either.
    for (size_t i = 0; i < outL.size(); ++i)
        ASSERT_TRUE(outL[i] == 5.0f && outR[i] == 5.0f) << "a refused call wrote at " << i;

    // The maximum itself is allowed. Samples 0 to 255 are written, and 256 is the first that must
    // keep its 5.0. The success also shows that the refused calls left the setup usable.
    EXPECT_EQ(process(256), kResultOk);
    for (size_t i = 0; i < 256; ++i)
        ASSERT_EQ(outL[i], 0.0f) << i;
    EXPECT_EQ(outL[256], 5.0f) << "wrote past the block";
}

TEST_F(BundleMisuse, MissingAndDisabledChannelsUseScratchBuffers)
{
    // Each block below has the full 128 frames, so whatever stands in for a missing channel must
    // hold a whole block.
    ASSERT_EQ(plugin->setupProcessing(44100.0, 128), kResultOk);
    float* inputs[2] = {inL.data(), inR.data()};
    float* outputs[2] = {outL.data(), outR.data()};

    {   // No output bus at all.
        lx4host::StereoProcessData block(inputs, outputs, 128);
        // Counts and pointers are cleared together: a host without buses is answered with success,
        // not with an error.
        block.data().numOutputs = 0;
        block.data().outputs = nullptr;
        block.data().numInputs = 0;
        block.data().inputs = nullptr;
        EXPECT_EQ(plugin->processor()->process(block.data()), kResultOk);
    }
    {   // One output channel only, and a null second input channel.
        float* oneOutput[2] = {outL.data(), nullptr};
        float* halfInput[2] = {inL.data(), nullptr};
        lx4host::StereoProcessData block(halfInput, oneOutput, 128);
        // The output bus names one channel, so only the left buffer is handed over and the right
        // keeps its 5.0. The input bus's count is not changed here, so its null second pointer has
        // to be noticed by itself.
        block.outputBus().numChannels = 1;
        EXPECT_EQ(plugin->processor()->process(block.data()), kResultOk);
        EXPECT_EQ(outL[0], 0.0f);
        EXPECT_EQ(outR[0], 5.0f);
    }
    {   // A null channel array.
        lx4host::StereoProcessData block(inputs, outputs, 128);
        // Only the array pointer is cleared and the channel count stays, so the count alone does
        // not tell whether the array can be read.
        block.outputBus().channelBuffers32 = nullptr;
        EXPECT_EQ(plugin->processor()->process(block.data()), kResultOk);
    }
    {   // A disabled output bus: the host's buffers are not written.
        // The blocks before this one left zeros behind; the 5.0 must be put back for an untouched
        // buffer to be recognised.
        std::fill(outL.begin(), outL.end(), 5.0f);
        ASSERT_EQ(plugin->component()->activateBus(kAudio, kOutput, 0, false), kResultOk);
        lx4host::StereoProcessData block(inputs, outputs, 128);
        EXPECT_EQ(plugin->processor()->process(block.data()), kResultOk);
        EXPECT_EQ(outL[0], 5.0f);
        ASSERT_EQ(plugin->component()->activateBus(kAudio, kOutput, 0, true), kResultOk);
        // The same block is sent again once the bus is on: the 0.0 that follows shows that the
        // switch, and nothing in the block, held the output back.
        EXPECT_EQ(plugin->processor()->process(block.data()), kResultOk);
        EXPECT_EQ(outL[0], 0.0f);
    }
    // Index 1 is beyond the single audio output, and the plug-in has no event input. Both are
    // refused for activation as well as for use.
    EXPECT_EQ(plugin->component()->activateBus(kAudio, kOutput, 1, true), kInvalidArgument);
    EXPECT_EQ(plugin->component()->activateBus(kEvent, kInput, 0, true), kInvalidArgument);
}

TEST_F(BundleMisuse, NullPointersAreRefused)
{
    IComponent* component = plugin->component();
    // The interface asked for is one the component has, so the null result pointer is the only
    // thing wrong.
    EXPECT_EQ(component->queryInterface(uidChars(iid::IComponent), nullptr), kInvalidArgument);
    EXPECT_EQ(component->getControllerClassId(nullptr), kInvalidArgument);
    EXPECT_EQ(component->getState(nullptr), kInvalidArgument);
    EXPECT_EQ(component->setState(nullptr), kInvalidArgument);
    EXPECT_EQ(plugin->processor()->setBusArrangements(nullptr, 1, nullptr, 1), kInvalidArgument);
    EXPECT_EQ(plugin->controller()->queryInterface(uidChars(iid::IEditController), nullptr), kInvalidArgument);

    IPluginFactory* factory = module->factory();
    EXPECT_EQ(factory->getFactoryInfo(nullptr), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfo(0, nullptr), kInvalidArgument);
    EXPECT_EQ(factory->createInstance(nullptr, uidChars(iid::IComponent), nullptr), kInvalidArgument);
    void* obj = nullptr;
    // Here the result pointer is valid and the class id is null, so this refusal comes from the
    // id. The pointer must not be left set to something the caller would take for an object.
    EXPECT_EQ(factory->createInstance(nullptr, uidChars(iid::IComponent), &obj), kInvalidArgument);
    EXPECT_EQ(obj, nullptr);
}

// Lines of the framework's log that name a call.
int diagnosticsFor(const std::string& log, const std::string& call)
{
    int lines = 0;
    // The colon and space after the name are part of the match, so a call whose name only begins
    // the same is not counted. Starting again one character further on finds each later line once.
    for (std::size_t at = log.find("[dpf] " + call + ": "); at != std::string::npos;
         at = log.find("[dpf] " + call + ": ", at + 1))
        ++lines;
    return lines;
}

// Hosts try layout after layout to learn what a plug-in takes. Each such
// probe is refused and leaves both buses stereo, but an instance reports its
// refusals once, not once per probe. Calls that cannot be a probe, because
// they do not describe the plug-in's buses, keep their line every time.
TEST_F(BundleMisuse, ArrangementProbesAreRefusedWithOneLinePerInstanceAndMalformedCallsWithOneEach)
{
    // One bit per speaker: stereo's 0x3 with bits 2, 4 and 5 gives 0x37, and bit 3 makes that
    // 0x3F.
    constexpr SpeakerArrangement kSurround50 = kStereo | (1u << 2) | (1u << 4) | (1u << 5); // L R C Ls Rs
    constexpr SpeakerArrangement kSurround51 = kSurround50 | (1u << 3);                       // and LFE
    struct Probe {
        const char* name;
        SpeakerArrangement input;
        SpeakerArrangement output;
    } probes[] = {
        {"mono in and out", kMono, kMono},  {"mono in", kMono, kStereo},   {"mono out", kStereo, kMono},
        {"5.0 in", kSurround50, kStereo},   {"5.1 out", kStereo, kSurround51}, {"no speakers", 0, 0},
    };
    // Takes the processor as an argument so that two instances can be put through the same probes.
    // After each refusal it reads both directions back, since a half-applied layout would show in
    // only one of them.
    const auto probeAll = [&probes](IAudioProcessor* processor, int rounds) {
        for (int round = 0; round < rounds; ++round)
            for (Probe& p : probes) {
                EXPECT_EQ(processor->setBusArrangements(&p.input, 1, &p.output, 1), kInternalError) << p.name;
                for (BusDirection direction : {kInput, kOutput}) {
                    SpeakerArrangement now = 0;
                    EXPECT_EQ(processor->getBusArrangement(direction, 0, now), kResultOk);
                    EXPECT_EQ(now, kStereo) << p.name << " changed the buses";
                }
            }
    };
    SpeakerArrangement stereoIn = kStereo, stereoOut = kStereo;

    ::testing::internal::CaptureStderr();
    // Three rounds of six probes are 18 refusals and must leave one line in the log. The stereo
    // request that follows is accepted and must not add another.
    probeAll(plugin->processor(), 3);
    EXPECT_EQ(plugin->processor()->setBusArrangements(&stereoIn, 1, &stereoOut, 1), kResultOk);
    const std::string probing = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(diagnosticsFor(probing, "setBusArrangements"), 1) << probing;

    // Another instance of the same module reports its own first refusal.
    lx4host::PluginInstance other(module);
    ::testing::internal::CaptureStderr();
    // Twelve refusals, again with one line. Were the note of having reported kept per module, the
    // first instance would have used it up and this count would be 0.
    probeAll(other.processor(), 2);
    const std::string otherProbing = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(diagnosticsFor(otherProbing, "setBusArrangements"), 1) << otherProbing;

    SpeakerArrangement twoOutputs[2] = {kStereo, kStereo};
    // A null array with a count of 1 is an invalid argument; a count other than one bus each way
    // is an internal error, the same code a refused probe gets.
    struct Malformed {
        const char* name;
        SpeakerArrangement* inputs;
        int32 numIns;
        SpeakerArrangement* outputs;
        int32 numOuts;
        tresult expected;
    } malformed[] = {
        {"null input array", nullptr, 1, &stereoOut, 1, kInvalidArgument},
        {"null output array", &stereoIn, 1, nullptr, 1, kInvalidArgument},
        {"no input bus given", nullptr, 0, &stereoOut, 1, kInternalError},
        {"two output buses given", &stereoIn, 1, twoOutputs, 2, kInternalError},
        {"a negative count", &stereoIn, -1, &stereoOut, 1, kInternalError},
    };
    // Two rounds of five cases must give 10 lines. This instance already spent its one probe line
    // above, so the count also shows that malformed calls are not silenced by it.
    constexpr int kRepeats = 2;
    ::testing::internal::CaptureStderr();
    for (int repeat = 0; repeat < kRepeats; ++repeat)
        for (const Malformed& m : malformed)
            EXPECT_EQ(plugin->processor()->setBusArrangements(m.inputs, m.numIns, m.outputs, m.numOuts), m.expected)
                << m.name;
    const std::string misuse = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(diagnosticsFor(misuse, "setBusArrangements"), kRepeats * static_cast<int>(std::size(malformed)))
        << misuse;

    // The misuse leaves nothing behind that would make the instance turn down its own layout.
    EXPECT_EQ(plugin->processor()->setBusArrangements(&stereoIn, 1, &stereoOut, 1), kResultOk);
}

TEST_F(BundleMisuse, CallsBeforeInitializeOrAfterTerminateAreRefused)
{
    void* obj = nullptr;
    PClassInfo info{};
    ASSERT_EQ(module->factory()->getClassInfo(0, &info), kResultOk);
    // Asks the factory directly, because the fixture's instance is already initialized and could
    // not show this state.
    ASSERT_EQ(module->factory()->createInstance(info.cid, uidChars(iid::IComponent), &obj), kResultOk);
    // Takes over the reference that createInstance handed out, so it is released once when the
    // test ends.
    lx4host::RefPtr<IComponent> component = lx4host::RefPtr<IComponent>::adopt(static_cast<IComponent*>(obj));
    lx4host::RefPtr<IAudioProcessor> processor = lx4host::queryInterface<IAudioProcessor>(component.get());
    ASSERT_TRUE(processor);

    EXPECT_EQ(component->setActive(true), kNotInitialized);
    EXPECT_EQ(processor->setProcessing(true), kNotInitialized);
    float* channels[2] = {outL.data(), outR.data()};
    // Zero frames and shared input and output buffers do not matter here: the answer must be about
    // the missing initialize.
    lx4host::StereoProcessData block(channels, channels, 0);
    EXPECT_EQ(processor->process(block.data()), kNotInitialized);
    auto stream = lx4host::MemoryStream::create();
    EXPECT_EQ(component->getState(stream.get()), kNotInitialized);

    ASSERT_EQ(component->initialize(nullptr), kResultOk);
    // A second initialize answers kResultFalse and must not disturb the first, as the setActive
    // after it shows.
    EXPECT_EQ(component->initialize(nullptr), kResultFalse) << "initialized twice";
    EXPECT_EQ(component->setActive(true), kResultOk);
    // Terminated while still active. Afterwards even switching off is refused, because the
    // component is back to being uninitialized.
    ASSERT_EQ(component->terminate(), kResultOk);
    EXPECT_EQ(component->setActive(false), kNotInitialized);
}

// A host that skips module entry, or asks after module exit, gets an error
// answer instead of a factory that reads freed memory.
TEST(BundleModule, FactoryAnswersNotInitializedOutsideEntryAndExit)
{
    // The bare binary leaves entry and exit to the test; the first question below is put before
    // any entry was made.
    const lx4test::BundleBinary binary;
    ASSERT_TRUE(binary.error().empty()) << binary.error();

    // Fetches the factory anew for each question and gives it back. A factory object is handed out
    // in every state, and it is its method that reports whether the module was entered.
    auto ask = [&] {
        IPluginFactory* factory = binary.factory();
        PFactoryInfo info{};
        const tresult result = factory->getFactoryInfo(&info);
        factory->release();
        return result;
    };
    EXPECT_EQ(ask(), kNotInitialized);
    EXPECT_TRUE(binary.enter());
    EXPECT_TRUE(binary.enter()) << "a second entry is answered too";
    EXPECT_EQ(ask(), kResultOk);
    // One exit ends the module's use although there were two entries: entries are not counted, so
    // a host cannot rely on pairing them.
    EXPECT_TRUE(binary.exit());
    EXPECT_EQ(ask(), kNotInitialized);
}

} // namespace
