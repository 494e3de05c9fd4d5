// The host library's editor window on a real X server (a private Xvfb),
// watched from a connection of the test's own: its size, the pixels it
// hands over, where its clicks land, its frame, and the close request.
#include "XvfbServer.hpp"

#include "lx4host/editor_window.hpp"
#include "lx4host/errors.hpp"
#include "lx4host/run_loop.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;
using lx4host::EditorFrame;
using lx4host::EditorWindow;
using lx4host::RefPtr;
using lx4host::RunLoop;

// A view that only records what the frame tells it.
class RecordingView final : public vst3::IPlugView {
public:
    // Probing this view for another interface yields null and kNoInterface, so a caller gets no
    // pointer it could go on to use.
    vst3::tresult queryInterface(const vst3::TUID, void** obj) override
    {
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    // The view lives on a test's stack, so references are not counted: the fixed answers 2 and 1
    // never reach 0, and a release deletes nothing.
    vst3::uint32 addRef() override { return 2; }
    vst3::uint32 release() override { return 1; }
    vst3::tresult isPlatformTypeSupported(vst3::FIDString) override { return vst3::kResultTrue; }
    vst3::tresult attached(void*, vst3::FIDString) override { return vst3::kResultOk; }
    vst3::tresult removed() override { return vst3::kResultOk; }
    vst3::tresult onWheel(float) override { return vst3::kResultFalse; }
    vst3::tresult onKeyDown(vst3::char16, vst3::int16, vst3::int16) override { return vst3::kResultFalse; }
    vst3::tresult onKeyUp(vst3::char16, vst3::int16, vst3::int16) override { return vst3::kResultFalse; }
    vst3::tresult getSize(vst3::ViewRect*) override { return vst3::kResultOk; }
    vst3::tresult onSize(vst3::ViewRect* newSize) override
    {
        // Stores a copy of the rectangle, so the record stays valid after the caller's own
        // rectangle is gone.
        sizes.push_back(*newSize);
        return vst3::kResultOk;
    }
    vst3::tresult onFocus(vst3::TBool) override { return vst3::kResultOk; }
    vst3::tresult setFrame(vst3::IPlugFrame*) override { return vst3::kResultOk; }
    vst3::tresult canResize() override { return vst3::kResultTrue; }
    vst3::tresult checkSizeConstraint(vst3::ViewRect*) override { return vst3::kResultTrue; }

    // One entry per onSize call, in call order, so a missing or doubled call shows in the count.
    std::vector<vst3::ViewRect> sizes;
};

// Pairs the window under test with a second X connection, so a test asks the server what really
// happened and does not rely on the window's own account. Requests on different connections have
// no fixed order between them, which is why the tests call XSync before the other side looks.
class EditorWindowOnX : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here skips the test body, but TearDown still runs, so it has to cope
        // with a display that was not opened and a window that was not made.
        ASSERT_TRUE(xvfb.running()) << xvfb.error();
        ::setenv("DISPLAY", xvfb.display().c_str(), 1);
        display = XOpenDisplay(xvfb.display().c_str());
        ASSERT_NE(display, nullptr);
        // Made only after DISPLAY is set, because the constructor finds its server through that
        // variable.
        window = std::make_unique<EditorWindow>("editor window test");
    }

    void TearDown() override
    {
        // Goes first, while the loop that watches its events and the X server still exist.
        window.reset();
        if (display != nullptr)
            XCloseDisplay(display);
        ::unsetenv("DISPLAY");
    }

    // A window of the test's own, as an editor makes one inside the host's.
    Window embed(int width, int height, unsigned long colour, long events)
    {
        const Window child = XCreateSimpleWindow(display, window->handle(), 0, 0, static_cast<unsigned>(width),
                                                 static_cast<unsigned>(height), 0, 0, colour);
        // Events are selected on the test's own connection, so clicks on the child are reported to
        // nextEvent. A mask of 0 selects none.
        XSelectInput(display, child, events);
        XMapWindow(display, child);
        // Returns once the server has handled the creation and the mapping; without it a capture
        // or click over the other connection could come before the child is shown.
        XSync(display, False);
        return child;
    }

    // The next event of the test's connection within `limit`, if any,
    // while the host's loop runs.
    std::optional<XEvent> nextEvent(std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            // XPending also flushes requests still waiting on this connection. XNextEvent blocks
            // on an empty queue, so it is called only when an event is there; otherwise the limit
            // would not hold.
            if (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                return event;
            }
            // Short turns let the host's window do its work while the queue is looked at again
            // about every 10 ms.
            loop->runFor(10ms);
        }
        return std::nullopt;
    }

    lx4test::XvfbServer xvfb;
    Display* display = nullptr;
    // Declared before the window, so it is destroyed after it even without the reset in TearDown.
    RefPtr<RunLoop> loop = RunLoop::create();
    std::unique_ptr<EditorWindow> window;
};

