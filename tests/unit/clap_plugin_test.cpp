// How the CLAP plug-in answers a host: its lifecycle seen from the capture
// engine's counters, processing, the state's bytes, and every call made out
// of order or on the wrong thread refused with one diagnostic line. The
// instances capture from a simulated device world.
#include "CaptureTestAccess.hpp"
#include "DiagnosticLines.hpp"
#include "InputTestAccess.hpp"
#include "clap/module.hpp"
#include "clap/plugin.hpp"
#include "format/state_text.hpp"
#include "simulated/SimulatedDevices.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace DISTRHO {
namespace {

using Bytes = std::vector<uint8_t>;

// A host with thread-check (which thread it says the call is on is set by
// the test), the state extension's dirty mark, and (unless the test takes
// them away) timer-support and posix-fd-support, which refuse every
// registration.
struct FakeHost {
    // The plug-in is handed a pointer to this struct, and its hostData points back at the FakeHost
    // around it. The object must therefore stay at the address it was built at: a copy's callbacks
    // would still reach the original.
    clap::Host host{};
    // Looked up whenever getExtension is called, so the tests that clear this flag or the next one
    // first destroy the fixture's instance and then make a new one.
    bool offersThreadCheck = true;
    bool offersLoop = true;
    // No second thread is started for a host call: the test's own thread makes them all, and these
    // two flags are what the thread check answers. They are independent, so a test can also claim
    // to be on neither thread.
    bool onMainThread = true;
    bool onAudioThread = false;
    int dirtyMarks = 0;
    clap::HostThreadCheck threadCheck{};
    clap::HostState state{};
    clap::HostTimerSupport timers{[](const clap::Host*, uint32_t, clap::Id*) { return false; },
                                  [](const clap::Host*, clap::Id) { return false; }};
    clap::HostPosixFdSupport fds{[](const clap::Host*, int, clap::PosixFdFlags) { return false; },
                                 [](const clap::Host*, int, clap::PosixFdFlags) { return false; },
                                 [](const clap::Host*, int) { return false; }};

    // Leads from the host pointer a callback is given back to the fake. The callback tables hold
    // plain function pointers, so their lambdas cannot capture and need this way to the test's
    // flags.
    static FakeHost& of(const clap::Host* host) { return *static_cast<FakeHost*>(host->hostData); }

    FakeHost()
    {
        host.clapVersion = clap::kVersion;
        host.hostData = this;
        host.name = "fake host";
        host.vendor = "tests";
        host.url = "";
        host.version = "1";
        // An extension whose flag is off falls through the comparisons to the final null, which is
        // how a CLAP host says that it lacks one. The state extension has no flag and is there in
        // each test.
        host.getExtension = [](const clap::Host* h, const char* id) -> const void* {
            FakeHost& self = of(h);
            if (std::strcmp(id, clap::kExtThreadCheck) == 0 && self.offersThreadCheck)
                return &self.threadCheck;
            if (std::strcmp(id, clap::kExtState) == 0)
                return &self.state;
            if (std::strcmp(id, clap::kExtTimerSupport) == 0 && self.offersLoop)
                return &self.timers;
            if (std::strcmp(id, clap::kExtPosixFdSupport) == 0 && self.offersLoop)
                return &self.fds;
            return nullptr;
        };
        threadCheck.isMainThread = [](const clap::Host* h) { return of(h).onMainThread; };
        threadCheck.isAudioThread = [](const clap::Host* h) { return of(h).onAudioThread; };
        state.markDirty = [](const clap::Host* h) { ++of(h).dirtyMarks; };
    }
};

using lx4test::diagnosticsOf;

// Each test starts with an instance that is created and initialised but not active, with the host
// claiming the main thread. The instance borrows the fake host and the simulated world, both
// members here, so TearDown destroys it before they go.
class ClapPlugin : public ::testing::Test {
protected:
    // The order is CLAP's own: the entry is initialised before a factory is asked for, and the
    // plug-in's init comes before its extensions are fetched. A fatal failure here skips the
    // test's body, but TearDown still runs.
    void SetUp() override
    {
        const clap::PluginEntry& entry = clapEntry();
        ASSERT_TRUE(entry.init("/nowhere/Test.clap"));
        factory = static_cast<const clap::PluginFactory*>(entry.getFactory(clap::kPluginFactoryId));
        ASSERT_NE(factory, nullptr);
        // Made directly rather than through the factory's createPlugin, so that the maker can give
        // the Input the simulated world's service. The lambda captures the fixture, which outlives
        // the instance.
        plugin = createClapPlugin(&fake.host, [this] { return new Input(world.service(std::chrono::milliseconds(750))); });
        ASSERT_NE(plugin, nullptr);
        ASSERT_TRUE(plugin->init(plugin));
        ports = static_cast<const clap::PluginAudioPorts*>(plugin->getExtension(plugin, clap::kExtAudioPorts));
        state = static_cast<const clap::PluginState*>(plugin->getExtension(plugin, clap::kExtState));
        latency = static_cast<const clap::PluginLatency*>(plugin->getExtension(plugin, clap::kExtLatency));
        ASSERT_TRUE(ports != nullptr && state != nullptr && latency != nullptr);
    }

