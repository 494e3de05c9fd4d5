// lx4-host's editor window as only X11 has it: the display it names, its
// connection watched by the host's run loop, and the error without a
// display. (On every platform: editor_window_test.cpp.)
#include "XvfbServer.hpp"

#include "lx4host/editor_window.hpp"
#include "lx4host/errors.hpp"
#include "lx4host/run_loop.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using lx4host::EditorWindow;
using lx4host::RefPtr;
using lx4host::RunLoop;

TEST(EditorWindowOnX, IsMappedOnTheDisplayItNamesAndItsEventsAreWatched)
{
    lx4test::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running()) << xvfb.error();
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    // The test's own connection, apart from the window's, so the attributes read below are what
    // the server holds.
    Display* display = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(display, nullptr);
    const RefPtr<RunLoop> loop = RunLoop::create();
    // The constructor is given no display and goes by DISPLAY, which must therefore be set before
    // this.
    auto window = std::make_unique<EditorWindow>("editor window test");
    EXPECT_EQ(window->displayName(), xvfb.display());
    EXPECT_STREQ(EditorWindow::viewPlatformType(), "X11EmbedWindowID");
    window->show(240, 90, *loop);
    EXPECT_EQ(window->viewParent(), reinterpret_cast<void*>(window->handle()));
    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(display, window->handle(), &attributes), 0);
    // IsViewable needs the window and its ancestors mapped; a window merely created would be
    // IsUnmapped.
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ(loop->eventHandlerCount(), 1u) << "the window's own events are not watched";
    // The loop outlives the window here, so a handler left registered would still be counted.
    window.reset();
    EXPECT_EQ(loop->eventHandlerCount(), 0u);
    XCloseDisplay(display);
    ::unsetenv("DISPLAY");
}

TEST(EditorWindowWithoutX, NamesTheMissingDisplay)
{
    const char* old = std::getenv("DISPLAY");
    // Copied, because changing the environment may invalidate the pointer getenv returned.
    const std::string saved = old != nullptr ? old : "";
    ::unsetenv("DISPLAY");
    EXPECT_THROW(EditorWindow("no display"), lx4host::Error);
    ::setenv("DISPLAY", ":4242", 1);
    try {
        EditorWindow window("unreachable display");
        // Reached only if the constructor did not throw; without it a missing error would pass
        // unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const lx4host::Error& error) {
        EXPECT_STREQ(error.what(), "cannot open the X display ':4242'");
    }
    // The pointer is only compared with null, which tells an unset DISPLAY from an empty one.
    if (old != nullptr)
        ::setenv("DISPLAY", saved.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
}

} // namespace
