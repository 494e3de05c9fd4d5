// The state of one CLAP instance, shared by plugin.cpp (the plug-in's
// entries and extensions) and the editor's platform part (gui_linux.cpp,
// gui_windows.cpp).
#pragma once

#include "UIExporter.hpp"
#include "clap/abi.hpp"
#include "format/plugin_lifecycle.hpp"

#include <atomic>
#include <cstdint>
#include <memory>

namespace DISTRHO {

// The host's extensions the plug-in uses; each null when not offered.
struct ClapHostExtensions {
    const clap::HostThreadCheck* threadCheck = nullptr;
    const clap::HostLatency* latency = nullptr;
    const clap::HostState* state = nullptr;
    const clap::HostGui* gui = nullptr;
    const clap::HostTimerSupport* timers = nullptr;
    const clap::HostPosixFdSupport* fds = nullptr;
};

struct ClapEditor {
    bool created = false;
    // The factor the host set, 0 while it set none.
    double hostScale = 0.0;
    std::unique_ptr<UIExporter> ui;
    // What the host's loop runs it with (Linux).
    clap::Id timer = clap::kInvalidId;
    int fd = -1;
};

struct ClapInstance {
    explicit ClapInstance(const clap::Host* host_, PluginCreator create) : host(host_), lifecycle(std::move(create)) {}

    clap::Plugin plugin{};
    const clap::Host* const host;
    ClapHostExtensions extensions;
    PluginLifecycle lifecycle;
    bool initialized = false;
    bool active = false;
    std::atomic<bool> processing{false};
    // The latency the host was told last: 0 until an activation makes
    // another, which the host's latency extension then hears of.
    uint32_t latencyTold = 0;
    // Refusals on the audio thread, reported once per kind.
    std::atomic<uint32_t> audioMisuseReported{0};
    ClapEditor editor;
};

// The editor's platform parts: the one window type it takes, and what it
// needs of the host's loop. connectEditorHost refuses (false, one line)
// where the host cannot run it; startEditorIdle and stopEditorIdle begin and
// end the host's driving of a made editor window.
const char* clapEditorApi() noexcept;
bool connectEditorHost(ClapInstance& instance, const char* call) noexcept;
void startEditorIdle(ClapInstance& instance) noexcept;
void stopEditorIdle(ClapInstance& instance) noexcept;

} // namespace DISTRHO
