/*
 * Runs one CLAP plug-in: creates it from a module's factory, answers its requests to the host, and
 * makes the activation, audio, state, timer and descriptor calls. The plug-in reaches the host
 * through a table whose data pointer leads back to the instance, where timers, descriptors, log
 * lines and counters are kept. One thread plays both CLAP roles, and a thread-local flag tells
 * which one applies at the moment. Audio goes through start(), then processStereo() as often as
 * needed, then stop(). An editor can install callbacks to hear of timer and descriptor changes and
 * of resize requests.
 */
#include "lx4host/clap_plugin_instance.hpp"

#include "lx4host/errors.hpp"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace lx4host {

namespace {

const char* severityName(clap::LogSeverity severity)
{
    switch (severity) {
    case clap::kLogDebug: return "debug";
    case clap::kLogInfo: return "info";
    case clap::kLogWarning: return "warning";
    case clap::kLogError: return "error";
    case clap::kLogFatal: return "fatal";
    case clap::kLogHostMisbehaving: return "host misbehaving";
    case clap::kLogPluginMisbehaving: return "plug-in misbehaving";
    default: return "unknown severity";
    }
}

// Set on a thread while it makes one of the host's audio-thread calls.
thread_local bool tInAudioCall = false;

// A stream over the chunk; `limit` bytes a call at most (0: no limit).
struct ChunkReader {
    // Borrowed from the caller of loadState, so it has to outlive the load call.
    const std::vector<uint8_t>* chunk;
    // Offset of the next unread byte; it stays at or below the chunk's size, so the subtraction
    // for the remaining bytes cannot wrap.
    size_t at;
    size_t limit;
    // Counts the calls that return 0 at the end as well.
    int reads;
};

struct ChunkWriter {
    std::vector<uint8_t> bytes;
    // As for the reader, 0 accepts a write of whatever size whole.
    size_t limit;
};

} // namespace

// A call of "create_plugin" with the answer "null" reads "the plug-in's create_plugin answered
// null".
ClapCallError::ClapCallError(const std::string& call, const std::string& answer)
    : Error("the plug-in's " + call + " answered " + answer), call_(call)
{
}

// Marks the calls the host makes as its audio thread, for thread-check.
struct ClapPluginInstance::AudioThreadScope {
    AudioThreadScope() { tInAudioCall = true; }
    // Clears the flag instead of restoring its earlier value, so these scopes must not be nested:
    // leaving the inner one would end the outer one too.
    ~AudioThreadScope() { tInAudioCall = false; }
};

ClapPluginInstance& ClapPluginInstance::of(const clap::Host* host)
{
    // Relies on the constructor having stored `this` in hostData, and on the instance staying at
    // that address while the plug-in holds the host table.
    return *static_cast<ClapPluginInstance*>(host->hostData);
}

