/*
 * Keeps one X11 connection and one fixed-size top-level window in which a plug-in's editor is
 * embedded. The constructor opens the display and traps its X errors; show() creates and maps the
 * window, then registers an EventPump with the run loop. The pump calls processEvents() when the
 * connection has data, and a close request from the window manager sets a flag and stops the loop.
 * click() and capture() act on the topmost viewable child, or on the window itself while there is
 * none. The Connection struct owns the display and the window and gives both back when it is
 * destroyed.
 */
#include "lx4host/editor_window.hpp"

#include "lx4host/errors.hpp"
#include "platform/x_error_trap_linux.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace lx4host {

namespace {

// The error text in show() spells this limit out as 5 s, so the two have to change together.
constexpr auto kMapTimeout = std::chrono::seconds(5);

// One colour channel of a pixel, scaled to 0..255.
std::uint32_t channel(unsigned long pixel, unsigned long mask)
{
    // A zero mask has no set bit, so the shift loop below would never end.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0)
        ++shift;
    // The highest value the channel can hold. With a 16-bit red mask of 0xF800 the shift is 11 and
    // levels is 31, so a pixel of 0x8000 holds 16 and gives 16 * 255 / 31 = 131.
    const unsigned long levels = mask >> shift;
    return static_cast<std::uint32_t>(((pixel & mask) >> shift) * 255u / levels);
}

void setFixedSize(Display* display, Window window, int width, int height)
{
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr)
        return;
    // Equal minimum and maximum sizes tell the window manager that the user may not resize the
    // window.
    hints->flags = PSize | PMinSize | PMaxSize;
    hints->width = hints->min_width = hints->max_width = width;
    hints->height = hints->min_height = hints->max_height = height;
    XSetWMNormalHints(display, window, hints);
    XFree(hints);
}

} // namespace

struct EditorWindow::Connection {
    Display* display = nullptr;
    Window window = 0;
    bool canClick = false;
    Atom wmProtocols = None;
    Atom wmDeleteWindow = None;

    // Also runs when the constructor of EditorWindow throws, so it has to cope with a display that
    // was never opened and a window that was never made.
    ~Connection()
    {
        if (display == nullptr)
            return;
        if (window != 0)
            XDestroyWindow(display, window);
        // Errors these requests cause arrive now, while still trapped.
        XSync(display, False);
        // XCloseDisplay syncs once more, so the trap is released only after it.
        XCloseDisplay(display);
        lx4platform::releaseXErrors(display);
    }
};

// Reads the window's events whenever its connection has something.
class EditorWindow::EventPump final : public HostObject<vst3::IEventHandler> {
public:
    // Holds a plain pointer to the window, which detach() clears when the window goes. A handler
    // that someone still references after that does nothing.
    explicit EventPump(EditorWindow& window) : window_(&window) {}

    void onFDIsSet(vst3::FileDescriptor) override
    {
        if (window_ != nullptr)
            window_->processEvents();
    }

    void detach() noexcept { window_ = nullptr; }

private:
    // Private, so that the object cannot be deleted directly or placed on the stack.
    ~EventPump() override = default;

    EditorWindow* window_;
};

EditorWindow::EditorWindow(std::string title) : title_(std::move(title)), x_(new Connection)
{
    // Checked before opening, so that an unset or empty variable gets its own message rather than
    // a general failure to connect.
    const char* const name = std::getenv("DISPLAY");
    if (name == nullptr || name[0] == '\0')
        throw Error("no X display: DISPLAY is not set, and the editor needs one (an X server such as Xvfb will do)");
    x_->display = XOpenDisplay(nullptr);
    if (x_->display == nullptr)
        throw Error(std::string("cannot open the X display '") + name + "'");
    lx4platform::trapXErrors(x_->display);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    x_->canClick = XTestQueryExtension(x_->display, &eventBase, &errorBase, &major, &minor) == True;
    // False makes the server create a name it does not know yet, so both atoms are usable even
    // with no window manager running.
    x_->wmProtocols = XInternAtom(x_->display, "WM_PROTOCOLS", False);
    x_->wmDeleteWindow = XInternAtom(x_->display, "WM_DELETE_WINDOW", False);
}

