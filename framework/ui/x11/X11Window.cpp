// The editor's window on X11 (NativeWindow.hpp): a child of the host's
// window, on an X connection of its own, drawn with Cairo through a back
// buffer.
#include "NativeWindow.hpp"
#include "X11Window.hpp"

#include "Log.hpp"
#include "UIPrivateData.hpp"
#include "platform/x_error_trap_linux.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>
#include <cairo.h>

namespace DISTRHO {
namespace {

// The widget button number of an X button: 1 (left) stays 1, 3 (right)
// becomes 2, 2 (middle) becomes 3, the others keep their number.
uint32_t widgetButton(unsigned int xButton) noexcept
{
    switch (xButton) {
    case Button2:
        return 3;
    case Button3:
        return 2;
    default:
        return xButton;
    }
}

} // namespace

struct NativeWindow::PrivateData {
    UI& ui;
    Display* display = nullptr;
    ::Window window = 0;
    Visual* visual = nullptr;
    cairo_surface_t* surface = nullptr;    // the window
    cairo_surface_t* backBuffer = nullptr; // drawn first, then copied at once, so nothing flickers
    // The last known window size, from create, setSize or a ConfigureNotify. The buffer size below
    // catches up at the next paint.
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int bufferWidth = 0;
    unsigned int bufferHeight = 0;
    // The server destroyed the window, with its parent.
    bool gone = false;

    explicit PrivateData(UI& ui_) : ui(ui_) {}

    bool create(uintptr_t parentHandle, unsigned int w, unsigned int h, const char* className);
    void releaseSurfaces();
    void close();
    // Returns whether a paint is due.
    bool handlePending();
    void paint();
};

// On failure, whatever was made so far stays in place; the constructor then calls close, which
// copes with any partial state.
bool NativeWindow::PrivateData::create(uintptr_t parentHandle, unsigned int w, unsigned int h, const char* className)
{
    display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        d_stderr("Cannot open the X display for the editor window");
        return false;
    }
    // Comes before the first request that can fail, because Xlib's default error handler ends the
    // process, which here is the host's.
    lx4platform::trapXErrors(display);

    const ::Window parent = static_cast<::Window>(parentHandle);
    XWindowAttributes parentAttributes;
    if (XGetWindowAttributes(display, parent, &parentAttributes) == 0 || lx4platform::trappedXErrors(display) != 0) {
        d_stderr("The editor's parent window 0x%lx does not exist", static_cast<unsigned long>(parent));
        return false;
    }
    // A child window shares its parent's visual and depth.
    visual = parentAttributes.visual;
    // X refuses a window with a zero side.
    width = w > 0 ? w : 1;
    height = h > 0 ? h : 1;

    XSetWindowAttributes attributes{};
    // No background: the server leaves the window alone until we paint it,
    // so nothing flashes before the first paint.
    attributes.background_pixmap = None;
    attributes.border_pixel = 0;
    // StructureNotifyMask brings the ConfigureNotify and DestroyNotify events that handlePending
    // relies on.
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    window = XCreateWindow(display, parent, 0, 0, width, height, 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWBackPixmap | CWBorderPixel | CWEventMask, &attributes);

    XClassHint classHint;
    classHint.res_name = const_cast<char*>(className);
    classHint.res_class = const_cast<char*>(className);
    XSetClassHint(display, window, &classHint);
    XMapWindow(display, window);
    // XCreateWindow returns an id before the server has acted on it. Waiting for the server here
    // makes a failure of the requests above visible to the check that follows.
    XSync(display, False);
    if (lx4platform::trappedXErrors(display) != 0) {
        d_stderr("Cannot create the editor window in 0x%lx", static_cast<unsigned long>(parent));
        return false;
    }

    surface = cairo_xlib_surface_create(display, window, visual, static_cast<int>(width), static_cast<int>(height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        d_stderr("Cannot draw in the editor window");
        return false;
    }
    return true;
}

void NativeWindow::PrivateData::releaseSurfaces()
{
    if (backBuffer != nullptr) {
        cairo_surface_destroy(backBuffer);
        backBuffer = nullptr;
    }
    if (surface != nullptr) {
        // Finishing detaches the surface from the window even if something still holds a
        // reference, so it must happen while the connection is open.
        cairo_surface_finish(surface);
        cairo_surface_destroy(surface);
        surface = nullptr;
    }
}

// Tears down from the inside out: surfaces, window, connection, error trap. A second call finds
// display null and returns.
void NativeWindow::PrivateData::close()
{
    releaseSurfaces();
    if (display == nullptr)
        return;
    // If the parent took the window along, its id is no longer valid and destroying it would only
    // raise an error.
    if (window != 0 && !gone)
        XDestroyWindow(display, window);
    window = 0;
    // Any error these requests cause arrives now, while it is still trapped.
    XSync(display, False);
    XCloseDisplay(display);
    lx4platform::releaseXErrors(display);
    display = nullptr;
}

// Drains the queue without blocking, since XNextEvent is called only when XPending reports an
// event. However many Expose events arrive, the caller paints once.
bool NativeWindow::PrivateData::handlePending()
{
    bool due = false;
    while (display != nullptr && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.xany.window != window)
            continue;
        switch (event.type) {
        case Expose:
            due = true;
            break;
        case ConfigureNotify: {
            const unsigned int w = static_cast<unsigned int>(event.xconfigure.width);
            const unsigned int h = static_cast<unsigned int>(event.xconfigure.height);
            // ConfigureNotify also reports moves, which change nothing here. After setSize the new
            // size is already stored, so an event that confirms it does not reach setDeviceSize.
            if (w != width || h != height) {
                width = w;
                height = h;
                // Cairo does not follow the window's size by itself and would keep drawing to the
                // old bounds.
                if (surface != nullptr)
                    cairo_xlib_surface_set_size(surface, static_cast<int>(w), static_cast<int>(h));
                UIAccess::setDeviceSize(ui, w, h);
                due = true;
            }
            break;
        }
        case ButtonPress:
        case ButtonRelease: {
            Widget::MouseEvent mouse;
            mouse.button = widgetButton(event.xbutton.button);
            mouse.press = event.type == ButtonPress;
            // The raw X state mask, which describes the buttons and modifiers just before this
            // event.
            mouse.mod = event.xbutton.state;
            mouse.time = static_cast<uint32_t>(event.xbutton.time);
            // Relative to the window's top left corner in device pixels; at this level both
            // positions are the same.
            mouse.pos = Point<double>(event.xbutton.x, event.xbutton.y);
            mouse.absolutePos = mouse.pos;
            UIAccess::mouse(ui, mouse);
            break;
        }
        case DestroyNotify:
            if (event.xdestroywindow.window == window) {
                // The connection stays open until close, but isValid turns false and paint,
                // setSize and setVisible do nothing from now on.
                gone = true;
                releaseSurfaces();
            }
            break;
        default:
            break;
        }
    }
    return due;
}

