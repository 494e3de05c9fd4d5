// A small CLAP plug-in that tells how a host drives it, to test lx4_host's
// CLAP side and lx4-host against. It reports each call, checks the order of
// the calls and the thread each comes on (as the host's thread-check tells
// it), and misbehaves on request (its reports and switches:
// fake_reports.hpp).
//
// LX4_FAKE_PLUGIN (read when the file is loaded and again at the entry's
// init, as a program may load it once and init it many times) holds
// comma-separated switches:
//   fail=CALL      that call answers failure; CALL is one of entry-init,
//                  create, init, activate, start_processing, process,
//                  save, load
//   no-factory     the entry offers no plug-in factory
//   no-plugins     the factory counts no plug-in
//   version-0      the entry speaks CLAP 0.9 (read at loading only)
//   tone           process outputs silence for the first 0.25 s, then a sine
//                  of 1000 Hz, amplitude 0.5, on the left and one of 250 Hz,
//                  amplitude 0.25, on the right (instead of 0.5 and -0.25)
// Its state is whatever bytes it was last given (none at first).
#include "clap/abi.hpp"
#include "fake_reports.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using lx4fake::report;
using lx4fake::switchedOn;

// The switch is matched as one whole text: fails("init") asks for "fail=init".
bool fails(const char* call)
{
    return switchedOn(std::string("fail=") + call);
}

// State of one created plug-in. The clap::Plugin handed to the host is a member, and its
// pluginData points back to this object, so both live and die together. The three flags follow the
// life cycle and let each call check that it comes in order.
struct FakeInstance {
    clap::Plugin plugin{};
    const clap::Host* host = nullptr;
    // Null until pluginInit asks the host for it, and still null afterwards if the host offers
    // none.
    const clap::HostThreadCheck* threadCheck = nullptr;
    bool initialized = false;
    bool active = false;
    bool processing = false;
    double sampleRate = 0;
    uint32_t maxFrames = 0;
    // Frames output since creation. Neither activate nor reset sets it back, so the tone's time
    // runs on across them.
    uint64_t framesDone = 0;
    std::vector<uint8_t> state;
};

FakeInstance& of(const clap::Plugin* plugin)
{
    // pluginData is an untyped pointer, which is how a const clap::Plugin still leads to state
    // that can be changed.
    return *static_cast<FakeInstance*>(plugin->pluginData);
}

// What thread-check says of this call; without it nothing is checked.
void expectMainThread(FakeInstance& fake, const char* call)
{
    if (fake.threadCheck != nullptr && !fake.threadCheck->isMainThread(fake.host))
        report(std::string("violation: ") + call + " not on the main thread");
}

void expectAudioThread(FakeInstance& fake, const char* call)
{
    if (fake.threadCheck != nullptr && !fake.threadCheck->isAudioThread(fake.host))
        report(std::string("violation: ") + call + " not on the audio thread");
}

void expect(bool condition, const char* what)
{
    // A broken rule is only reported; the calling function carries on, so code after it cannot
    // rely on the condition.
    if (!condition)
        report(std::string("violation: ") + what);
}

const char* const kFeatures[] = {"audio-effect", "stereo", nullptr};
const clap::PluginDescriptor kDescriptor{
    {1, 2, 2}, "org.lx4.fake-clap", "Lx4 Fake Clap", "Fake Maker", "", "", "", "1.2.3", "a fake", kFeatures,
};

bool pluginInit(const clap::Plugin* plugin)
{
    FakeInstance& fake = of(plugin);
    // Must come before the first thread check, which does nothing while threadCheck is null.
    fake.threadCheck = static_cast<const clap::HostThreadCheck*>(fake.host->getExtension(fake.host, clap::kExtThreadCheck));
    expectMainThread(fake, "init");
    expect(!fake.initialized, "init twice");
    report("init");
    // The call is reported before it fails, so the host's attempt still shows. initialized stays
    // false, and a later activate is then reported as a violation.
    if (fails("init"))
        return false;
    fake.initialized = true;
    return true;
}

void pluginDestroy(const clap::Plugin* plugin)
{
    FakeInstance& fake = of(plugin);
    expectMainThread(fake, "destroy");
    expect(!fake.active, "destroyed while active");
    report("destroy");
    // Frees the clap::Plugin too, so the host's pointer is dangling from here on. This is the only
    // place an instance is freed, also after a failed init.
    delete &fake;
}