    void TearDown() override
    {
        // A test may end, or stop at a failed assertion, with the flags changed. Without this
        // reset, destroy would come from what the host calls the wrong thread.
        fake.onMainThread = true;
        fake.onAudioThread = false;
        // Null when SetUp stopped before making an instance, or when the test has destroyed it
        // itself and cleared the pointer.
        if (plugin != nullptr)
            plugin->destroy(plugin);
        clapEntry().deinit();
    }

    // The cast holds because the fixture's makers create an Input. The reference is good only
    // while the current instance lives, so fetch it again after replacing the plug-in.
    Input::Capture& engine()
    {
        return InputTestAccess::capture(*static_cast<Input*>(clapPluginExporter(plugin)->getPluginInstancePointer()));
    }

    // Calls `call` as the audio thread does.
    template <class Call>
    auto onAudioThread(Call call)
    {
        // The flags are switched, not the thread. The call has to return a value, because its
        // result is stored while the flags are switched back; a void function needs a wrapper that
        // returns something.
        fake.onMainThread = false;
        fake.onAudioThread = true;
        auto result = call();
        // The flags end as main thread whatever they were before, so a test that wants another
        // setting has to set it again after this.
        fake.onMainThread = true;
        fake.onAudioThread = false;
        return result;
    }

    // Claims the audio thread for the call, as CLAP requires of start_processing. It answers false
    // when the plug-in refuses, for instance while it is inactive or already processing.
    bool startProcessing()
    {
        return onAudioThread([this] { return plugin->startProcessing(plugin); });
    }

    // Runs one block with a stereo 32-bit output and no input port. Both pointers need room for
    // the given number of frames. The mask is copied out even when the block was refused, and is
    // then whatever the plug-in left in a field that began as 0.
    clap::ProcessStatus processBlock(uint32_t frames, float* left, float* right, uint64_t* constantMask = nullptr)
    {
        float* channels[2] = {left, right};
        clap::AudioBuffer output{channels, nullptr, 2, 0, 0};
        clap::Process process{};
        // In CLAP, -1 says that the host has no steady time to offer.
        process.steadyTime = -1;
        process.framesCount = frames;
        process.audioOutputs = &output;
        process.audioOutputsCount = 1;
        const clap::ProcessStatus status = onAudioThread([&] { return plugin->process(plugin, &process); });
        if (constantMask != nullptr)
            *constantMask = output.constantMask;
        return status;
    }

    // Appends to the vector without clearing it, so pass an empty one to get just this state. A
    // small maxPerWrite plays a host that takes the data in pieces.
    bool save(Bytes& bytes, int64_t maxPerWrite = INT64_MAX)
    {
        struct Sink {
            Bytes* bytes;
            int64_t maxPerWrite;
        } sink{&bytes, maxPerWrite};
        clap::OutputStream stream{&sink, [](const clap::OutputStream* s, const void* data, uint64_t size) -> int64_t {
                                      Sink& out = *static_cast<Sink*>(s->context);
                                      // The stream may take less than it was offered and reports
                                      // how much it took, so the plug-in has to offer the rest
                                      // again. With maxPerWrite 1, a 3-byte write takes three
                                      // calls.
                                      const int64_t taken = std::min<int64_t>(static_cast<int64_t>(size), out.maxPerWrite);
                                      const auto* begin = static_cast<const uint8_t*>(data);
                                      out.bytes->insert(out.bytes->end(), begin, begin + taken);
                                      return taken;
                                  }};
        return state->save(plugin, &stream);
    }

    // A failed save is recorded without ending the test, and the bytes that arrived until then are
    // still returned for the caller's comparison.
    Bytes saved()
    {
        Bytes bytes;
        EXPECT_TRUE(save(bytes));
        return bytes;
    }