TEST_F(EditorWindowOnX, ShowsAWindowOfTheAskedSize)
{
    EXPECT_EQ(window->displayName(), xvfb.display());
    EXPECT_TRUE(window->canClick());
    // No X window exists until show, so the handle is 0 up to then.
    EXPECT_EQ(window->handle(), 0u);
    window->show(240, 90, *loop);
    ASSERT_NE(window->handle(), 0u);
    XWindowAttributes attributes;
    // Asked over the test's connection; 0 means the call failed. IsViewable below needs the window
    // and its ancestors to be mapped, so it proves more than that show returned.
    ASSERT_NE(XGetWindowAttributes(display, window->handle(), &attributes), 0);
    EXPECT_EQ(attributes.width, 240);
    EXPECT_EQ(attributes.height, 90);
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ(loop->eventHandlerCount(), 1u) << "the window's own events are not watched";
    // Destroying the window must take its handler out of the loop, or the loop would later call an
    // object that is gone.
    window.reset();
    EXPECT_EQ(loop->eventHandlerCount(), 0u);
}

TEST_F(EditorWindowOnX, HandsOverTheEditorsPixels)
{
    window->show(200, 100, *loop);
    const Window left = embed(120, 100, 0x123456, 0);
    // Stands beside the left child, from x 120 to 199. Being created later it is higher in the
    // stacking order, so the capture should take this one: 80 by 100, or 8000 pixels, although 200
    // by 100 is asked for.
    const Window right = XCreateSimpleWindow(display, window->handle(), 120, 0, 80, 100, 0, 0, 0xABCDEF);
    XMapWindow(display, right);
    XSync(display, False);
    loop->runFor(50ms);

    // The editor is the topmost window shown inside the host's, and the
    // picture is cut to it.
    const lx4host::RgbImage picture = window->capture(200, 100);
    EXPECT_EQ(picture.width, 80);
    EXPECT_EQ(picture.height, 100);
    ASSERT_EQ(picture.pixels.size(), 8000u);
    for (const std::uint32_t pixel : picture.pixels)
        ASSERT_EQ(pixel, 0xABCDEFu);

    // Windows that are not shown do not count.
    XDestroyWindow(display, right);
    // Created but not mapped, this child is the topmost of the siblings. A capture that looked at
    // stacking order alone would return 10 by 10 white pixels.
    XCreateSimpleWindow(display, window->handle(), 0, 0, 10, 10, 0, 0, 0xFFFFFF);
    XSync(display, False);
    // The child is 120 by 100, so here the asked size is the smaller one and sets the cut. (49,
    // 39) is the last pixel inside it.
    const lx4host::RgbImage cut = window->capture(50, 40);
    EXPECT_EQ(cut.width, 50);
    EXPECT_EQ(cut.height, 40);
    EXPECT_EQ(cut.at(0, 0), 0x123456u);
    EXPECT_EQ(cut.at(49, 39), 0x123456u);

    // With none shown, the host's own window is pictured: black.
    XDestroyWindow(display, left);
    XSync(display, False);
    const lx4host::RgbImage bare = window->capture(200, 100);
    EXPECT_EQ(bare.width, 200);
    EXPECT_EQ(bare.height, 100);
    EXPECT_EQ(bare.at(150, 50), 0x000000u);
}

TEST_F(EditorWindowOnX, ClicksLandOnTheEditorsPointAndNotOnWhatCoversIt)
{
    window->show(300, 150, *loop);
    // Covers the host's window from its origin, so a point given to click has the same coordinates
    // in the child's events.
    const Window editor = embed(300, 150, 0x000000, ButtonPressMask | ButtonReleaseMask);

    ASSERT_TRUE(window->click(250, 100));
    const auto press = nextEvent(2000ms);
    ASSERT_TRUE(press.has_value());
    ASSERT_EQ(press->type, ButtonPress);
    EXPECT_EQ(press->xbutton.window, editor);
    EXPECT_EQ(press->xbutton.button, 1u);
    EXPECT_EQ(press->xbutton.x, 250);
    EXPECT_EQ(press->xbutton.y, 100);
    // One click makes two events, and the release must follow the press with nothing of the test's
    // in between.
    const auto release = nextEvent(2000ms);
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->type, ButtonRelease);
    EXPECT_EQ(release->xbutton.button, 1u);

    // Another top-level window over the point: nothing is sent.
    XSetWindowAttributes attributes{};
    // Keeps a window manager from moving or framing the cover. It spans x 200 to 299 and y 50 to
    // 149 of the root, so with the host's window at the root's origin it hides (250, 100) and
    // leaves (20, 20) free.
    attributes.override_redirect = True;
    const Window cover = XCreateWindow(display, DefaultRootWindow(display), 200, 50, 100, 100, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(display, cover);
    XSync(display, False);
    EXPECT_FALSE(window->click(250, 100));
    // Waits the full 300 ms with the loop running, so a click sent late would still be caught. The
    // cover selects no events, so it adds none to the queue itself.
    EXPECT_FALSE(nextEvent(300ms).has_value()) << "a click went out under the cover";
    // A point the cover leaves free still works.
    EXPECT_TRUE(window->click(20, 20));
    const auto uncovered = nextEvent(2000ms);
    ASSERT_TRUE(uncovered.has_value());
    EXPECT_EQ(uncovered->type, ButtonPress);
    EXPECT_EQ(uncovered->xbutton.x, 20);
}