EditorWindow::~EditorWindow()
{
    // The pump exists only once show() has succeeded. It is unregistered here, in the body,
    // because x_ closes the connection afterwards and the loop must not go on watching that
    // descriptor.
    if (pump_) {
        static_cast<EventPump*>(pump_.get())->detach();
        if (loop_)
            loop_->unregisterEventHandler(pump_.get());
    }
}

std::string EditorWindow::displayName() const
{
    return DisplayString(x_->display);
}

bool EditorWindow::canClick() const noexcept
{
    return x_->canClick;
}

unsigned long EditorWindow::handle() const noexcept
{
    return x_->window;
}

void* EditorWindow::viewParent() const noexcept
{
    // The window's number carried in a pointer; it is not an address and must not be dereferenced.
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(x_->window));
}

const char* EditorWindow::viewPlatformType() noexcept
{
    return vst3::kPlatformTypeX11EmbedWindowID;
}

const char* EditorWindow::clapWindowApi() noexcept
{
    return clap::kWindowApiX11;
}

clap::Window EditorWindow::clapParent() const noexcept
{
    clap::Window parent{};
    parent.api = clapWindowApi();
    parent.x11 = x_->window;
    return parent;
}

// Blocks until the server reports the window as mapped, or throws after kMapTimeout. Works once
// per object, as a window that exists already is refused.
void EditorWindow::show(int width, int height, RunLoop& loop)
{
    if (x_->window != 0)
        throw Error("the editor window is already shown");
    if (width <= 0 || height <= 0)
        throw Error("cannot show an editor window of " + std::to_string(width) + "x" + std::to_string(height));
    Display* const display = x_->display;
    const int screen = DefaultScreen(display);
    x_->window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                                     static_cast<unsigned>(height), 0, BlackPixel(display, screen),
                                     BlackPixel(display, screen));
    // Selected before the window is mapped, or the MapNotify awaited below could be missed.
    XSelectInput(display, x_->window, StructureNotifyMask);
    XStoreName(display, x_->window, title_.c_str());
    setFixedSize(display, x_->window, width, height);
    // Asked to close, the window manager then sends a message instead of
    // cutting our connection.
    XSetWMProtocols(display, x_->window, &x_->wmDeleteWindow, 1);
    XMapRaised(display, x_->window);
    // X requests are sent without waiting for an answer; the round trip brings any error to the
    // trap before it is read.
    XSync(display, False);
    if (lx4platform::trappedXErrors(display) != 0)
        throw Error("cannot create the editor window on " + displayName());

    const auto giveUp = std::chrono::steady_clock::now() + kMapTimeout;
    bool mapped = false;
    while (!mapped) {
        // Queued events are read before poll(), since XSync may have moved the MapNotify into
        // Xlib's queue, where poll() on the socket cannot see it.
        while (!mapped && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            mapped = event.type == MapNotify && event.xmap.window == x_->window;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
        if (mapped || left.count() <= 0)
            break;
        // The result of poll() does not matter: the loop looks at the queue and the clock again.
        // If a signal interrupts it after 2 s, the next wait lasts at most about 3000 ms.
        pollfd ready{ConnectionNumber(display), POLLIN, 0};
        ::poll(&ready, 1, static_cast<int>(left.count()));
    }
    if (!mapped)
        throw Error("the editor window did not come on screen within 5 s");

    // Set only after the window is up, so a failed show() leaves nothing registered with the loop.
    loop_ = RefPtr<RunLoop>::share(&loop);
    pump_ = RefPtr<vst3::IEventHandler>::adopt(new EventPump(*this));
    loop.registerEventHandler(pump_.get(), ConnectionNumber(display));
}

void EditorWindow::resize(int width, int height)
{
    if (x_->window == 0 || width <= 0 || height <= 0)
        return;
    // The new limits come first, or a window manager could hold the window to the old fixed size.
    setFixedSize(x_->display, x_->window, width, height);
    XResizeWindow(x_->display, x_->window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    // Done when this returns, as the plug-in that asked expects; events the
    // round trip queued would not wake the run loop, so they are handled here.
    XSync(x_->display, False);
    processEvents();
}

// Empties the queue without blocking. Only the window manager's close message has an effect, and
// it leaves the window standing; other events are dropped.
void EditorWindow::processEvents()
{
    Display* const display = x_->display;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ClientMessage && event.xclient.window == x_->window &&
            event.xclient.message_type == x_->wmProtocols &&
            static_cast<Atom>(event.xclient.data.l[0]) == x_->wmDeleteWindow) {
            closeRequested_ = true;
            if (loop_)
                loop_->stop();
        }
    }
}