    // Reads `chunk`, at most `maxPerRead` bytes a call; a stream that fails
    // after `failAfter` reads answers -1.
    bool load(const Bytes& chunk, size_t maxPerRead = SIZE_MAX, int failAfter = -1)
    {
        struct Source {
            const Bytes* chunk;
            size_t at;
            size_t maxPerRead;
            int readsLeft;
        } source{&chunk, 0, maxPerRead, failAfter};
        clap::InputStream stream{&source, [](const clap::InputStream* s, void* buffer, uint64_t size) -> int64_t {
                                     Source& in = *static_cast<Source*>(s->context);
                                     // The count is tested before it is lowered. With failAfter 2,
                                     // two reads are answered and the third gives -1; with 0 the
                                     // first read fails; the default of -1 is below both tests and
                                     // never fails.
                                     if (in.readsLeft == 0)
                                         return -1;
                                     if (in.readsLeft > 0)
                                         --in.readsLeft;
                                     // The smallest of what is asked for, what a call may give and
                                     // what is left, so the position cannot pass the chunk's end.
                                     // Once nothing is left the count is 0, which tells the reader
                                     // that the stream has ended.
                                     const size_t count = std::min({static_cast<size_t>(size), in.maxPerRead,
                                                                    in.chunk->size() - in.at});
                                     // An empty vector's data() may be null, and memcpy must not
                                     // be given a null pointer even for no bytes.
                                     if (count > 0)
                                         std::memcpy(buffer, in.chunk->data() + in.at, count);
                                     in.at += count;
                                     return static_cast<int64_t>(count);
                                 }};
        return state->load(plugin, &stream);
    }

    // The state's bytes when this is the selected device, made by the same text builder the tests
    // include, so that expectations do not spell out the format. An empty string gives the chunk
    // of a new instance.
    static Bytes chunkOf(const std::string& device)
    {
        const std::string text = buildStateText({{String("device"), String(device.c_str())}});
        return Bytes(text.begin(), text.end());
    }

    // Declared ahead of the plug-in's pointers and outlives the instance, which captures from it
    // through the service handed out in SetUp. No device is plugged in here, so these instances
    // render silence.
    lx4test::SimulatedDevices world;
    FakeHost fake;
    const clap::PluginFactory* factory = nullptr;
    const clap::Plugin* plugin = nullptr;
    // This table and the two below are fetched from the instance made in SetUp. A test that
    // replaces the instance fetches what it needs from the new one.
    const clap::PluginAudioPorts* ports = nullptr;
    const clap::PluginState* state = nullptr;
    const clap::PluginLatency* latency = nullptr;
};

TEST_F(ClapPlugin, TheFactoryDescribesOnePluginAndMakesItByItsIdOnly)
{
    EXPECT_EQ(factory->getPluginCount(factory), 1u);
    const clap::PluginDescriptor* descriptor = factory->getPluginDescriptor(factory, 0);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_STREQ(descriptor->id, "com.quilbex.lx4-input");
    EXPECT_STREQ(descriptor->name, "Tarnik Tendra LX-4 Input");
    EXPECT_STREQ(descriptor->vendor, "Quilbex");
    EXPECT_STREQ(descriptor->version, "0.1.0");
    ASSERT_NE(descriptor->features, nullptr);
    std::vector<std::string> features;
    // The list carries no length: a null pointer ends it.
    for (const char* const* feature = descriptor->features; *feature != nullptr; ++feature)
        features.emplace_back(*feature);
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "stereo"}));
    // Compares addresses: the instance points at the very descriptor the factory hands out, not at
    // an equal copy.
    EXPECT_EQ(plugin->desc, descriptor);

    // Four refusals counted together: an index past the single plug-in, an unknown id, no id and
    // no host. Each has to answer null and add one line.
    std::vector<std::string> lines = diagnosticsOf([&] {
        EXPECT_EQ(factory->getPluginDescriptor(factory, 1), nullptr);
        EXPECT_EQ(factory->createPlugin(factory, &fake.host, "com.quilbex.other"), nullptr);
        EXPECT_EQ(factory->createPlugin(factory, &fake.host, nullptr), nullptr);
        EXPECT_EQ(factory->createPlugin(factory, nullptr, descriptor->id), nullptr);
    });
    EXPECT_EQ(lines.size(), 4u) << "one line per refusal";
    EXPECT_EQ(clapEntry().getFactory("clap.something-else"), nullptr);
}

// The folder is what remains of the path SetUp gave to the entry's init, "/nowhere/Test.clap",
// without its last part.
TEST_F(ClapPlugin, InstancesKnowTheFolderTheFileWasLoadedFrom)
{
    Plugin* instance = clapPluginExporter(plugin)->getPluginInstancePointer();
    EXPECT_STREQ(instance->getBundlePath(), "/nowhere");
    EXPECT_FALSE(instance->isDummyInstance());
}

