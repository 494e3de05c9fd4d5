// An LV2 plug-in's X11 editor as lx4-host embeds it (Linux): the editor's
// binary loaded and its LV2UI_Descriptor found by the URI the description
// gives, instantiated inside the host's window (ui:parent) with the made
// plug-in's handle (instance access), the host's URID map and unmap, and
// ui:resize answered by resizing the window; its idle interface called from
// the host's RunLoop, and the ports it asks to be told of passed to its
// port_event when their values change.
#pragma once

#include "lx4host/editor_window.hpp"
#include "lx4host/lv2_plugin.hpp"
#include "lx4host/run_loop.hpp"
#include "lx4host/shared_library.hpp"

#include <memory>
#include <vector>

namespace lx4host {

class Lv2Editor {
public:
    // How often the editor's idle runs while it is open.
    static constexpr int kIdleMilliseconds = 16;

    // Finds the plug-in's X11 editor and loads its binary. Throws Error when
    // there is none, its binary has no descriptor of that URI, or it requires
    // a feature this host does not offer.
    explicit Lv2Editor(Lv2Plugin& plugin);
    ~Lv2Editor();

    Lv2Editor(const Lv2Editor&) = delete;
    Lv2Editor& operator=(const Lv2Editor&) = delete;

    // Instantiates the editor in the window, which must be shown, with the
    // plug-in made; its idle runs on `loop` from then on. Throws Error when
    // instantiate answers null or the editor gives no widget.
    void attach(EditorWindow& window, const RefPtr<RunLoop>& loop);

    // The size the editor asked for through ui:resize; 0x0 before it asked.
    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    unsigned resizeRequests() const noexcept { return resizeRequests_; }
    // Whether the editor's idle asked to be closed.
    bool closeRequested() const noexcept { return closeRequested_; }

    // Idle stopped and the editor cleaned up. Idempotent.
    void close() noexcept;

private:
    class IdleTimer;
    struct Notified {
        uint32_t port;
        bool sent;
        float value;
    };

    void idle();
    int resize(int width, int height);

    Lv2Plugin& plugin_;
    Lv2Plugin::X11Ui ui_;
    std::unique_ptr<SharedLibrary> binary_;
    const void* descriptor_ = nullptr;
    void* handle_ = nullptr;
    const void* idleInterface_ = nullptr;
    EditorWindow* window_ = nullptr;
    RefPtr<RunLoop> loop_;
    RefPtr<vst3::ITimerHandler> timer_;
    std::vector<Notified> notified_;
    int width_ = 0;
    int height_ = 0;
    unsigned resizeRequests_ = 0;
    bool closeRequested_ = false;
};

} // namespace lx4host
