// A plug-in editor on screen, as a host shows it: a top-level window the
// editor embeds itself in (on Linux an X11 window, platform type
// "X11EmbedWindowID"; on Windows an HWND), and the plug-in frame that goes
// with it (IPlugFrame, and the host's IRunLoop). The window can also be
// clicked (XTest's real pointer on X11, the button's window messages on
// Windows) and pictured in its own pixels, for tests and demonstrations.
#pragma once

#include "lx4host/host_object.hpp"
#include "lx4host/ref_ptr.hpp"
#include "lx4host/rgb_image.hpp"
#include "lx4host/run_loop.hpp"
#include "clap/abi.hpp"
#include "vst3/interfaces.hpp"

#include <memory>
#include <string>

namespace lx4host {

class EditorWindow {
public:
    // On X11, connects to the X server that DISPLAY names; throws Error when
    // DISPLAY is unset or the server cannot be reached. Nothing shows until
    // show().
    explicit EditorWindow(std::string title);
    ~EditorWindow();

    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    // The server's name as Xlib has it (":1"); on Windows, the desktop's.
    std::string displayName() const;
    // Whether clicks can be sent: on X11 the server needs XTest.
    bool canClick() const noexcept;

    // Creates the window at this size (fixed: window managers are asked not
    // to let the user resize it), maps it and waits until it is on screen.
    // Its events are handled by `loop` from then on. Throws Error.
    void show(int width, int height, RunLoop& loop);
    void resize(int width, int height);
    // The window the editor embeds itself in; 0 before show().
    unsigned long handle() const noexcept;
    // The same window as IPlugView::attached takes it, and the platform type
    // that goes with it ("X11EmbedWindowID", or "HWND" on Windows).
    void* viewParent() const noexcept;
    static const char* viewPlatformType() noexcept;
    // The same for a CLAP editor: its window API ("x11", "win32") and the
    // window as gui set_parent takes it.
    static const char* clapWindowApi() noexcept;
    clap::Window clapParent() const noexcept;

    // Set once the user asked the window manager to close the window; the
    // loop it was shown with is stopped then.
    bool closeRequested() const noexcept { return closeRequested_; }

    // Moves the pointer to the point (x, y) of the editor (the window the
    // plug-in made inside ours, or ours when it made none) and presses and
    // releases the primary button there, as a user does. Returns false, and
    // sends nothing, when another window covers that point. Throws Error
    // without XTest.
    bool click(int x, int y);

    // The pixels the editor shows in its rectangle (0, 0, width, height), cut
    // to the window. Throws Error when the window is not on screen.
    RgbImage capture(int width, int height);

    // Reads the window's own events (mapping, size, the close request).
    void processEvents();

private:
    struct Connection;
    class EventPump;

    unsigned long editorChild() const;

    std::string title_;
    std::unique_ptr<Connection> x_;
    RefPtr<RunLoop> loop_;
    RefPtr<vst3::IEventHandler> pump_;
    bool closeRequested_ = false;
};

// The frame a view is given with setFrame(): resizeView resizes the window
// and tells the view (onSize), as hosts do, and the IRunLoop calls go to the
// loop. The window must stay until detachWindow() or the frame's end.
class EditorFrame final : public HostObject<vst3::IPlugFrame, vst3::IRunLoop> {
public:
    static RefPtr<EditorFrame> create(EditorWindow& window, RefPtr<RunLoop> loop);

    vst3::tresult resizeView(vst3::IPlugView* view, vst3::ViewRect* newSize) override;

    vst3::tresult registerEventHandler(vst3::IEventHandler* handler, vst3::FileDescriptor fd) override;
    vst3::tresult unregisterEventHandler(vst3::IEventHandler* handler) override;
    vst3::tresult registerTimer(vst3::ITimerHandler* handler, vst3::TimerInterval milliseconds) override;
    vst3::tresult unregisterTimer(vst3::ITimerHandler* handler) override;

    // Later resize requests are refused (kResultFalse).
    void detachWindow() noexcept { window_ = nullptr; }
    unsigned resizeRequests() const noexcept { return resizeRequests_; }

private:
    EditorFrame(EditorWindow& window, RefPtr<RunLoop> loop) : window_(&window), loop_(std::move(loop)) {}
    ~EditorFrame() override = default;

    EditorWindow* window_;
    RefPtr<RunLoop> loop_;
    unsigned resizeRequests_ = 0;
    bool resizing_ = false;
};

} // namespace lx4host