TEST_F(ClapPlugin, OneStereoMainPortEachWay)
{
    for (const bool isInput : {true, false}) {
        SCOPED_TRACE(isInput ? "input" : "output");
        ASSERT_EQ(ports->count(plugin, isInput), 1u);
        clap::AudioPortInfo info{};
        ASSERT_TRUE(ports->get(plugin, 0, isInput, &info));
        EXPECT_EQ(info.channelCount, 2u);
        EXPECT_EQ(info.flags, clap::kAudioPortIsMain);
        EXPECT_STREQ(info.portType, clap::kPortStereo);
        // The invalid id names no partner port, so the host is not offered processing in place.
        EXPECT_EQ(info.inPlacePair, clap::kInvalidId);
        EXPECT_EQ(diagnosticsOf([&] { EXPECT_FALSE(ports->get(plugin, 1, isInput, &info)); }).size(), 1u);
    }
}

// Reads the engine itself to see that the host's calls arrive. The second activation uses another
// rate, which shows that the instance takes the new value rather than keeping the first.
TEST_F(ClapPlugin, ActivateAndDeactivateReachThePluginOnceEach)
{
    EXPECT_FALSE(CaptureTestAccess::active(engine()));
    ASSERT_TRUE(plugin->activate(plugin, 96000.0, 1, 128));
    EXPECT_TRUE(CaptureTestAccess::active(engine()));
    Plugin* instance = clapPluginExporter(plugin)->getPluginInstancePointer();
    EXPECT_EQ(instance->getSampleRate(), 96000.0);
    EXPECT_EQ(instance->getBufferSize(), 128u);
    EXPECT_EQ(latency->get(plugin), 0u);

    plugin->deactivate(plugin);
    EXPECT_FALSE(CaptureTestAccess::active(engine()));
    ASSERT_TRUE(plugin->activate(plugin, 48000.0, 32, 256));
    EXPECT_TRUE(CaptureTestAccess::active(engine()));
    EXPECT_EQ(instance->getSampleRate(), 48000.0);
    plugin->deactivate(plugin);
    // The generation is 1 before any deactivation and goes up by one over each activation and
    // deactivation pair: 1, then 2, then 3. A call that reached the engine twice could show up
    // here as a higher number.
    EXPECT_EQ(CaptureTestAccess::generation(engine()), 3u) << "two activations, two deactivations";
}

TEST_F(ClapPlugin, ProcessingWritesTheBlockAndMarksSilentChannelsConstant)
{
    ASSERT_TRUE(plugin->activate(plugin, 48000.0, 1, 64));
    // Filled with 3.0, a value silence cannot produce, so that samples left alone differ from
    // samples written as 0.
    std::vector<float> left(64, 3.0f), right(64, 3.0f);
    EXPECT_EQ(diagnosticsOf([&] { EXPECT_EQ(processBlock(64, left.data(), right.data()), clap::kProcessError); }).size(), 1u)
        << "process before start_processing is refused";
    EXPECT_EQ(left[0], 3.0f) << "a refused block writes nothing";

    ASSERT_TRUE(startProcessing());
    uint64_t constantMask = 0;
    EXPECT_EQ(processBlock(64, left.data(), right.data(), &constantMask), clap::kProcessContinue);
    for (size_t i = 0; i < 64; ++i)
        ASSERT_TRUE(left[i] == 0.0f && right[i] == 0.0f) << i;
    // Bit 0 stands for the left channel and bit 1 for the right, so 0b11 marks both as constant.
    EXPECT_EQ(constantMask, 0b11u) << "with no device the output is silence";

    // One frame more than the 64 given to activate. Both channels may share this buffer because
    // the block is refused.
    std::vector<float> big(65);
    EXPECT_EQ(diagnosticsOf([&] { EXPECT_EQ(processBlock(65, big.data(), big.data()), clap::kProcessError); }).size(), 1u)
        << "a block larger than activate's largest is refused";

    // stopProcessing returns nothing, so the lambda returns a 0 for the helper to store.
    // Processing stops on the audio thread before the main thread deactivates, the order CLAP asks
    // for.
    onAudioThread([this] {
        plugin->stopProcessing(plugin);
        return 0;
    });
    plugin->deactivate(plugin);
}