const void* ClapPluginInstance::hostExtension(const clap::Host* host, const char* id)
{
    // The extension tables are static because the plug-in may keep the pointers it gets. They hold
    // no state of their own, so instances share them and each callback finds its instance from the
    // host argument.
    static const clap::HostThreadCheck threadCheck{
        [](const clap::Host* h) {
            // The same thread makes the audio calls, so its id alone is not enough: during
            // start_processing, say, this answers false and the audio-thread check answers true.
            return std::this_thread::get_id() == of(h).mainThread_ && !tInAudioCall;
        },
        [](const clap::Host*) { return tInAudioCall; },
    };
    static const clap::HostLog log{[](const clap::Host* h, clap::LogSeverity severity, const char* message) {
        const std::string line = std::string("plug-in log (") + severityName(severity) + "): " + (message ? message : "");
        std::cerr << "lx4-host: " << line << "\n";
        // Only the creating thread appends, so the list needs no lock. Messages from other threads
        // still reach stderr.
        if (std::this_thread::get_id() == of(h).mainThread_)
            of(h).logLines_.push_back(line);
    }};
    static const clap::HostState state{[](const clap::Host* h) { ++of(h).dirtyMarks_; }};
    static const clap::HostLatency latency{[](const clap::Host* h) { ++of(h).latencyChanges_; }};
    static const clap::HostTimerSupport timers{
        [](const clap::Host* h, uint32_t periodMs, clap::Id* timerId) {
            ClapPluginInstance& self = of(h);
            if (timerId == nullptr)
                return false;
            *timerId = self.nextTimerId_++;
            // The entry is stored before the loop is told, because the listener rebuilds its
            // registrations from this list. A period of 0 becomes 1 ms.
            self.timers_.push_back({*timerId, std::max<uint32_t>(periodMs, 1)});
            self.tellLoopChanged();
            return true;
        },
        [](const clap::Host* h, clap::Id timerId) {
            auto& list = of(h).timers_;
            const auto found = std::find_if(list.begin(), list.end(), [&](const Timer& t) { return t.id == timerId; });
            if (found == list.end())
                return false;
            // Erased before the notification, or the rebuild would register the timer again.
            list.erase(found);
            of(h).tellLoopChanged();
            return true;
        },
    };
    static const clap::HostPosixFdSupport fds{
        [](const clap::Host* h, int fd, clap::PosixFdFlags flags) {
            auto& list = of(h).fds_;
            // Holds one entry per descriptor at most, so modifying and unregistering can find it
            // by number alone. A second registration is refused; changing the flags goes through
            // the modify call below.
            if (fd < 0 || std::any_of(list.begin(), list.end(), [&](const WatchedFd& w) { return w.fd == fd; }))
                return false;
            list.push_back({fd, flags});
            of(h).tellLoopChanged();
            return true;
        },
        [](const clap::Host* h, int fd, clap::PosixFdFlags flags) {
            for (WatchedFd& watched : of(h).fds_)
                if (watched.fd == fd) {
                    watched.flags = flags;
                    of(h).tellLoopChanged();
                    return true;
                }
            return false;
        },
        [](const clap::Host* h, int fd) {
            auto& list = of(h).fds_;
            const auto found = std::find_if(list.begin(), list.end(), [&](const WatchedFd& w) { return w.fd == fd; });
            if (found == list.end())
                return false;
            list.erase(found);
            of(h).tellLoopChanged();
            return true;
        },
    };
    // The editor's size is fixed by the window lx4-host makes for it; a
    // request to show or hide it is not the host's to grant.
    static const clap::HostGui gui{
        [](const clap::Host*) {},
        [](const clap::Host* h, uint32_t width, uint32_t height) {
            ClapPluginInstance& self = of(h);
            // Counted even when the request is then refused.
            ++self.resizeRequests_;
            // Without an attached editor there is no window to resize, and the plug-in is told
            // false.
            return self.resize_ ? self.resize_(width, height) : false;
        },
        [](const clap::Host*) { return false; },
        [](const clap::Host*) { return false; },
        [](const clap::Host*, bool) {},
    };
    const struct {
        const char* id;
        const void* extension;
    } offered[] = {
        {clap::kExtGui, &gui},
        {clap::kExtThreadCheck, &threadCheck}, {clap::kExtLog, &log},
        {clap::kExtState, &state},             {clap::kExtLatency, &latency},
        {clap::kExtTimerSupport, &timers},     {clap::kExtPosixFdSupport, &fds},
    };
    if (host == nullptr || id == nullptr)
        return nullptr;
    for (const auto& extension : offered)
        if (std::strcmp(id, extension.id) == 0)
            return extension.extension;
    // Null is how CLAP says that an extension is not supported.
    return nullptr;
}

