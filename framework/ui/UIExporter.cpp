/*
 * Creates a UI through a factory, owns it, and passes the embedding code's calls on to it. The
 * options reach the UI's constructor through the thread's nextUIOptions, so the factory must
 * construct the UI on the calling thread before it returns. Later calls go to the UI's window
 * where there is one, or through UIAccess to the UI itself; without a window the embedder draws
 * and idles the UI directly.
 */
#include "UIExporter.hpp"

#include "GraphicsBackend.hpp"
#include "Log.hpp"
#include "UIPrivateData.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace DISTRHO {
namespace {

// Restores the defaults even when the factory throws.
struct ScopedUIOptions {
    explicit ScopedUIOptions(const UIOptions& options) { nextUIOptions() = options; }
    ~ScopedUIOptions() { nextUIOptions() = UIOptions{}; }
};

} // namespace

double getDesktopScaleFactor()
{
    const char* const text = std::getenv("DPF_SCALE_FACTOR");
    if (text == nullptr || text[0] == '\0')
        return 1.0;
    char* end = nullptr;
    // strtod sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    const double value = std::strtod(text, &end);
    // Only text that does not start with a number is refused: "1.5x" gives 1.5. Values below 1 are
    // then raised to 1, so "0.5" gives 1.
    if (end == text || errno != 0 || !std::isfinite(value))
        return 1.0;
    return value < 1.0 ? 1.0 : value;
}

UIExporter::UIExporter(const UIOptions& options, UI* (*factory)())
{
    DISTRHO_SAFE_ASSERT(factory != nullptr);
    UIOptions next = options;
    // Zero, negative and NaN factors fall back to the environment's; a positive one from the
    // embedder is kept, even below 1.
    if (!(next.scaleFactor > 0.0))
        next.scaleFactor = getDesktopScaleFactor();
    {
        ScopedUIOptions scoped(next);
        ui_.reset(factory != nullptr ? factory() : nullptr);
    }
    if (!ui_)
        throw std::runtime_error("createUI returned no UI");
}

UIExporter::~UIExporter() = default;

unsigned int UIExporter::getWidth() const noexcept
{
    return UIAccess::deviceWidth(*ui_);
}

unsigned int UIExporter::getHeight() const noexcept
{
    return UIAccess::deviceHeight(*ui_);
}

double UIExporter::getScaleFactor() const noexcept
{
    return UIAccess::scaleFactor(*ui_);
}

unsigned int UIExporter::getMinimumWidth() const noexcept
{
    return UIAccess::data(*ui_).minimumWidth;
}

unsigned int UIExporter::getMinimumHeight() const noexcept
{
    return UIAccess::data(*ui_).minimumHeight;
}

void UIExporter::setWindowSize(unsigned int width, unsigned int height)
{
    DISTRHO_SAFE_ASSERT_RETURN(width > 0 && height > 0, );
    // The window is resized first, then the widget. If the widget already has the matching size,
    // the second step returns without requesting a repaint.
    if (NativeWindow* const window = UIAccess::data(*ui_).window.get())
        window->setSize(width, height);
    UIAccess::setDeviceSize(*ui_, width, height);
}

void UIExporter::setWindowVisible(bool visible)
{
    if (NativeWindow* const window = UIAccess::data(*ui_).window.get())
        window->setVisible(visible);
}

uintptr_t UIExporter::getNativeWindowHandle() const noexcept
{
    const NativeWindow* const window = UIAccess::data(*ui_).window.get();
    return window != nullptr ? window->getNativeWindowHandle() : 0;
}

void UIExporter::idle()
{
    // The window's idle runs uiIdle itself, so calling both would run it twice per tick.
    if (NativeWindow* const window = UIAccess::data(*ui_).window.get())
        window->idle();
    else
        UIAccess::idle(*ui_);
}

void UIExporter::processEvents()
{
    if (NativeWindow* const window = UIAccess::data(*ui_).window.get())
        window->processEvents();
}

void UIExporter::draw(NativeGraphics context)
{
    UIAccess::display(*ui_, context);
}

NativeImage UIExporter::renderToImage()
{
    // The image is in device pixels. Drawing goes through UIAccess::display, so it also clears a
    // pending repaint request.
    return graphics::renderToImage(getWidth(), getHeight(), [this](NativeGraphics context) { draw(context); });
}

bool UIExporter::mouseEvent(const Widget::MouseEvent& event)
{
    return UIAccess::mouse(*ui_, event);
}

void UIExporter::stateChanged(const char* key, const char* value)
{
    UIAccess::stateChanged(*ui_, key, value);
}

bool UIExporter::isRepaintRequested() const noexcept
{
    return UIAccess::isRepaintRequested(*ui_);
}

bool UIExporter::takeRepaintRequest() noexcept
{
    return UIAccess::takeRepaintRequest(*ui_);
}

} // namespace DISTRHO
