// The editor of the built Windows bundle as only a Windows host uses it: the
// window handles it takes, a child window of the host's, the scale factor
// from the DPI of a DPI-aware host, a host that destroys its window first,
// and drawing on request (PrintWindow). Runs under Wine on a private X
// server (tests/windows/wine-on-xvfb.sh). What every platform's host sees on
// a screen: tests/bundle/editor_screen_test.cpp.
#include "EditorScreenFixture.hpp"
#include "Win32Screen.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace vst3;
using lx4test::CaptureWay;
using lx4test::countPixels;
using lx4test::HostScreen;
using lx4test::HostWindow;
using lx4test::Picture;

class WindowsEditor : public lx4test::EditorOnScreen {
protected:
    HWND host() const { return static_cast<HWND>(screen->parent()); }
    HWND child() const { return ::GetWindow(host(), GW_CHILD); }

    static SIZE clientSize(HWND window)
    {
        RECT client{};
        ::GetClientRect(window, &client);
        return SIZE{client.right, client.bottom};
    }
};

TEST_F(WindowsEditor, TakesOnlyWindowHandles)
{
    const struct {
        const char* type;
        tresult expected;
    } cases[] = {
        {"HWND", kResultTrue},
        {"X11EmbedWindowID", kResultFalse},
        {"NSView", kResultFalse},
        {"HIView", kResultFalse},
        {"hwnd", kResultFalse},
        {"", kResultFalse},
        {nullptr, kResultFalse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type != nullptr ? c.type : "(null)");
        EXPECT_EQ(view->isPlatformTypeSupported(c.type), c.expected);
        if (c.expected != kResultTrue) {
            EXPECT_NE(view->attached(host(), c.type), kResultOk);
            EXPECT_EQ(child(), nullptr) << "a refused attach made a window";
        }
    }
    EXPECT_NE(view->attached(nullptr, kPlatformTypeHWND), kResultOk);
}

TEST_F(WindowsEditor, TheEditorIsAVisibleChildWindowOfTheHosts)
{
    ASSERT_EQ(attach(), kResultOk);
    const HWND editor = child();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(::GetParent(editor), host());
    EXPECT_TRUE(::IsWindowVisible(editor));
    EXPECT_NE(::GetWindowLongPtrW(editor, GWL_STYLE) & WS_CHILD, 0);
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_FALSE(::IsWindow(editor)) << "removed left the editor window";
}

// On a screen of 192 DPI (LX4_WINE_DPI=192 tests/windows/wine-on-xvfb.sh, the
// ctest entry lx4_windows_editor_dpi_tests) a DPI-aware host's window gets
// the editor at twice the size; DPF_SCALE_FACTOR wins over the DPI.
TEST_F(WindowsEditor, ScaleFactorIsTheDpiOfTheHostWindow)
{
    const char* const dpi = std::getenv("LX4_WINE_DPI");
    if (dpi == nullptr || std::strcmp(dpi, "192") != 0)
        GTEST_SKIP() << "needs a screen of 192 DPI: LX4_WINE_DPI=192 tests/windows/wine-on-xvfb.sh";
    HostWindow aware(true);
    ASSERT_NE(aware.handle(), nullptr);
    const struct {
        const char* factor;
        LONG width, height;
    } cases[] = {
        {"", 1000, 304},
        {"1", 500, 152},
        {"3", 1500, 456},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("DPF_SCALE_FACTOR=") + c.factor);
        HostScreen::setVariable("DPF_SCALE_FACTOR", c.factor);
        ASSERT_EQ(view->attached(aware.handle(), kPlatformTypeHWND), kResultOk);
        lx4test::pumpMessages(50);
        const SIZE device = clientSize(aware.child());
        EXPECT_EQ(device.cx, c.width);
        EXPECT_EQ(device.cy, c.height);
        ViewRect size{};
        EXPECT_EQ(view->getSize(&size), kResultOk);
        EXPECT_EQ(size.right, 500);
        EXPECT_EQ(size.bottom, 152);
        EXPECT_EQ(view->removed(), kResultOk);
    }
}

// A host may destroy its window, and the editor's with it, before it tells
// the view; the view then lets go quietly and can be attached again.
TEST_F(WindowsEditor, HostDestroyingItsWindowFirstIsHarmless)
{
    HostWindow doomed;
    ASSERT_EQ(view->attached(doomed.handle(), kPlatformTypeHWND), kResultOk);
    const HWND editor = doomed.child();
    ASSERT_NE(editor, nullptr);
    lx4test::pumpMessages(100);
    ASSERT_TRUE(::DestroyWindow(doomed.handle()));
    EXPECT_FALSE(::IsWindow(editor));
    lx4test::pumpMessages(100); // timer ticks for a window that is gone must not arrive
    EXPECT_EQ(view->removed(), kResultOk);
    ASSERT_EQ(attach(), kResultOk);
    lx4test::pumpMessages(100);
    EXPECT_TRUE(::IsWindowVisible(child()));
}

// A host that asks the window to draw itself into its own bitmap gets what
// the screen shows.
TEST_F(WindowsEditor, PrintWindowDrawsWhatTheScreenShows)
{
    ASSERT_EQ(attach(), kResultOk);
    waitForStatus();
    lx4test::pumpMessages(700); // past the editor's next poll, so nothing changes between the two
    const Picture shown = lx4test::capture(child(), CaptureWay::ScreenCopy);
    const Picture printed = lx4test::capture(child(), CaptureWay::PrintWindow);
    ASSERT_EQ(printed.width, 500);
    ASSERT_EQ(printed.height, 152);
    EXPECT_EQ(printed.at(3, 3), kBackground);
    EXPECT_EQ(printed.at(250, 81), kBar);
    EXPECT_GT(countPixels(printed, 18, 12, 290, 38, isWhite), 300) << "no title";
    EXPECT_TRUE(printed.pixels == shown.pixels) << "PrintWindow differs from the screen";
}

} // namespace