// The constructing thread becomes the plug-in's main thread. The host table is filled in first,
// since the plug-in may ask for extensions as soon as it is created and initialised.
ClapPluginInstance::ClapPluginInstance(std::shared_ptr<ClapModule> module, uint32_t index)
    : module_(std::move(module)), mainThread_(std::this_thread::get_id())
{
    host_.clapVersion = clap::kVersion;
    host_.hostData = this;
    host_.name = "lx4-host";
    host_.vendor = "Quilbex";
    host_.url = "";
    host_.version = "0.1.0";
    host_.getExtension = [](const clap::Host* h, const char* id) { return hostExtension(h, id); };
    // The tool runs no other thread for the plug-in: a request is answered
    // by what the tool does next anyway.
    host_.requestRestart = [](const clap::Host*) {};
    host_.requestProcess = [](const clap::Host*) {};
    host_.requestCallback = [](const clap::Host*) {};

    if (index >= module_->pluginCount())
        throw Error(inQuotes(module_->path()) + " has no plug-in " + std::to_string(index));
    descriptor_ = module_->descriptor(index);
    // The id is checked too, because create_plugin is given it to choose the plug-in.
    if (descriptor_ == nullptr || descriptor_->id == nullptr)
        throw ClapCallError("get_plugin_descriptor(" + std::to_string(index) + ")", "null");
    const clap::PluginFactory& factory = module_->factory();
    plugin_ = factory.createPlugin(&factory, &host_, descriptor_->id);
    if (plugin_ == nullptr)
        throw ClapCallError("create_plugin", "null");
    if (!plugin_->init(plugin_)) {
        // A plug-in that was created still has to be destroyed when its init fails, and no
        // destructor will run to do it once this constructor throws.
        plugin_->destroy(plugin_);
        plugin_ = nullptr;
        throw ClapCallError("init");
    }
}

ClapPluginInstance::~ClapPluginInstance()
{
    if (plugin_ == nullptr)
        return;
    // CLAP wants a plug-in deactivated before it is destroyed. The module_ member is released
    // after this body, so the plug-in's code stays loaded through both calls.
    stop();
    plugin_->destroy(plugin_);
}

void ClapPluginInstance::start(double sampleRate, uint32_t maxFrames)
{
    // The two steps are tracked apart: if start_processing fails, the plug-in stays active, and a
    // later start() retries only that step. While it is active, a new rate or block size has no
    // effect until stop() has been called.
    if (!active_) {
        if (!plugin_->activate(plugin_, sampleRate, 1, maxFrames))
            throw ClapCallError("activate");
        active_ = true;
    }
    if (!processing_) {
        // Opened after activate, which is a main-thread call in CLAP, while start_processing
        // belongs to the audio thread.
        const AudioThreadScope audio;
        if (!plugin_->startProcessing(plugin_))
            throw ClapCallError("start_processing");
        processing_ = true;
    }
}

// Undoes start() in reverse order and skips steps that were not taken, so it can be called
// repeatedly or after a start() that got only halfway.
void ClapPluginInstance::stop()
{
    if (processing_) {
        const AudioThreadScope audio;
        plugin_->stopProcessing(plugin_);
        processing_ = false;
    }
    if (active_) {
        plugin_->deactivate(plugin_);
        active_ = false;
    }
}

// Needs a successful start() first, and `frames` no larger than the maxFrames given there. The
// plug-in's status is returned as it is, errors included, so the caller has to look at it.
clap::ProcessStatus ClapPluginInstance::processStereo(float* const inputs[2], float* const outputs[2], uint32_t frames)
{
    float* inputChannels[2] = {inputs[0], inputs[1]};
    float* outputChannels[2] = {outputs[0], outputs[1]};
    // One stereo port of 32-bit samples; the null is the 64-bit channel list, and the zeros are
    // the latency and the constant mask.
    const clap::AudioBuffer input{inputChannels, nullptr, 2, 0, 0};
    clap::AudioBuffer output{outputChannels, nullptr, 2, 0, 0};
    const clap::InputEvents noEvents{nullptr, [](const clap::InputEvents*) -> uint32_t { return 0; },
                                     [](const clap::InputEvents*, uint32_t) -> const clap::EventHeader* { return nullptr; }};
    // Events the plug-in tries to send out are turned away, and the input list above is empty, so
    // only audio passes in either direction.
    const clap::OutputEvents refusedEvents{nullptr, [](const clap::OutputEvents*, const clap::EventHeader*) { return false; }};
    clap::Process process{};
    // In CLAP, -1 means that no steady time is available.
    process.steadyTime = -1;
    process.framesCount = frames;
    process.audioInputs = &input;
    process.audioOutputs = &output;
    process.audioInputsCount = 1;
    process.audioOutputsCount = 1;
    process.inEvents = &noEvents;
    process.outEvents = &refusedEvents;
    const AudioThreadScope audio;
    const clap::ProcessStatus status = plugin_->process(plugin_, &process);
    // Read after the call, since the plug-in sets a bit for a channel it filled with one constant
    // value: 3 would mean both channels. It stays 0 if the plug-in leaves it alone.
    lastOutputConstantMask_ = output.constantMask;
    return status;
}