void NativeWindow::PrivateData::paint()
{
    if (surface == nullptr || gone)
        return;
    // The buffer is reused from paint to paint and replaced only when the window's size differs
    // from its own.
    if (backBuffer == nullptr || bufferWidth != width || bufferHeight != height) {
        if (backBuffer != nullptr)
            cairo_surface_destroy(backBuffer);
        // A plain image in client memory: text is rasterised here exactly as
        // offscreen, and cairo keeps neither glyph caches nor shared-memory
        // segments on the X connection (some would outlive its closing).
        backBuffer = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width), static_cast<int>(height));
        bufferWidth = width;
        bufferHeight = height;
    }

    cairo_t* const cr = cairo_create(backBuffer);
    UIAccess::display(ui, cr);
    cairo_destroy(cr);

    cairo_t* const target = cairo_create(surface);
    cairo_set_source_surface(target, backBuffer, 0, 0);
    // Copies the pixels instead of blending them with what the window shows.
    cairo_set_operator(target, CAIRO_OPERATOR_SOURCE);
    cairo_paint(target);
    cairo_destroy(target);
    // First Cairo hands its pending drawing to Xlib, then XFlush sends it to the server; otherwise
    // the picture could wait in a buffer.
    cairo_surface_flush(surface);
    XFlush(display);
}

NativeWindow::NativeWindow(UI& ui, uintptr_t parentWindow, unsigned int width, unsigned int height,
                           const char* className)
    : pData(new PrivateData(ui))
{
    // After a failure close has reset display to null, so the object stays usable but isValid is
    // false and the other methods do nothing.
    if (!pData->create(parentWindow, width, height, className))
        pData->close();
}

NativeWindow::~NativeWindow()
{
    pData->close();
    delete pData;
}

bool NativeWindow::isValid() const noexcept
{
    return pData->display != nullptr && pData->surface != nullptr;
}

uintptr_t NativeWindow::getNativeWindowHandle() const noexcept
{
    // Zero when creation failed, because close clears it.
    return static_cast<uintptr_t>(pData->window);
}

unsigned int NativeWindow::getWidth() const noexcept
{
    return pData->width;
}

unsigned int NativeWindow::getHeight() const noexcept
{
    return pData->height;
}

void NativeWindow::setSize(unsigned int width, unsigned int height)
{
    if (pData->display == nullptr || pData->gone || width == 0 || height == 0)
        return;
    if (width == pData->width && height == pData->height)
        return;
    XResizeWindow(pData->display, pData->window, width, height);
    // Stored without waiting for the server, so that getWidth and getHeight answer with the new
    // size at once and the next paint makes a matching buffer.
    pData->width = width;
    pData->height = height;
    if (pData->surface != nullptr)
        cairo_xlib_surface_set_size(pData->surface, static_cast<int>(width), static_cast<int>(height));
    XFlush(pData->display);
}

void NativeWindow::setVisible(bool visible)
{
    if (pData->display == nullptr || pData->gone)
        return;
    if (visible)
        XMapWindow(pData->display, pData->window);
    else
        XUnmapWindow(pData->display, pData->window);
    XFlush(pData->display);
}

void NativeWindow::processEvents()
{
    const bool due = pData->handlePending();
    // Asked after the events are handled, so a repaint requested by a mouse handler is painted in
    // this same call.
    if (due || UIAccess::isRepaintRequested(pData->ui))
        pData->paint();
}

void NativeWindow::idle()
{
    // Events go first, so uiIdle sees the current size and input, and whatever it asks to repaint
    // is painted in the same tick.
    const bool due = pData->handlePending();
    UIAccess::idle(pData->ui);
    if (due || UIAccess::isRepaintRequested(pData->ui))
        pData->paint();
}

int getConnectionFd(const UIExporter& exporter) noexcept
{
    // Both a UI without a window and a window whose creation failed give -1.
    const NativeWindow* const window = UIAccess::data(exporter.getUI()).window.get();
    if (window == nullptr || window->platform().display == nullptr)
        return -1;
    // Events that Xlib has already read into its own queue no longer make this descriptor
    // readable; idle drains those too.
    return ConnectionNumber(window->platform().display);
}

} // namespace DISTRHO
