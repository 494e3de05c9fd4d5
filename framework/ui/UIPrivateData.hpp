// Internals of the UI toolkit shared by its classes.
#pragma once

#include "DistrhoUI.hpp"
#include "NativeWindow.hpp"
#include "UIExporter.hpp"
#include "UIBackend.hpp"

#include <memory>

namespace DISTRHO {

// The options of the UI being constructed. UIExporter fills them just
// before createUI(), and the UI base constructor takes them, so an editor's
// constructor already has its plug-in instance, scale factor and window.
UIOptions& nextUIOptions() noexcept;

struct UI::PrivateData {
    UIOptions options;
    unsigned int minimumWidth = 0;
    unsigned int minimumHeight = 0;
    std::unique_ptr<NativeWindow> window;
};

// The toolkit's way into the protected parts of widgets and UIs.
struct UIAccess {
    // One paint into context (device pixels, origin at the UI's top left).
    static void display(UI& ui, NativeGraphics context);
    // A mouse event with positions in device pixels.
    static bool mouse(UI& ui, Widget::MouseEvent event);
    static void idle(UI& ui);
    static void stateChanged(UI& ui, const char* key, const char* value);

    static bool isRepaintRequested(const UI& ui) noexcept;
    static bool takeRepaintRequest(UI& ui) noexcept;

    // The window's size changed to width x height device pixels.
    static void setDeviceSize(UI& ui, unsigned int width, unsigned int height);
    static unsigned int deviceWidth(const UI& ui) noexcept;
    static unsigned int deviceHeight(const UI& ui) noexcept;
    static double scaleFactor(const UI& ui) noexcept;
    static const UI::PrivateData& data(const UI& ui) noexcept { return *ui.uiData; }
};

} // namespace DISTRHO