TEST_F(ClapPlugin, SixtyFourBitBuffersAreRefused)
{
    ASSERT_TRUE(plugin->activate(plugin, 48000.0, 1, 64));
    ASSERT_TRUE(startProcessing());
    std::vector<double> left(64, 3.0), right(64, 3.0);
    double* channels[2] = {left.data(), right.data()};
    // The 32-bit pointer is null and the 64-bit one is set; everything else is a valid block, so
    // the sample format is the reason for the refusal.
    clap::AudioBuffer output{nullptr, channels, 2, 0, 0};
    clap::Process process{};
    process.framesCount = 64;
    process.audioOutputs = &output;
    process.audioOutputsCount = 1;
    // Both calls are refused, but only one line comes out of the two, so a host that repeats the
    // mistake with each block does not fill the log.
    EXPECT_EQ(diagnosticsOf([&] {
                  EXPECT_EQ(onAudioThread([&] { return plugin->process(plugin, &process); }), clap::kProcessError);
                  EXPECT_EQ(onAudioThread([&] { return plugin->process(plugin, &process); }), clap::kProcessError);
              }).size(),
              1u)
        << "the audio thread's refusal is reported once";
    EXPECT_EQ(left[0], 3.0);
}

// A call the host makes in the wrong state or on the wrong thread.
struct MisuseCase {
    // Becomes the last part of the test's name, so it has to be unique in the list and made of
    // characters GoogleTest allows in names.
    const char* name;
    // What the test does before the call, then the call; true when the
    // call answered with its failure value.
    std::function<void(ClapPlugin&)> before;
    // Runs while the diagnostic lines are collected. What the step before it writes is not
    // counted.
    std::function<bool(ClapPlugin&)> refusedCall;
};

// GoogleTest finds this by its name and signature, and shows the case's name in listings instead
// of the struct's bytes.
void PrintTo(const MisuseCase& c, std::ostream* out) { *out << c.name; }

// The using declarations make protected members of the fixture public, because the cases' lambdas
// are not members and could not reach them otherwise.
class ClapMisuse : public ClapPlugin, public ::testing::WithParamInterface<MisuseCase> {
public:
    using ClapPlugin::fake;
    using ClapPlugin::plugin;
    using ClapPlugin::processBlock;
    using ClapPlugin::startProcessing;
    using ClapPlugin::load;
    using ClapPlugin::save;
    using ClapPlugin::chunkOf;
    using ClapPlugin::latency;
    using ClapPlugin::engine;
};

TEST_P(ClapMisuse, RefusedWithOneLine)
{
    const MisuseCase& c = GetParam();
    c.before(*this);
    bool refused = false;
    // The refusal and the line are checked separately: a call that fails silently and one that
    // complains but goes through both fail the test.
    const std::vector<std::string> lines = diagnosticsOf([&] { refused = c.refusedCall(*this); });
    EXPECT_TRUE(refused);
    EXPECT_EQ(lines.size(), 1u);
    fake.onMainThread = true;
    fake.onAudioThread = false;
}

// For calls that are already wrong in the state SetUp leaves: initialised, inactive, on the main
// thread.
void nothing(ClapPlugin&) {}

// Brings the instance to the active state with blocks of 1 to 64 frames, but does not start
// processing.
void activated(ClapPlugin& t)
{
    ASSERT_TRUE(static_cast<ClapMisuse&>(t).plugin->activate(static_cast<ClapMisuse&>(t).plugin, 48000.0, 1, 64));
}

// The cases take a ClapPlugin because MisuseCase is declared before ClapMisuse. The downcast holds
// because RefusedWithOneLine, which runs them, passes itself.
ClapMisuse& as(ClapPlugin& t) { return static_cast<ClapMisuse&>(t); }

