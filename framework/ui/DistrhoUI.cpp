/*
 * Implements the editor's base class, and UIAccess, through which the embedding code reaches a
 * UI's inner parts. The constructor copies its options from the thread's nextUIOptions, so these
 * must be filled in before a UI is created. Sizes come in device pixels and in the widget's own
 * units, which differ only under automatic scaling; drawing, mouse events and resizes convert
 * between them. One repaint flag is raised by a resize and cleared by painting or by
 * takeRepaintRequest.
 */
#include "DistrhoUI.hpp"

#include "DistrhoPluginInfo.h"
#include "GraphicsBackend.hpp"
#include "Log.hpp"
#include "UIPrivateData.hpp"

#include <chrono>

namespace DISTRHO {

UIOptions& nextUIOptions() noexcept
{
    // Per thread, like the plug-in's instance options.
    static thread_local UIOptions options;
    return options;
}

namespace {

// The application class name the window system is given: brand, a hyphen
// and the plug-in's name.
constexpr const char kWindowClassName[] = DISTRHO_PLUGIN_BRAND "-" DISTRHO_PLUGIN_NAME;

// Drops the fraction: 333 at factor 1.5 is 499.5 and gives 499.
unsigned int scaled(unsigned int size, double factor) noexcept
{
    return factor != 1.0 ? static_cast<unsigned int>(size * factor) : size;
}

// Without automatic scaling the widget already measures in device pixels, so nothing is converted,
// whatever the UI's scale factor is.
double autoScaleFactor(const TopLevelWidget& widget, bool autoScale) noexcept
{
    return autoScale ? widget.getScaleFactor() : 1.0;
}

} // namespace

UI::UI(unsigned int width, unsigned int height, bool automaticallyScaleAndSetAsMinimumSize)
    : UIWidget(), uiData(new PrivateData{nextUIOptions(), 0, 0, nullptr})
{
    try {
        UIOptions& options = uiData->options;
        // The negated test also catches NaN, which would pass a check for factor <= 0.
        if (!(options.scaleFactor > 0.0))
            options.scaleFactor = 1.0;
        const double factor = options.scaleFactor;
        if (width == 0)
            width = DISTRHO_UI_DEFAULT_WIDTH;
        if (height == 0)
            height = DISTRHO_UI_DEFAULT_HEIGHT;
        const unsigned int deviceWidth = scaled(width, factor);
        const unsigned int deviceHeight = scaled(height, factor);

        scaleFactor_ = factor;
        autoScale_ = automaticallyScaleAndSetAsMinimumSize;
        // For 400x300 at factor 2 the window is 800x600 either way. With automatic scaling the
        // widget stays 400x300 and the minimum becomes 800x600; without it the widget itself is
        // 800x600 and the minimum stays 0.
        if (autoScale_) {
            Widget::setSize(width, height);
            uiData->minimumWidth = deviceWidth;
            uiData->minimumHeight = deviceHeight;
        } else {
            Widget::setSize(deviceWidth, deviceHeight);
        }

        if (options.parentWindowHandle != 0) {
            // Held locally until it proves valid. An invalid window is destroyed here and the UI
            // carries on without one, so other code must test uiData->window for null.
            std::unique_ptr<NativeWindow> window(
                new NativeWindow(*this, options.parentWindowHandle, deviceWidth, deviceHeight, kWindowClassName));
            if (window->isValid()) {
                d_stdout("createNextWindow %u %u %f", deviceWidth, deviceHeight, factor);
                uiData->window = std::move(window);
            }
        }
    } catch (...) {
        // A constructor that throws never has its own destructor run, so ~UI would not free this.
        delete uiData;
        throw;
    }
}

UI::~UI()
{
    delete uiData;
}

void UI::setState(const char* key, const char* value)
{
    DISTRHO_SAFE_ASSERT_RETURN(key != nullptr && key[0] != '\0', );
    DISTRHO_SAFE_ASSERT_RETURN(value != nullptr, );
    if (uiData->options.setStateCallback)
        uiData->options.setStateCallback(key, value);
}

void* UI::getPluginInstancePointer() const noexcept
{
    return uiData->options.instance;
}

void UI::stateChanged(const char*, const char*) {}

void UI::uiIdle() {}

int64_t UI::getSteadyClockNanoseconds() const
{
    if (uiData->options.clock)
        return uiData->options.clock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

void UIAccess::display(UI& ui, NativeGraphics context)
{
    DISTRHO_SAFE_ASSERT_RETURN(context != nullptr, );
    TopLevelWidget& top = ui;
    // Cleared before drawing, so that a request raised during onDisplay survives for the next
    // paint.
    top.repaintRequested_ = false;
    const unsigned long saved = graphics::saveScaled(context, autoScaleFactor(top, top.autoScale_));
    top.graphicsContext_.handle = context;
    try {
        // Called through Widget because NanoBaseWidget makes its override private; the virtual
        // call still reaches it.
        static_cast<Widget&>(ui).onDisplay();
    } catch (...) {
        // The context is valid only for this call, so the handle must not outlast it, and the
        // saved state must be restored on this path too.
        top.graphicsContext_.handle = nullptr;
        graphics::restoreScaled(context, saved);
        throw;
    }
    top.graphicsContext_.handle = nullptr;
    graphics::restoreScaled(context, saved);
}

// Takes the event by value, so the conversion leaves the caller's copy alone. At factor 2 a click
// at device position (300, 100) reaches the widget as (150, 50).
bool UIAccess::mouse(UI& ui, Widget::MouseEvent event)
{
    const TopLevelWidget& top = ui;
    const double factor = autoScaleFactor(top, top.autoScale_);
    if (factor != 1.0) {
        event.pos = Point<double>(event.pos.getX() / factor, event.pos.getY() / factor);
        event.absolutePos = Point<double>(event.absolutePos.getX() / factor, event.absolutePos.getY() / factor);
    }
    return static_cast<Widget&>(ui).onMouse(event);
}

void UIAccess::idle(UI& ui)
{
    ui.uiIdle();
}

void UIAccess::stateChanged(UI& ui, const char* key, const char* value)
{
    DISTRHO_SAFE_ASSERT_RETURN(key != nullptr && key[0] != '\0', );
    // Overrides get an empty string in place of a null value, so they need no null check.
    ui.stateChanged(key, value != nullptr ? value : "");
}

bool UIAccess::isRepaintRequested(const UI& ui) noexcept
{
    return static_cast<const TopLevelWidget&>(ui).repaintRequested_;
}

bool UIAccess::takeRepaintRequest(UI& ui) noexcept
{
    TopLevelWidget& top = ui;
    const bool requested = top.repaintRequested_;
    top.repaintRequested_ = false;
    return requested;
}

// Fractions are dropped here too: at factor 1.5 a width of 500 becomes 333. Device sizes that give
// the same widget size, such as 800 and 801 at factor 2, count as unchanged and request no
// repaint.
void UIAccess::setDeviceSize(UI& ui, unsigned int width, unsigned int height)
{
    TopLevelWidget& top = ui;
    const double factor = autoScaleFactor(top, top.autoScale_);
    const unsigned int widgetWidth = factor != 1.0 ? static_cast<unsigned int>(width / factor) : width;
    const unsigned int widgetHeight = factor != 1.0 ? static_cast<unsigned int>(height / factor) : height;
    if (ui.getSize() == Size<unsigned int>(widgetWidth, widgetHeight))
        return;
    ui.Widget::setSize(widgetWidth, widgetHeight);
    top.repaintRequested_ = true;
}

unsigned int UIAccess::deviceWidth(const UI& ui) noexcept
{
    // The window knows its exact device size. Scaling the widget's size back can lose a pixel: 500
    // at factor 1.5 is stored as 333, which gives 499.
    if (ui.uiData->window)
        return ui.uiData->window->getWidth();
    const TopLevelWidget& top = ui;
    return scaled(ui.getWidth(), autoScaleFactor(top, top.autoScale_));
}

unsigned int UIAccess::deviceHeight(const UI& ui) noexcept
{
    if (ui.uiData->window)
        return ui.uiData->window->getHeight();
    const TopLevelWidget& top = ui;
    return scaled(ui.getHeight(), autoScaleFactor(top, top.autoScale_));
}

double UIAccess::scaleFactor(const UI& ui) noexcept
{
    return ui.getScaleFactor();
}

} // namespace DISTRHO