TEST_F(EditorWindowOnX, TheFrameResizesTheWindowTellsTheViewAndLendsTheLoop)
{
    window->show(500, 152, *loop);
    const RefPtr<EditorFrame> frame = EditorFrame::create(*window, loop);
    RecordingView view;
    vst3::ViewRect wanted{0, 0, 320, 200};
    // The view must be told before resizeView returns: the loop is not run between this call and
    // the look at the recorded sizes.
    EXPECT_EQ(frame->resizeView(&view, &wanted), vst3::kResultOk);
    XSync(display, False);
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    // Reads the size from the server, so it shows that the X window itself changed and not just a
    // stored number.
    ASSERT_NE(XGetGeometry(display, window->handle(), &root, &x, &y, &width, &height, &border, &depth), 0);
    EXPECT_EQ(width, 320u);
    EXPECT_EQ(height, 200u);
    ASSERT_EQ(view.sizes.size(), 1u);
    EXPECT_EQ(view.sizes[0].right, 320);
    EXPECT_EQ(view.sizes[0].bottom, 200);
    EXPECT_EQ(frame->resizeRequests(), 1u);

    // Zero width with a height of 10: one side without extent is enough for a refusal.
    vst3::ViewRect empty{0, 0, 0, 10};
    EXPECT_EQ(frame->resizeView(&view, &empty), vst3::kInvalidArgument);
    // A frame can outlive its window. The rectangle is the one accepted earlier, so kResultFalse
    // can come only from the missing window.
    frame->detachWindow();
    EXPECT_EQ(frame->resizeView(&view, &wanted), vst3::kResultFalse);

    // The run loop, through the frame as a plug-in finds it.
    void* found = nullptr;
    // The pointer found carries a reference of its own, given back by the release at the end of
    // the test.
    ASSERT_EQ(frame->queryInterface(vst3::uidChars(vst3::iid::IRunLoop), &found), vst3::kResultOk);
    auto* runLoop = static_cast<vst3::IRunLoop*>(found);
    struct Tick final : vst3::ITimerHandler {
        vst3::tresult queryInterface(const vst3::TUID, void** obj) override
        {
            *obj = nullptr;
            return vst3::kNoInterface;
        }
        vst3::uint32 addRef() override { return 2; }
        vst3::uint32 release() override { return 1; }
        void onTimer() override { ++calls; }
        int calls = 0;
    } tick;
    EXPECT_EQ(runLoop->registerTimer(&tick, 5), vst3::kResultOk);
    EXPECT_EQ(loop->timerCount(), 1u);
    // A 5 ms timer could fire about 20 times in 100 ms, but only one call is required, so a slow
    // machine does not fail the test.
    loop->runFor(100ms);
    EXPECT_GT(tick.calls, 0);
    // The handler lives on this test's stack and counts no references, so it must leave the loop
    // before the function returns.
    EXPECT_EQ(runLoop->unregisterTimer(&tick), vst3::kResultOk);
    EXPECT_EQ(loop->timerCount(), 0u);
    runLoop->release();
}

TEST_F(EditorWindowOnX, AskedToCloseItEndsTheRun)
{
    window->show(100, 100, *loop);
    // Builds the message a window manager sends when the user closes a window. With format 32 the
    // data is read as longs: the protocol atom first, then the time.
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window->handle();
    message.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    message.xclient.data.l[1] = CurrentTime;
    // With NoEventMask the event goes to the client that created the window, whatever events that
    // client selected.
    XSendEvent(display, window->handle(), False, NoEventMask, &message);
    XSync(display, False);
    const auto start = std::chrono::steady_clock::now();
    // A false result means the run was ended early. The 5 s bound lies well under the 10 s limit,
    // so a loop that simply ran out its time cannot pass.
    EXPECT_FALSE(loop->runFor(10s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(window->closeRequested());
}

TEST(EditorWindowWithoutX, NamesTheMissingDisplay)
{
    const char* old = std::getenv("DISPLAY");
    // Copied at once, because the pointer from getenv may no longer hold after the environment is
    // changed.
    const std::string saved = old != nullptr ? old : "";
    ::unsetenv("DISPLAY");
    EXPECT_THROW(EditorWindow("no display"), lx4host::Error);
    ::setenv("DISPLAY", ":4242", 1);
    // Caught by hand because the text is checked as well: it must name the display that was tried.
    try {
        EditorWindow window("unreachable display");
        ADD_FAILURE() << "no error";
    } catch (const lx4host::Error& error) {
        EXPECT_STREQ(error.what(), "cannot open the X display ':4242'");
    }
    // The environment is shared with later tests in this process. Testing the pointer, not the
    // copy, keeps an unset variable apart from an empty one.
    if (old != nullptr)
        ::setenv("DISPLAY", saved.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
}

} // namespace
