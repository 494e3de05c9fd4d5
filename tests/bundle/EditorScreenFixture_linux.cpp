// The editor screen's Linux side: a private Xvfb, the host's window made on a
// connection of the test's own, the frame's run loop pumped by hand, presses
// through XTest, and the virtual LX-4s as sources of the tests' PulseAudio
// server.
#include "EditorScreenFixture.hpp"
#include "XvfbServer.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace lx4test {

// Gives the editor tests an X11 window to attach a view to, and audio sources for the view to
// choose from. A view attached to parent() gets its events and timer ticks only while run() is
// pumping the frame, so a press() shows its effect after a later run(). Results are read back from
// the X server as window sizes and pixels. Both constructors report failure through error_ instead
// of throwing, and the window methods use the display unchecked, so error_ has to be empty before
// they are called.
struct HostScreen::Platform {
    XvfbServer xvfb;
    Display* display = nullptr;
    Window parent = 0;
};

HostScreen::HostScreen() : platform_(std::make_unique<Platform>())
{
    if (!platform_->xvfb.running()) {
        error_ = platform_->xvfb.error();
        return;
    }
    ::setenv("DISPLAY", platform_->xvfb.display().c_str(), 1);
    // On failure platform_->display stays null, which is how the destructor knows that there is no
    // window to destroy.
    Display* display = XOpenDisplay(platform_->xvfb.display().c_str());
    if (display == nullptr) {
        error_ = "cannot open the display " + platform_->xvfb.display();
        return;
    }
    platform_->display = display;
    // 1100 by 400 leaves room for the largest editor the tests expect, 1000 by 304 at scale factor
    // 2. The zero border keeps the window's inside at the screen's origin, which press() relies
    // on.
    platform_->parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1100, 400, 0, 0, 0);
    XMapWindow(display, platform_->parent);
    // The view may use this window's id from another connection, so the server must have processed
    // the creation before the constructor returns.
    XSync(display, False);
}

HostScreen::~HostScreen()
{
    if (platform_->display != nullptr) {
        XDestroyWindow(platform_->display, platform_->parent);
        XCloseDisplay(platform_->display);
    }
    ::unsetenv("DISPLAY");
}

void* HostScreen::parent() const
{
    // The pointer carries the X window id itself; it is not an address and must not be
    // dereferenced.
    return reinterpret_cast<void*>(platform_->parent);
}

// The view's timer every 16 ms (or as it asked), its handler when the
// connection's descriptor is readable.
void HostScreen::run(TestFrame& frame, std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    // At least one pass is made, even for a zero duration. The handler and the timer are looked up
    // again on each pass, because a callback may unregister either of them.
    do {
        if (frame.eventHandler != nullptr) {
            pollfd ready{frame.eventFd, POLLIN, 0};
            // A zero timeout makes this a mere check, so a quiet connection does not delay the
            // timer.
            if (::poll(&ready, 1, 0) > 0)
                frame.eventHandler->onFDIsSet(frame.eventFd);
        }
        if (frame.timer != nullptr)
            frame.timer->onTimer();
        const auto tick = std::chrono::milliseconds(frame.timerMilliseconds > 0 ? frame.timerMilliseconds : 16);
        // The last sleep is cut to the time left: with a 16 ms tick and 40 ms to run, the sleeps
        // are about 16, 16 and 8 ms. A negative remainder returns at once.
        std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(tick, end - std::chrono::steady_clock::now()));
    } while (std::chrono::steady_clock::now() < end);
}

WindowSize HostScreen::editorWindowSize() const
{
    XSync(platform_->display, False);
    Window root = 0, parentOfParent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(platform_->display, platform_->parent, &root, &parentOfParent, &children, &count) == 0)
        return {};
    WindowSize size;
    // The children come in stacking order, bottom first, so the last is the topmost. With no child
    // the size stays at its default, which the tests read as the editor window being gone.
    if (count > 0) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(platform_->display, children[count - 1], &attributes) != 0)
            size = WindowSize{attributes.width, attributes.height};
    }
    if (children != nullptr)
        XFree(children);
    return size;
}

Picture HostScreen::picture(int width, int height) const
{
    XSync(platform_->display, False);
    Picture picture;
    // Reading the parent includes the visible contents of the windows inside it, so the editor's
    // pixels are captured without knowing its id.
    XImage* image = XGetImage(platform_->display, platform_->parent, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    // The empty picture has no matching width or height, so callers that wait for a size simply
    // try again.
    if (image == nullptr)
        return picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.reserve(static_cast<size_t>(width) * height);
    // Rows run from the top, left to right, so a pixel is at y * width + x: (3, 2) in a picture
    // 500 wide is element 1003. The mask keeps the 24 colour bits.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
    XDestroyImage(image);
    return picture;
}

// The host's window sits at the screen's origin, and the editor at the
// window's: the editor's point is the screen's.
void HostScreen::press(MouseButton button, int x, int y)
{
    const unsigned number = button == MouseButton::Primary ? 1 : button == MouseButton::Middle ? 2 : 3;
    // The fake button events carry no position and act where the pointer is, so the motion must
    // come first. Screen -1 means the one the pointer is already on.
    XTestFakeMotionEvent(platform_->display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(platform_->display, number, True, CurrentTime);
    XTestFakeButtonEvent(platform_->display, number, False, CurrentTime);
    XFlush(platform_->display);
}

void HostScreen::setVariable(const char* name, const char* value)
{
    // An empty value removes the variable instead of setting it to an empty string; the "Unset"
    // scale case depends on this. The value must not be null.
    if (value[0] == '\0')
        ::unsetenv(name);
    else
        ::setenv(name, value, 1);
}

namespace {

int runQuietly(const std::string& command)
{
    // The redirection is appended to the text, so it covers only the last command if several are
    // joined. Zero means that the command succeeded.
    return std::system((command + " >/dev/null 2>&1").c_str());
}

} // namespace

TwoVirtualLx4s::TwoVirtualLx4s()
{
    const char* dir = std::getenv("LX4_PULSE_DIR");
    if (dir == nullptr) {
        error_ = "LX4_PULSE_DIR is not set: the tests' PulseAudio server is not running";
        return;
    }
    // The process id keeps test programs running at the same time from using the same source
    // names.
    const std::string suffix = std::to_string(::getpid());
    for (const std::string& source : {"lx4screen_a_" + suffix, "lx4screen_b_" + suffix}) {
        // The shell parses this line, so the paths and the description, with its spaces and
        // parentheses, stand in single quotes.
        const std::string command = std::string("bash '") + LX4_PULSE_SCRIPT + "' add-lx4 '" + dir + "' " + source
                                  + " 'Tarnik Tendra LX-4 (" + source + ")' 48000 440";
        if (runQuietly(command) != 0) {
            error_ = "failed: " + command;
            return;
        }
        // Recorded only once added, so the destructor removes just what exists; if the second
        // source fails, the first is still removed.
        sources_.push_back(source);
    }
}

TwoVirtualLx4s::~TwoVirtualLx4s()
{
    const char* dir = std::getenv("LX4_PULSE_DIR");
    for (const std::string& source : sources_)
        runQuietly(std::string("bash '") + LX4_PULSE_SCRIPT + "' remove '" + dir + "' " + source);
}

// PulseAudio identifies a source by its name.
bool TwoVirtualLx4s::names(const std::string& identifier) const
{
    for (const std::string& source : sources_)
        if (identifier == source)
            return true;
    return false;
}

} // namespace lx4test
