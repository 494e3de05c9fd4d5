// A CLAP plug-in's editor as lx4-host embeds it: gui create for the window
// system's API (x11, win32), embedded; its size; set_parent on the host's
// window and show; the timers and file descriptors the plug-in registers run
// by the host's RunLoop on the main thread for as long as the editor is
// open; hide and destroy at close.
#pragma once

#include "lx4host/clap_plugin_instance.hpp"
#include "lx4host/editor_window.hpp"
#include "lx4host/run_loop.hpp"

#include <cstdint>
#include <vector>

namespace lx4host {

class ClapEditor {
public:
    // gui create for EditorWindow::clapWindowApi(), embedded. Throws Error
    // when the plug-in has no gui extension or does not take the API, and
    // ClapCallError when create answers false.
    explicit ClapEditor(ClapPluginInstance& instance);
    ~ClapEditor();

    ClapEditor(const ClapEditor&) = delete;
    ClapEditor& operator=(const ClapEditor&) = delete;

    // gui get_size; throws ClapCallError.
    void size(uint32_t& width, uint32_t& height) const;

    // set_parent on the window (shown) and show; the plug-in's timers and
    // descriptors are served by `loop` from then on, and its resize
    // requests resize the window. Throws ClapCallError.
    void attach(EditorWindow& window, RunLoop& loop);

    // hide, destroy, and the loop's registrations gone. Idempotent.
    void close() noexcept;

private:
    class TimerHandler;
    class FdHandler;

    // The loop's registrations made again from the plug-in's.
    void registerWithLoop();
    void unregisterFromLoop() noexcept;

    ClapPluginInstance& instance_;
    const clap::PluginGui* gui_ = nullptr;
    bool created_ = false;
    bool shown_ = false;
    RefPtr<RunLoop> loop_;
    std::vector<RefPtr<vst3::ITimerHandler>> timers_;
    std::vector<RefPtr<vst3::IEventHandler>> fds_;
};

} // namespace lx4host
