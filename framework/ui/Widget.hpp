// Widgets of the UI toolkit: the base Widget and the TopLevelWidget that
// fills a window (or, without a window, an offscreen drawing target).
#pragma once

#include "Geometry.hpp"
#include "UIBackend.hpp"

#include <cstdint>

namespace DISTRHO {

struct UIAccess;

// What a widget draws into during a paint: the drawing backend's context,
// whose origin is the widget's top-left corner, in device pixels.
struct GraphicsContext {
    NativeGraphics handle = nullptr;
};

class Widget {
public:
    struct BaseEvent {
        uint32_t mod = 0;   // keyboard modifiers at the time of the event
        uint32_t time = 0;  // milliseconds, window system clock
    };

    // A mouse button pressed or released.
    struct MouseEvent : BaseEvent {
        // 1 is the primary (left) button, 2 the secondary (right) one,
        // 3 the middle one, 4 and up any others.
        uint32_t button = 0;
        bool press = false;
        // Relative to the widget, in widget units: origin top left, y down.
        Point<double> pos;
        // Relative to the window, in the same units.
        Point<double> absolutePos;
    };

    struct ResizeEvent {
        Size<unsigned int> size;
        Size<unsigned int> oldSize;
    };

    virtual ~Widget();

    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    unsigned int getWidth() const noexcept { return size_.getWidth(); }
    unsigned int getHeight() const noexcept { return size_.getHeight(); }
    const Size<unsigned int>& getSize() const noexcept { return size_; }

    // Asks for the widget to be drawn again soon. Nothing for a bare widget.
    virtual void repaint() noexcept;

protected:
    explicit Widget(unsigned int width = 0, unsigned int height = 0) noexcept;

    // Changes the widget's size; onResize follows when it differs. The
    // window decides a UI's size: the toolkit calls this when it changes.
    void setSize(unsigned int width, unsigned int height);

    // Draws the widget into the current graphics context.
    virtual void onDisplay() = 0;
    // A mouse button event; returns true when the widget consumed it.
    virtual bool onMouse(const MouseEvent& event);
    virtual void onResize(const ResizeEvent& event);

private:
    Size<unsigned int> size_;

    friend struct UIAccess;
};

// The widget that covers a whole window. Its size is in device pixels
// unless automatic scaling is on, in which case it is in device pixels
// divided by the scale factor and everything it draws is scaled up.
class TopLevelWidget : public Widget {
public:
    ~TopLevelWidget() override;

    // Schedules a repaint of the whole window.
    void repaint() noexcept override;

    // The window's scale factor (1 unless the desktop is scaled).
    double getScaleFactor() const noexcept { return scaleFactor_; }

    // Valid only while the widget is being drawn.
    const GraphicsContext& getGraphicsContext() const noexcept { return graphicsContext_; }

protected:
    explicit TopLevelWidget(unsigned int width = 0, unsigned int height = 0) noexcept;

private:
    double scaleFactor_ = 1.0;
    bool autoScale_ = false;
    bool repaintRequested_ = false;
    GraphicsContext graphicsContext_;

    friend class UI;
    friend struct UIAccess;
};

} // namespace DISTRHO
