// How embedding code (a plug-in format's editor view, or a test) creates and
// drives one UI.
//
// Sizes and mouse positions given to and reported by UIExporter are in device
// pixels of the window. Everything runs on one thread, the host's UI thread.
#pragma once

#include "DistrhoUI.hpp"
#include "UIBackend.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace DISTRHO {

struct UIOptions {
    // The plug-in instance for direct access: the Plugin* of
    // PluginExporter::getPluginInstancePointer. Null for none.
    void* instance = nullptr;
    // Receives every UI::setState pair. Empty: the pairs are dropped.
    std::function<void(const char* key, const char* value)> setStateCallback;
    // The window's scale factor; 0 takes getDesktopScaleFactor().
    double scaleFactor = 0.0;
    // The host's window that the editor window goes in: an X window id, or
    // an HWND on Windows. 0 creates no window: the embedding code draws with
    // draw().
    uintptr_t parentWindowHandle = 0;
    // The steady clock in nanoseconds. Empty: std::chrono::steady_clock.
    std::function<int64_t()> clock;
};

// DPF_SCALE_FACTOR when it is set (at least 1), otherwise 1.
double getDesktopScaleFactor();

class UIExporter {
public:
    // Creates the UI with factory (the editor's createUI unless a test gives
    // another). With a parent window handle the UI gets a window of its own
    // inside that parent; check getNativeWindowHandle. Throws when the
    // factory returns no UI.
    explicit UIExporter(const UIOptions& options, UI* (*factory)() = createUI);
    ~UIExporter();

    UIExporter(const UIExporter&) = delete;
    UIExporter& operator=(const UIExporter&) = delete;

    UI& getUI() const noexcept { return *ui_; }

    // The UI's size in device pixels, and the factor it was created with.
    unsigned int getWidth() const noexcept;
    unsigned int getHeight() const noexcept;
    double getScaleFactor() const noexcept;
    // The smallest size the UI accepts, or 0 x 0 when it sets none.
    unsigned int getMinimumWidth() const noexcept;
    unsigned int getMinimumHeight() const noexcept;
    // Resizes the UI (and its window) to width x height device pixels.
    void setWindowSize(unsigned int width, unsigned int height);
    // Shows or hides its window (shown from the start).
    void setWindowVisible(bool visible);

    // The editor's own window (X window id or HWND; 0 when there is none).
    // What drives it per platform: NativeWindow.hpp.
    uintptr_t getNativeWindowHandle() const noexcept;

    // The idle timer's tick: handles pending window events, runs the UI's
    // uiIdle, and paints the window when a repaint is due.
    void idle();
    // Handles pending window events and paints when a repaint is due,
    // without uiIdle. Nothing without a window.
    void processEvents();

    // Draws the UI into context, whose origin is the UI's top-left corner:
    // one frame of the UI's current size. Clears a pending repaint request.
    void draw(NativeGraphics context);
    // Draws the UI into a new ARGB32 image of its size; the caller destroys
    // it (cairo_surface_destroy; GdipDisposeImage on Windows).
    NativeImage renderToImage();

    // Delivers a mouse button event (positions in device pixels); returns
    // whether the UI consumed it.
    bool mouseEvent(const Widget::MouseEvent& event);
    // Tells the UI a state's new value.
    void stateChanged(const char* key, const char* value);

    // Whether the UI asked for a repaint that has not been drawn yet.
    bool isRepaintRequested() const noexcept;
    // The same, clearing the request: for embedders that draw on their own.
    bool takeRepaintRequest() noexcept;

private:
    std::unique_ptr<UI> ui_;
};

} // namespace DISTRHO