// Finds the topmost child that is viewable, or gives 0 if there is none. Viewable means that its
// ancestors are mapped too, so an unmapped host window also gives 0.
unsigned long EditorWindow::editorChild() const
{
    if (x_->window == 0)
        return 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x_->display, x_->window, &root, &parent, &children, &count) == 0)
        return 0;
    Window found = 0;
    // Topmost first: the list runs from the bottom of the stack up.
    for (unsigned int i = count; i-- > 0 && found == 0;) {
        XWindowAttributes attributes;
        // A child can vanish between the query and this call; it then reports failure and is
        // passed over.
        if (XGetWindowAttributes(x_->display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
            found = children[i];
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

// Coordinates are relative to the editor's child window, or to the host window without one. True
// means the click was sent, not that the editor reacted to it.
bool EditorWindow::click(int x, int y)
{
    if (!x_->canClick)
        throw Error("the X server " + displayName() + " has no XTest extension; clicks cannot be sent");
    if (x_->window == 0)
        throw Error("the editor window is not shown; nothing to click");
    Display* const display = x_->display;
    const Window root = DefaultRootWindow(display);
    const Window child = editorChild();
    const Window target = child != 0 ? child : x_->window;

    int rootX = 0, rootY = 0;
    Window ignored = 0;
    if (!XTranslateCoordinates(display, target, root, x, y, &rootX, &rootY, &ignored))
        return false;
    // The deepest window at that point must be the editor's, or the press
    // would go to whatever covers it.
    Window under = root;
    // Goes down one level a turn, for example from the root to a window manager's frame, the host
    // window and the editor's child, until no child contains the point. The limit ends the walk
    // even if the tree keeps changing.
    for (int depth = 0; depth < 64; ++depth) {
        int localX = 0, localY = 0;
        Window next = 0;
        if (!XTranslateCoordinates(display, root, under, rootX, rootY, &localX, &localY, &next) || next == None)
            break;
        under = next;
    }
    if (under != target)
        return false;

    // XTest input acts like the real device: the button goes to whatever lies under the pointer,
    // so the pointer has to move first.
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    processEvents();
    return true;
}

// Takes the top left corner of the editor, at most width x height, and gives pixels as 0x00RRGGBB
// in rows from the top without padding.
RgbImage EditorWindow::capture(int width, int height)
{
    if (x_->window == 0)
        throw Error("the editor window is not shown; there is nothing to picture");
    Display* const display = x_->display;
    processEvents();
    const Window child = editorChild();
    const Window target = child != 0 ? child : x_->window;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, target, &attributes) == 0 || attributes.map_state != IsViewable)
        throw Error("the editor window is not on screen; cannot take its picture");
    // Cut to the window's real size, because XGetImage fails when the area reaches outside the
    // window.
    width = std::min(width, attributes.width);
    height = std::min(height, attributes.height);
    if (width <= 0 || height <= 0)
        throw Error("the editor window is empty; cannot take its picture");

    // Earlier requests may have left errors in the trap, so only a change in the number counts
    // against this picture.
    const unsigned long errorsBefore = lx4platform::trappedXErrors(display);
    XImage* const image =
        XGetImage(display, target, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    XSync(display, False);
    if (image == nullptr || lx4platform::trappedXErrors(display) != errorsBefore) {
        if (image != nullptr)
            XDestroyImage(image);
        throw Error("the X server did not hand over the editor window's pixels");
    }

    RgbImage picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // The masks say where each colour sits in a pixel, which depends on the target window's
    // visual.
    const Visual* const visual = attributes.visual;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            picture.pixels[static_cast<std::size_t>(y) * width + x] = channel(pixel, visual->red_mask) << 16 |
                                                                      channel(pixel, visual->green_mask) << 8 |
                                                                      channel(pixel, visual->blue_mask);
        }
    XDestroyImage(image);
    return picture;
}

} // namespace lx4host
