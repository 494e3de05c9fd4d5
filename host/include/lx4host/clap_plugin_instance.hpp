// One CLAP plug-in as a host runs it: made by the factory, initialised,
// activated, processing, saving and loading its state, torn down in host
// order. The host it sees offers thread-check (the thread that made the
// instance is the main thread; while the host makes an audio-thread call,
// that call's thread is the audio thread and nothing else), the log (each
// message one line on standard error), state (dirty marks counted), latency
// (changes counted), gui (resize requests go to the editor's window), and
// timer-support and posix-fd-support, whose registrations the editor's loop
// serves (clap_editor.hpp).
#pragma once

#include "lx4host/clap_module.hpp"
#include "lx4host/errors.hpp"
#include "clap/abi.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace lx4host {

// A call of the plug-in that answered failure: its name ("activate") and
// what it answered.
class ClapCallError : public Error {
public:
    explicit ClapCallError(const std::string& call, const std::string& answer = "false");
    const std::string& call() const noexcept { return call_; }

private:
    std::string call_;
};

class ClapPluginInstance {
public:
    // Creates plug-in `index` of the module's factory and initialises it.
    // Throws Error when the factory has no such plug-in, ClapCallError when
    // create_plugin answers null or init false.
    explicit ClapPluginInstance(std::shared_ptr<ClapModule> module, uint32_t index = 0);
    // Stops and deactivates what is on, then destroys the plug-in.
    ~ClapPluginInstance();

    ClapPluginInstance(const ClapPluginInstance&) = delete;
    ClapPluginInstance& operator=(const ClapPluginInstance&) = delete;

    const clap::Plugin& plugin() const noexcept { return *plugin_; }
    const clap::PluginDescriptor& descriptor() const noexcept { return *descriptor_; }
    const ClapModule& module() const noexcept { return *module_; }

    // The plug-in's extension of that id, null when it offers none.
    template <class Extension>
    const Extension* extension(const char* id) const
    {
        return static_cast<const Extension*>(plugin_->getExtension(plugin_, id));
    }

    // activate, then start_processing as the audio thread; throws
    // ClapCallError naming the first that failed.
    void start(double sampleRate, uint32_t maxFrames);
    // stop_processing as the audio thread, then deactivate, for whatever is on.
    void stop();
    bool isActive() const noexcept { return active_; }
    bool isProcessing() const noexcept { return processing_; }

    // One block of 32-bit stereo through the main ports, as the audio
    // thread. Returns the plug-in's answer; the output port's constant mask
    // is kept.
    clap::ProcessStatus processStereo(float* const inputs[2], float* const outputs[2], uint32_t frames);
    uint64_t lastOutputConstantMask() const noexcept { return lastOutputConstantMask_; }

    // The state extension's save and load through memory streams that
    // take or give at most `maxPerCall` bytes a call (0: as many as asked);
    // throws Error without the extension, ClapCallError when it answers
    // false.
    std::vector<uint8_t> saveState(size_t maxPerCall = 0);
    void loadState(const std::vector<uint8_t>& chunk, size_t maxPerCall = 0);
    // The reads the plug-in made of the last load's stream.
    int lastLoadReads() const noexcept { return lastLoadReads_; }

    // What the plug-in asked of the host.
    int dirtyMarks() const noexcept { return dirtyMarks_; }
    int latencyChanges() const noexcept { return latencyChanges_; }
    const std::vector<std::string>& logLines() const noexcept { return logLines_; }

    // The editor's loop: timers and file descriptors the plug-in registered.
    struct Timer {
        clap::Id id;
        uint32_t periodMs;
    };
    struct WatchedFd {
        int fd;
        clap::PosixFdFlags flags;
    };
    const std::vector<Timer>& timers() const noexcept { return timers_; }
    const std::vector<WatchedFd>& watchedFds() const noexcept { return fds_; }

    // Calls the plug-in's on_timer and on_fd, as the main thread.
    void fireTimer(clap::Id id);
    void fdReady(int fd, clap::PosixFdFlags flags);
    // Told after the plug-in registered or unregistered a timer or a file
    // descriptor; an empty function tells no one.
    void onLoopChanged(std::function<void()> changed) { loopChanged_ = std::move(changed); }
    // Answers the plug-in's gui request_resize; without one it is refused.
    void onResizeRequest(std::function<bool(uint32_t, uint32_t)> resize) { resize_ = std::move(resize); }
    int resizeRequests() const noexcept { return resizeRequests_; }

    // The host the plug-in sees, for tests that call the plug-in directly.
    const clap::Host& host() const noexcept { return host_; }

private:
    struct AudioThreadScope;
    static ClapPluginInstance& of(const clap::Host* host);
    static const void* hostExtension(const clap::Host* host, const char* id);

    std::shared_ptr<ClapModule> module_;
    clap::Host host_{};
    const clap::PluginDescriptor* descriptor_ = nullptr;
    const clap::Plugin* plugin_ = nullptr;
    std::thread::id mainThread_;
    bool active_ = false;
    bool processing_ = false;
    uint64_t lastOutputConstantMask_ = 0;
    int dirtyMarks_ = 0;
    int latencyChanges_ = 0;
    std::vector<std::string> logLines_;
    std::vector<Timer> timers_;
    clap::Id nextTimerId_ = 1;
    std::vector<WatchedFd> fds_;
    std::function<void()> loopChanged_;
    std::function<bool(uint32_t, uint32_t)> resize_;
    int resizeRequests_ = 0;
    int lastLoadReads_ = 0;

    void tellLoopChanged()
    {
        if (loopChanged_)
            loopChanged_();
    }
};

} // namespace lx4host