bool pluginActivate(const clap::Plugin* plugin, double sampleRate, uint32_t minFrames, uint32_t maxFrames)
{
    FakeInstance& fake = of(plugin);
    expectMainThread(fake, "activate");
    expect(fake.initialized && !fake.active, "activate while not initialized or active");
    expect(minFrames >= 1 && minFrames <= maxFrames, "activate with block sizes out of order");
    // The cast drops the fraction: 44100.5 with blocks of 1 to 512 is reported as "activate 44100
    // 1 512".
    report("activate " + std::to_string(static_cast<long>(sampleRate)) + " " + std::to_string(minFrames) + " " +
           std::to_string(maxFrames));
    if (fails("activate"))
        return false;
    // Set only on success, so a deactivate after a failed activate counts as a violation.
    fake.active = true;
    fake.sampleRate = sampleRate;
    fake.maxFrames = maxFrames;
    return true;
}

void pluginDeactivate(const clap::Plugin* plugin)
{
    FakeInstance& fake = of(plugin);
    expectMainThread(fake, "deactivate");
    expect(fake.active && !fake.processing, "deactivate while inactive or processing");
    report("deactivate");
    fake.active = false;
}

bool pluginStartProcessing(const clap::Plugin* plugin)
{
    FakeInstance& fake = of(plugin);
    expectAudioThread(fake, "start_processing");
    expect(fake.active && !fake.processing, "start_processing while inactive or processing");
    report("start_processing");
    if (fails("start_processing"))
        return false;
    fake.processing = true;
    return true;
}

void pluginStopProcessing(const clap::Plugin* plugin)
{
    FakeInstance& fake = of(plugin);
    expectAudioThread(fake, "stop_processing");
    expect(fake.processing, "stop_processing while not processing");
    report("stop_processing");
    fake.processing = false;
}

void pluginReset(const clap::Plugin* plugin)
{
    report("reset");
    expectAudioThread(of(plugin), "reset");
}

clap::ProcessStatus pluginProcess(const clap::Plugin* plugin, const clap::Process* process)
{
    FakeInstance& fake = of(plugin);
    expectAudioThread(fake, "process");
    expect(fake.processing, "process while not processing");
    expect(process->framesCount <= fake.maxFrames, "a block larger than activate's largest");
    expect(process->audioOutputsCount == 1 && process->audioOutputs[0].channelCount == 2 &&
               process->audioOutputs[0].data32 != nullptr,
           "process without one stereo 32-bit output");
    if (fails("process"))
        return clap::kProcessError;
    // The checks above only report, so a missing output has to be ruled out again before samples
    // are written. framesDone advances either way.
    if (process->audioOutputsCount == 1 && process->audioOutputs[0].data32 != nullptr) {
        float* const* out = process->audioOutputs[0].data32;
        const bool tone = switchedOn("tone");
        for (uint32_t i = 0; i < process->framesCount; ++i) {
            // Time is counted from the end of the silence, and framesDone keeps it continuous from
            // block to block. At 48000 Hz frame 12000 gives t = 0, where both sines start at zero;
            // frame 12012 gives t = 0.00025, a quarter period of 1000 Hz, so the left sample is
            // 0.5.
            const double t = static_cast<double>(fake.framesDone + i) / fake.sampleRate - 0.25;
            if (!tone) {
                out[0][i] = 0.5f;
                out[1][i] = -0.25f;
            } else if (t < 0) {
                out[0][i] = out[1][i] = 0.0f;
            } else {
                out[0][i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * t));
                out[1][i] = static_cast<float>(0.25 * std::sin(2 * M_PI * 250.0 * t));
            }
        }
    }
    fake.framesDone += process->framesCount;
    return clap::kProcessContinue;
}