// Each entry runs as its own test, such as Calls/ClapMisuse.RefusedWithOneLine/InitTwice, on a
// fresh instance. For LatencyWhileInactive the answer 0 is also what an active instance gives, so
// there the diagnostic line is what tells a refusal from an answer.
INSTANTIATE_TEST_SUITE_P(
    Calls, ClapMisuse,
    ::testing::Values(
        MisuseCase{"InitTwice", nothing, [](ClapPlugin& t) { return !as(t).plugin->init(as(t).plugin); }},
        MisuseCase{"ActivateTwice", activated,
                   [](ClapPlugin& t) { return !as(t).plugin->activate(as(t).plugin, 48000.0, 1, 64); }},
        MisuseCase{"ActivateWithoutARate", nothing,
                   [](ClapPlugin& t) { return !as(t).plugin->activate(as(t).plugin, 0.0, 1, 64); }},
        MisuseCase{"ActivateWithNoBlock", nothing,
                   [](ClapPlugin& t) { return !as(t).plugin->activate(as(t).plugin, 48000.0, 0, 0); }},
        MisuseCase{"ActivateOffTheMainThread",
                   [](ClapPlugin& t) { as(t).fake.onMainThread = false; },
                   [](ClapPlugin& t) {
                       const bool refused = !as(t).plugin->activate(as(t).plugin, 48000.0, 1, 64);
                       // The failure value alone would not show that the engine was left as it
                       // was, so its active flag is read too.
                       return refused && !CaptureTestAccess::active(as(t).engine());
                   }},
        MisuseCase{"DeactivateInactive", nothing,
                   [](ClapPlugin& t) {
                       as(t).plugin->deactivate(as(t).plugin);
                       // deactivate returns nothing, so the refusal is read from the engine: its
                       // generation is still the initial 1.
                       return CaptureTestAccess::generation(as(t).engine()) == 1u;
                   }},
        MisuseCase{"StartProcessingInactive", nothing, [](ClapPlugin& t) { return !as(t).startProcessing(); }},
        MisuseCase{"StartProcessingOnTheMainThread", activated,
                   [](ClapPlugin& t) { return !as(t).plugin->startProcessing(as(t).plugin); }},
        MisuseCase{"StartProcessingTwice",
                   [](ClapPlugin& t) {
                       activated(t);
                       ASSERT_TRUE(as(t).startProcessing());
                   },
                   [](ClapPlugin& t) { return !as(t).startProcessing(); }},
        MisuseCase{"ProcessOnTheMainThread",
                   [](ClapPlugin& t) {
                       activated(t);
                       ASSERT_TRUE(as(t).startProcessing());
                   },
                   [](ClapPlugin& t) {
                       // A well-formed block after a proper start, so the thread is the one thing
                       // wrong. The fixture's processBlock would not do, as it claims the audio
                       // thread.
                       float left[4] = {}, right[4] = {};
                       float* channels[2] = {left, right};
                       clap::AudioBuffer output{channels, nullptr, 2, 0, 0};
                       clap::Process process{};
                       process.framesCount = 4;
                       process.audioOutputs = &output;
                       process.audioOutputsCount = 1;
                       return as(t).plugin->process(as(t).plugin, &process) == clap::kProcessError;
                   }},
        MisuseCase{"ProcessWithoutData",
                   [](ClapPlugin& t) {
                       activated(t);
                       ASSERT_TRUE(as(t).startProcessing());
                   },
                   [](ClapPlugin& t) {
                       // The thread is right here and the data is missing. The flags stay changed
                       // when the lambda returns, and the test's body sets them back.
                       as(t).fake.onMainThread = false;
                       as(t).fake.onAudioThread = true;
                       return as(t).plugin->process(as(t).plugin, nullptr) == clap::kProcessError;
                   }},
        MisuseCase{"LatencyWhileInactive", nothing, [](ClapPlugin& t) { return as(t).latency->get(as(t).plugin) == 0; }},
        MisuseCase{"SaveOffTheMainThread",
                   [](ClapPlugin& t) { as(t).fake.onMainThread = false; },
                   [](ClapPlugin& t) {
                       Bytes bytes;
                       // The stream must not have received a single byte either, so a host cannot
                       // keep part of a state.
                       return !as(t).save(bytes) && bytes.empty();
                   }},
        MisuseCase{"LoadOffTheMainThread",
                   [](ClapPlugin& t) { as(t).fake.onMainThread = false; },
                   [](ClapPlugin& t) { return !as(t).load(as(t).chunkOf("never")); }},
        MisuseCase{"LoadWithoutAStream", nothing,
                   [](ClapPlugin& t) {
                       // Fetched again because the fixture's own state pointer is not among the
                       // members ClapMisuse makes public.
                       const auto* state = static_cast<const clap::PluginState*>(
                           as(t).plugin->getExtension(as(t).plugin, clap::kExtState));
                       return !state->load(as(t).plugin, nullptr);
                   }},
        MisuseCase{"PortsOfAnotherModule", nothing,
                   [](ClapPlugin& t) {
                       // A zeroed plug-in struct that createClapPlugin did not make. The count
                       // must be 0 where a real instance answers 1.
                       clap::Plugin stranger{};
                       const auto* ports = static_cast<const clap::PluginAudioPorts*>(
                           as(t).plugin->getExtension(as(t).plugin, clap::kExtAudioPorts));
                       return ports->count(&stranger, true) == 0;
                   }}),
    [](const ::testing::TestParamInfo<MisuseCase>& info) { return std::string(info.param.name); });