// Collects the state the plug-in writes. With `maxPerCall` above 0 the stream accepts only part of
// a larger write, so the plug-in has to go on from the count returned: 10 bytes at a limit of 4
// take three writes of 4, 4 and 2.
std::vector<uint8_t> ClapPluginInstance::saveState(size_t maxPerCall)
{
    const auto* state = extension<clap::PluginState>(clap::kExtState);
    if (state == nullptr)
        throw Error("the plug-in offers no state extension");
    ChunkWriter writer{{}, maxPerCall};
    // The stream points at a local writer, so it is valid only during the save call.
    const clap::OutputStream stream{&writer, [](const clap::OutputStream* s, const void* data, uint64_t size) -> int64_t {
                                        auto& out = *static_cast<ChunkWriter*>(s->context);
                                        const uint64_t count = out.limit > 0 ? std::min<uint64_t>(size, out.limit) : size;
                                        const auto* begin = static_cast<const uint8_t*>(data);
                                        out.bytes.insert(out.bytes.end(), begin, begin + count);
                                        return static_cast<int64_t>(count);
                                    }};
    if (!state->save(plugin_, &stream))
        throw ClapCallError("state save");
    return writer.bytes;
}

void ClapPluginInstance::loadState(const std::vector<uint8_t>& chunk, size_t maxPerCall)
{
    const auto* state = extension<clap::PluginState>(clap::kExtState);
    if (state == nullptr)
        throw Error("the plug-in offers no state extension");
    ChunkReader reader{&chunk, 0, maxPerCall, 0};
    // Hands out the chunk piece by piece and returns 0 once it is used up. A 10-byte chunk at a
    // limit of 4, read into a 64-byte buffer until the end, gives 4, 4, 2 and 0, which makes four
    // reads.
    const clap::InputStream stream{&reader, [](const clap::InputStream* s, void* buffer, uint64_t size) -> int64_t {
                                       auto& in = *static_cast<ChunkReader*>(s->context);
                                       ++in.reads;
                                       uint64_t count = std::min<uint64_t>(size, in.chunk->size() - in.at);
                                       if (in.limit > 0)
                                           count = std::min<uint64_t>(count, in.limit);
                                       // An empty vector may have a null data pointer, which
                                       // memcpy must not be given even for zero bytes.
                                       if (count > 0)
                                           std::memcpy(buffer, in.chunk->data() + in.at, static_cast<size_t>(count));
                                       in.at += static_cast<size_t>(count);
                                       return static_cast<int64_t>(count);
                                   }};
    const bool loaded = state->load(plugin_, &stream);
    // Stored before the result is examined, so the number of reads is known after a failed load
    // too.
    lastLoadReads_ = reader.reads;
    if (!loaded)
        throw ClapCallError("state load");
}

void ClapPluginInstance::fireTimer(clap::Id id)
{
    // Called from the run loop through the editor's timer handler. A plug-in without the timer
    // extension is left alone.
    if (const auto* timers = extension<clap::PluginTimerSupport>(clap::kExtTimerSupport))
        timers->onTimer(plugin_, id);
}

void ClapPluginInstance::fdReady(int fd, clap::PosixFdFlags flags)
{
    // `fd` is the number the plug-in registered, which it uses to tell its descriptors apart. As
    // with timers, nothing happens without the extension.
    if (const auto* fds = extension<clap::PluginPosixFdSupport>(clap::kExtPosixFdSupport))
        fds->onFd(plugin_, fd, flags);
}

} // namespace lx4host