bool stateSave(const clap::Plugin* plugin, const clap::OutputStream* stream)
{
    FakeInstance& fake = of(plugin);
    expectMainThread(fake, "save");
    report("save");
    if (fails("save"))
        return false;
    // The stream may take fewer bytes than offered, so writing resumes at done. An empty state
    // writes nothing and succeeds.
    size_t done = 0;
    while (done < fake.state.size()) {
        const int64_t wrote = stream->write(stream, fake.state.data() + done, fake.state.size() - done);
        // Zero counts as failure as well; otherwise a stream that takes nothing would keep this
        // loop running forever.
        if (wrote <= 0)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

bool stateLoad(const clap::Plugin* plugin, const clap::InputStream* stream)
{
    FakeInstance& fake = of(plugin);
    expectMainThread(fake, "load");
    report("load");
    if (fails("load"))
        return false;
    // Gathered apart from fake.state, so a read error midway leaves the earlier state untouched.
    std::vector<uint8_t> bytes;
    uint8_t buffer[7]; // small: the host must handle pieces
    for (;;) {
        // A state of 20 bytes needs at least three reads, 7, 7 and 6 bytes, and one more that
        // returns 0 to mark the end.
        const int64_t got = stream->read(stream, buffer, sizeof(buffer));
        if (got < 0)
            return false;
        if (got == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    fake.state = bytes;
    return true;
}

const clap::PluginState kState{stateSave, stateLoad};

uint32_t portCount(const clap::Plugin*, bool)
{
    // One port in each direction; the flag that tells input from output is ignored.
    return 1;
}

bool portGet(const clap::Plugin*, uint32_t index, bool isInput, clap::AudioPortInfo* info)
{
    if (index != 0)
        return false;
    // Fields not set below are left at zero instead of holding whatever the host's memory
    // contained.
    std::memset(info, 0, sizeof(*info));
    std::snprintf(info->name, sizeof(info->name), "%s", isInput ? "In" : "Out");
    info->flags = clap::kAudioPortIsMain;
    info->channelCount = 2;
    info->portType = clap::kPortStereo;
    // Says that the port has no partner for in-place processing.
    info->inPlacePair = clap::kInvalidId;
    return true;
}

const clap::PluginAudioPorts kPorts{portCount, portGet};

uint32_t latencyGet(const clap::Plugin* plugin)
{
    // Reading too early is reported, but the answer is 17 all the same.
    expect(of(plugin).active, "latency read while inactive");
    return 17;
}

const clap::PluginLatency kLatency{latencyGet};

const void* pluginExtension(const clap::Plugin*, const char* id)
{
    // Ids are compared by their text, as host and plug-in hold separate copies of the strings. The
    // tables returned are static and shared by all instances, so the host frees nothing.
    if (std::strcmp(id, clap::kExtState) == 0)
        return &kState;
    if (std::strcmp(id, clap::kExtAudioPorts) == 0)
        return &kPorts;
    if (std::strcmp(id, clap::kExtLatency) == 0)
        return &kLatency;
    return nullptr;
}

void pluginOnMainThread(const clap::Plugin*) {}

uint32_t factoryCount(const clap::PluginFactory*)
{
    return switchedOn("no-plugins") ? 0 : 1;
}

const clap::PluginDescriptor* factoryDescriptor(const clap::PluginFactory*, uint32_t index)
{
    return index == 0 ? &kDescriptor : nullptr;
}

const clap::Plugin* factoryCreate(const clap::PluginFactory*, const clap::Host* host, const char* id)
{
    // Reported before the id is examined, so refused requests show too. A null id needs its own
    // text because std::string cannot be built from a null pointer.
    report(std::string("create ") + (id != nullptr ? id : "(null)"));
    if (fails("create") || id == nullptr || std::strcmp(id, kDescriptor.id) != 0)
        return nullptr;
    // Allocated only after every refusal above, so a failed create leaves nothing behind.
    // Ownership passes to the host, which gives it back through destroy.
    auto* fake = new FakeInstance;
    fake->host = host;
    clap::Plugin& plugin = fake->plugin;
    plugin.desc = &kDescriptor;
    plugin.pluginData = fake;
    plugin.init = pluginInit;
    plugin.destroy = pluginDestroy;
    plugin.activate = pluginActivate;
    plugin.deactivate = pluginDeactivate;
    plugin.startProcessing = pluginStartProcessing;
    plugin.stopProcessing = pluginStopProcessing;
    plugin.reset = pluginReset;
    plugin.process = pluginProcess;
    plugin.getExtension = pluginExtension;
    plugin.onMainThread = pluginOnMainThread;
    return &plugin;
}

const clap::PluginFactory kFactory{factoryCount, factoryDescriptor, factoryCreate};

bool entryInit(const char* path)
{
    // Has to precede the fails call below, so that the environment at this init decides its
    // result.
    lx4fake::readSwitches();
    report(std::string("entry init ") + (path != nullptr ? path : "(null)"));
    return !fails("entry-init");
}

void entryDeinit()
{
    report("entry deinit");
}

const void* entryFactory(const char* id)
{
    if (switchedOn("no-factory") || std::strcmp(id, clap::kPluginFactoryId) != 0)
        return nullptr;
    return &kFactory;
}

} // namespace

extern "C" {
// The host looks this symbol up by name, hence the C linkage and default visibility. It is not
// const because the version may be rewritten while the file loads.
__attribute__((visibility("default"))) clap::PluginEntry clap_entry = {{1, 2, 2}, entryInit, entryDeinit, entryFactory};
}

namespace {

// The switches decide what the entry shows before its init is called.
bool speakTheSwitchesVersion()
{
    lx4fake::readSwitches();
    // Only the loading step changes the version; entryInit rereads the switches but leaves it
    // alone.
    if (switchedOn("version-0"))
        clap_entry.clapVersion = {0, 9, 0};
    return true;
}

// Initialising this constant is what runs the function at load time, before the host can read the
// entry. It stands after clap_entry because definitions in one file are initialised from top to
// bottom.
const bool kVersionChosen = speakTheSwitchesVersion();

} // namespace
