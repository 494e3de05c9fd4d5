// The audio service on this platform: PulseAudio, which PipeWire also serves
// through its PulseAudio server.
#include "DeviceService.hpp"

#include <dlfcn.h>

#include <chrono>

namespace DISTRHO {

namespace {

// The part of libpulse's C interface the probe uses, declared here as
// miniaudio declares it: the library is loaded at run time, as miniaudio
// loads it, so that the plug-in needs no PulseAudio headers to build and
// loads where libpulse is missing.
struct pa_mainloop;
struct pa_mainloop_api;
struct pa_context;
constexpr int kContextNoAutospawn = 1; // PA_CONTEXT_NOAUTOSPAWN
constexpr int kContextReady = 4;       // PA_CONTEXT_READY
constexpr int kContextFailed = 5;      // PA_CONTEXT_FAILED
constexpr int kContextTerminated = 6;  // PA_CONTEXT_TERMINATED

// How long the probe waits for the server's answer, and how long each look
// at the connection may block.
constexpr auto kProbeTimeout = std::chrono::milliseconds(1000);
constexpr int kProbePollMicroseconds = 20000;

class PulseClient {
public:
    PulseClient()
    {
        library_ = ::dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library_ == nullptr)
            return;
        loaded_ = find(mainloopNew_, "pa_mainloop_new") && find(mainloopFree_, "pa_mainloop_free")
            && find(mainloopGetApi_, "pa_mainloop_get_api") && find(mainloopPrepare_, "pa_mainloop_prepare")
            && find(mainloopPoll_, "pa_mainloop_poll") && find(mainloopDispatch_, "pa_mainloop_dispatch")
            && find(contextNew_, "pa_context_new") && find(contextConnect_, "pa_context_connect")
            && find(contextGetState_, "pa_context_get_state") && find(contextDisconnect_, "pa_context_disconnect")
            && find(contextUnref_, "pa_context_unref");
    }
    ~PulseClient()
    {
        if (library_ != nullptr)
            ::dlclose(library_);
    }
    PulseClient(const PulseClient&) = delete;
    PulseClient& operator=(const PulseClient&) = delete;

    // Connects as miniaudio's context would, waits for the server's answer
    // and lets go again, releasing everything whatever the outcome.
    bool connects(const char* server, bool autospawn)
    {
        if (!loaded_)
            return false;
        pa_mainloop* mainloop = mainloopNew_();
        if (mainloop == nullptr)
            return false;
        pa_context* context = contextNew_(mainloopGetApi_(mainloop), "Tarnik Tendra LX-4 Input");
        bool ready = false;
        if (context != nullptr) {
            if (contextConnect_(context, server, autospawn ? 0 : kContextNoAutospawn, nullptr) >= 0)
                ready = awaitAnswer(mainloop, context);
            contextDisconnect_(context);
            contextUnref_(context);
        }
        mainloopFree_(mainloop);
        return ready;
    }

private:
    template <class Function>
    bool find(Function& function, const char* name)
    {
        function = reinterpret_cast<Function>(::dlsym(library_, name));
        return function != nullptr;
    }

    bool awaitAnswer(pa_mainloop* mainloop, pa_context* context)
    {
        const auto deadline = std::chrono::steady_clock::now() + kProbeTimeout;
        for (;;) {
            const int state = contextGetState_(context);
            if (state == kContextReady)
                return true;
            if (state == kContextFailed || state == kContextTerminated)
                return false;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            if (mainloopPrepare_(mainloop, kProbePollMicroseconds) < 0 || mainloopPoll_(mainloop) < 0
                || mainloopDispatch_(mainloop) < 0)
                return false;
        }
    }

    void* library_ = nullptr;
    bool loaded_ = false;
    pa_mainloop* (*mainloopNew_)() = nullptr;
    void (*mainloopFree_)(pa_mainloop*) = nullptr;
    pa_mainloop_api* (*mainloopGetApi_)(pa_mainloop*) = nullptr;
    int (*mainloopPrepare_)(pa_mainloop*, int) = nullptr;
    int (*mainloopPoll_)(pa_mainloop*) = nullptr;
    int (*mainloopDispatch_)(pa_mainloop*) = nullptr;
    pa_context* (*contextNew_)(pa_mainloop_api*, const char*) = nullptr;
    int (*contextConnect_)(pa_context*, const char*, int, const void*) = nullptr;
    int (*contextGetState_)(const pa_context*) = nullptr;
    void (*contextDisconnect_)(pa_context*) = nullptr;
    void (*contextUnref_)(pa_context*) = nullptr;
};

// miniaudio 0.11 leaves the libpulse context of a connection that failed
// behind, with a descriptor and about 20 KB: trying a context every cycle
// while the server is away would use up the host's descriptors within
// minutes. The probe connects with libpulse itself, and releases what it made.
bool serverAnswers(const ma_context_config* config)
{
    const char* server = config != nullptr ? config->pulse.pServerName : nullptr;
    const bool autospawn = config != nullptr && config->pulse.tryAutoSpawn;
    return PulseClient().connects(server, autospawn);
}

} // namespace

DeviceService DeviceService::platform() noexcept
{
    DeviceService service{ma_backend_pulseaudio};
    service.answers = &serverAnswers;
    // miniaudio reports every failed PulseAudio opening alike; a server that
    // went away shows in the listing.
    return service;
}

} // namespace DISTRHO