// Destroying an instance that is still active and processing gives one line in total, not one for
// each step that was left out.
TEST_F(ClapPlugin, DestroyWhileActiveDeactivatesFirst)
{
    ASSERT_TRUE(plugin->activate(plugin, 48000.0, 1, 64));
    ASSERT_TRUE(startProcessing());
    const std::vector<std::string> lines = diagnosticsOf([&] {
        plugin->destroy(plugin);
        // Tells TearDown that the instance is gone; without it destroy would be called a second
        // time on a dead pointer.
        plugin = nullptr;
    });
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(ClapPlugin, TheStateIsTheChunkOfEveryFormat)
{
    EXPECT_EQ(saved(), chunkOf("")) << "a new instance has no selection";
    ASSERT_TRUE(load(chunkOf("usb:LX-4 #2")));
    EXPECT_EQ(saved(), chunkOf("usb:LX-4 #2"));
    // The mark is for changes the host does not know of yet, and a state it loaded itself is not
    // one.
    EXPECT_EQ(fake.dirtyMarks, 0) << "a host's load is no change the host must be told of";

    // Pieces of one byte each way give the same result.
    ASSERT_TRUE(load(chunkOf("one-byte"), 1));
    Bytes bytes;
    // The vector has to be empty here, since save appends to it.
    ASSERT_TRUE(save(bytes, 1));
    EXPECT_EQ(bytes, chunkOf("one-byte"));
}

TEST_F(ClapPlugin, TheReadersOutcomesBecomeTrueOrFalseWithOneLine)
{
    ASSERT_TRUE(load(chunkOf("before")));
    // The pair, then neither the section's end nor the chunk's.
    const Bytes cut = chunkOf("cut");
    const Bytes truncated(cut.begin(), cut.end() - 20);
    // The cases share one instance and depend on their order, as each starts from the selection
    // the last one left: "before", "new", still "new", "cut", still "cut". The chunk without its
    // end is reported as failed, yet its complete pair has already taken effect.
    const struct {
        const char* name;
        Bytes chunk;
        int failAfter;
        bool loaded;
        const char* selectionAfter;
    } cases[] = {
        {"a whole chunk", chunkOf("new"), -1, true, "new"},
        {"an empty stream", Bytes{}, -1, false, "new"},
        {"a chunk without its end", truncated, -1, false, "cut"},
        {"a stream that fails", chunkOf("never"), 0, false, "cut"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> lines = diagnosticsOf([&] { EXPECT_EQ(load(c.chunk, SIZE_MAX, c.failAfter), c.loaded); });
        // A load that succeeds writes nothing, and one that fails writes exactly one line.
        EXPECT_EQ(lines.size(), c.loaded ? 0u : 1u);
        EXPECT_EQ(saved(), chunkOf(c.selectionAfter));
    }
}

// What the editor is and takes, up to the window the host gives it (which
// the end-to-end cases give it).
TEST_F(ClapPlugin, TheEditorIsEmbeddedInTheWindowSystemsWindowAtItsOneSize)
{
    const auto* gui = static_cast<const clap::PluginGui*>(plugin->getExtension(plugin, clap::kExtGui));
    ASSERT_NE(gui, nullptr);
    EXPECT_TRUE(gui->isApiSupported(plugin, clap::kWindowApiX11, false));
    EXPECT_FALSE(gui->isApiSupported(plugin, clap::kWindowApiX11, true)) << "never floating";
    EXPECT_FALSE(gui->isApiSupported(plugin, clap::kWindowApiWayland, false));
    const char* api = nullptr;
    // Starts as the opposite of the expected answer, so the check below shows that the call wrote
    // it.
    bool floating = true;
    ASSERT_TRUE(gui->getPreferredApi(plugin, &api, &floating));
    EXPECT_STREQ(api, clap::kWindowApiX11);
    EXPECT_FALSE(floating);
    EXPECT_FALSE(gui->canResize(plugin));

    // None of these refusals may leave an editor behind: the create that follows them has to
    // succeed.
    const std::vector<std::string> refusals = diagnosticsOf([&] {
        EXPECT_FALSE(gui->create(plugin, clap::kWindowApiX11, true)) << "floating";
        EXPECT_FALSE(gui->create(plugin, clap::kWindowApiWin32, false)) << "another window system's";
        uint32_t width = 0, height = 0;
        EXPECT_FALSE(gui->getSize(plugin, &width, &height)) << "before create";
    });
    EXPECT_EQ(refusals.size(), 3u);

    ASSERT_TRUE(gui->create(plugin, clap::kWindowApiX11, false));
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(gui->getSize(plugin, &width, &height));
    EXPECT_EQ(width, 500u);
    EXPECT_EQ(height, 152u);
    EXPECT_EQ(diagnosticsOf([&] { EXPECT_FALSE(gui->create(plugin, clap::kWindowApiX11, false)); }).size(), 1u)
        << "a second editor is refused";
    // Names another window system than the editor was created for, with no window handle. The
    // editor stays without a parent, which is why the show after it is refused as well.
    const clap::Window wayland{clap::kWindowApiWayland, {nullptr}};
    EXPECT_EQ(diagnosticsOf([&] { EXPECT_FALSE(gui->setParent(plugin, &wayland)); }).size(), 1u);
    EXPECT_EQ(diagnosticsOf([&] { EXPECT_FALSE(gui->show(plugin)); }).size(), 1u) << "no window to show yet";
    gui->destroy(plugin);
    // destroy returns nothing, so the line is the one sign that the second call was noticed.
    EXPECT_EQ(diagnosticsOf([&] { gui->destroy(plugin); }).size(), 1u) << "destroyed twice";
}

// The host's scale factor: the size the editor will be made at, never below
// its own; DPF_SCALE_FACTOR, when set, wins and the host's is declined.
TEST_F(ClapPlugin, TheHostsScaleSizesTheEditorUnlessTheEnvironmentSetsOne)
{
    const auto* gui = static_cast<const clap::PluginGui*>(plugin->getExtension(plugin, clap::kExtGui));
    ASSERT_TRUE(gui->create(plugin, clap::kWindowApiX11, false));
    // The editor's own size is 500 by 152. A factor of 1.5 gives 750 by 228; 0.5 would give 250 by
    // 76, so the size stays at 500 by 152, although the call still answers true.
    const struct {
        double scale;
        bool taken;
        uint32_t width, height;
    } cases[] = {{2.0, true, 1000, 304}, {1.5, true, 750, 228}, {0.5, true, 500, 152}};
    ::unsetenv("DPF_SCALE_FACTOR");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        EXPECT_EQ(gui->setScale(plugin, c.scale), c.taken);
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(gui->getSize(plugin, &width, &height));
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
    // Zero is no usable factor and is refused with a line, unlike 0.5, which is accepted.
    EXPECT_EQ(diagnosticsOf([&] { EXPECT_FALSE(gui->setScale(plugin, 0.0)); }).size(), 1u);
    ::setenv("DPF_SCALE_FACTOR", "1.25", 1);
    // The variable belongs to the whole process, so it is removed again right after this check to
    // keep it from later tests.
    EXPECT_FALSE(gui->setScale(plugin, 2.0)) << "the environment's factor wins";
    ::unsetenv("DPF_SCALE_FACTOR");
    gui->destroy(plugin);
}

// As a VST3 host without a run loop: the editor could never idle or read
// its window's events, so none is made.
TEST_F(ClapPlugin, WithoutTheHostsTimersAndDescriptorsTheEditorIsRefused)
{
    // SetUp's instance was made while the host still offered both extensions, so it is replaced.
    // The new one goes into the same pointer, and TearDown destroys it.
    plugin->destroy(plugin);
    fake.offersLoop = false;
    plugin = createClapPlugin(&fake.host, [this] { return new Input(world.service(std::chrono::milliseconds(750))); });
    ASSERT_TRUE(plugin->init(plugin));
    const auto* gui = static_cast<const clap::PluginGui*>(plugin->getExtension(plugin, clap::kExtGui));
    const std::vector<std::string> lines = diagnosticsOf([&] { EXPECT_FALSE(gui->create(plugin, clap::kWindowApiX11, false)); });
    ASSERT_EQ(lines.size(), 1u);
    // The line has to name what the host lacks, so that a user can tell why no editor opens.
    EXPECT_NE(lines[0].find("timer-support and posix-fd-support"), std::string::npos) << lines[0];
}

TEST_F(ClapPlugin, WithoutThreadCheckEveryThreadIsTrusted)
{
    // Destroyed before the flags change, because this first instance was made with a thread check
    // and would be told it is on the wrong thread.
    plugin->destroy(plugin);
    fake.offersThreadCheck = false;
    // Both flags now say no, so if the plug-in still got answers from a thread check, the calls
    // below would be refused. Without the extension there is nothing to ask, and they go through.
    fake.onMainThread = false;
    plugin = createClapPlugin(&fake.host, [this] { return new Input(world.service(std::chrono::milliseconds(750))); });
    ASSERT_TRUE(plugin->init(plugin));
    EXPECT_TRUE(plugin->activate(plugin, 48000.0, 1, 64));
    // Called directly, without the helper that claims the audio thread, since no flag is consulted
    // here.
    EXPECT_TRUE(plugin->startProcessing(plugin));
    plugin->stopProcessing(plugin);
    plugin->deactivate(plugin);
}

} // namespace
} // namespace DISTRHO
