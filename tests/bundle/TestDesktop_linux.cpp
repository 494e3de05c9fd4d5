// The test desktop's Linux side: a private Xvfb, which DISPLAY names for the
// host's window, and a connection of the test's own that makes the views
// and the cover and reads the presses.
#include "TestDesktop.hpp"
#include "XvfbServer.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

namespace lx4test {

// Plays the plug-in view and the other programs around a host's editor window, over an X
// connection separate from the host's. Since the two connections are not ordered with each other,
// methods that change windows end in XSync, so that the server has carried out the change before
// the host runs again. Presses on the views queue up on this connection until
// pressesWhileRunning() collects them. The display is used unchecked, so error() must be empty
// before any other method is called.
struct TestDesktop::Platform {
    XvfbServer xvfb;
    Display* display = nullptr;
};

TestDesktop::TestDesktop() : platform_(std::make_unique<Platform>())
{
    if (!platform_->xvfb.running()) {
        error_ = platform_->xvfb.error();
        return;
    }
    ::setenv("DISPLAY", platform_->xvfb.display().c_str(), 1);
    platform_->display = XOpenDisplay(platform_->xvfb.display().c_str());
    // The display stays null here, and the destructor then has nothing to close.
    if (platform_->display == nullptr)
        error_ = "cannot open the display " + platform_->xvfb.display();
}

TestDesktop::~TestDesktop()
{
    if (platform_->display != nullptr)
        XCloseDisplay(platform_->display);
    ::unsetenv("DISPLAY");
}

WindowSize TestDesktop::windowSize(const lx4host::EditorWindow& window) const
{
    XSync(platform_->display, False);
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    // Zero means that the request failed, and the caller gets a default size. The width and height
    // exclude the window's border.
    if (XGetGeometry(platform_->display, window.handle(), &root, &x, &y, &width, &height, &border, &depth) == 0)
        return {};
    return WindowSize{static_cast<int>(width), static_cast<int>(height)};
}

// A newly mapped window is on top of its siblings.
TestWindow TestDesktop::makeView(void* parent, int x, int y, int width, int height, std::uint32_t colour)
{
    // The colour is the window's background, which the server paints by itself whenever the view
    // is exposed, so no drawing code is needed. It is passed unconverted as a pixel value.
    const Window view = XCreateSimpleWindow(platform_->display, reinterpret_cast<Window>(parent), x, y,
                                            static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0, colour);
    // Selected before the window is mapped, so no press on the visible view is missed. A press
    // that the view did not select would pass on to its ancestors.
    XSelectInput(platform_->display, view, ButtonPressMask | ButtonReleaseMask);
    XMapWindow(platform_->display, view);
    XSync(platform_->display, False);
    return view;
}

void TestDesktop::destroy(TestWindow window)
{
    // Windows made inside this one go with it, so their ids must not be used afterwards either.
    XDestroyWindow(platform_->display, window);
    XSync(platform_->display, False);
}

void TestDesktop::paint(TestWindow view, int x, int y, int width, int height, std::uint32_t colour)
{
    // This draws over the view's contents without changing its background, so an exposure can
    // bring the original colour back.
    const GC context = XCreateGC(platform_->display, view, 0, nullptr);
    XSetForeground(platform_->display, context, colour);
    XFillRectangle(platform_->display, view, context, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFreeGC(platform_->display, context);
    XSync(platform_->display, False);
}

// Override-redirect: no window manager would move it, as none runs here.
TestWindow TestDesktop::cover(TestWindow view, int x, int y, int width, int height)
{
    Display* display = platform_->display;
    int rootX = 0, rootY = 0;
    Window ignored = 0;
    // The cover is a child of the root window, so the corner must be in root coordinates: for a
    // view whose corner is at (40, 60) on the screen, (10, 5) becomes (50, 65).
    XTranslateCoordinates(display, view, DefaultRootWindow(display), x, y, &rootX, &rootY, &ignored);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window cover = XCreateWindow(display, DefaultRootWindow(display), rootX, rootY, static_cast<unsigned>(width),
                                       static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                       CWOverrideRedirect, &attributes);
    // Raised above the host's window as well as the view. The cover selects no input, so a press
    // on it is not reported as a view's.
    XMapRaised(display, cover);
    XSync(display, False);
    return cover;
}

std::vector<ReceivedPress> TestDesktop::pressesWhileRunning(lx4host::RunLoop& loop, std::chrono::milliseconds duration)
{
    std::vector<ReceivedPress> presses;
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        // Short slices alternate the host's loop with reading this connection. The queue is read
        // after each slice, so events that have arrived by the end of the last one are still
        // returned.
        loop.runFor(std::chrono::milliseconds(10));
        // XNextEvent blocks on an empty queue, so it is called only while events are pending.
        // Events queued before this call are returned too.
        while (XPending(platform_->display) > 0) {
            XEvent event;
            XNextEvent(platform_->display, &event);
            if (event.type == ButtonPress || event.type == ButtonRelease)
                presses.push_back(ReceivedPress{event.type == ButtonPress, event.xbutton.button, event.xbutton.x,
                                                event.xbutton.y, event.xbutton.window});
        }
    }
    return presses;
}

void TestDesktop::askToClose(const lx4host::EditorWindow& window)
{
    Display* display = platform_->display;
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window.handle();
    message.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 makes the server read the data as the longs in data.l, where the protocol's atom
    // comes first and the time second.
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    message.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the message goes to the client that created the window, whatever
    // events that client selected.
    XSendEvent(display, window.handle(), False, NoEventMask, &message);
    XSync(display, False);
}

} // namespace lx4test
