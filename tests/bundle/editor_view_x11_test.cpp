// The editor view as a Linux host drives it: the host's run loop, sizes after
// attach, the scale factor, and the whole path in a real X server: a press on
// the device bar selects the next LX-4 of a real audio server, and the host's
// next chunk holds it.
#include "EditorViewFixture.hpp"
#include "XvfbServer.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

namespace {

using namespace vst3;

using lx4test::EditorView;
using lx4test::TestFrame;

// Runs the frame's loop until `done` holds or the time is up: the timer every
// 16 ms, the handler when its fd is readable.
bool pumpUntil(TestFrame& frame, const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (frame.eventHandler != nullptr) {
            pollfd ready{frame.eventFd, POLLIN, 0};
            if (::poll(&ready, 1, 0) > 0)
                frame.eventHandler->onFDIsSet(frame.eventFd);
        }
        if (frame.timer != nullptr)
            frame.timer->onTimer();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(frame.timerMilliseconds > 0 ? frame.timerMilliseconds : 16));
    }
    return done();
}

TEST_F(EditorView, AHostWithoutARunLoopGetsADiagnosticAndNoEditor)
{
    ASSERT_EQ(view->setFrame(&frameWithoutRunLoop), kResultOk);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(0x1234), "X11EmbedWindowID"), kResultFalse);
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(diagnostics.find("no run loop"), std::string::npos) << diagnostics;
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(0x1234), "NSView"), kResultFalse);
    EXPECT_EQ(view->attached(nullptr, "X11EmbedWindowID"), kInvalidArgument);
}

// A real X server and a parent window for the editor.
class EditorViewOnX : public EditorView {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(xvfb.running()) << xvfb.error();
        ::setenv("DISPLAY", xvfb.display().c_str(), 1);
        display = XOpenDisplay(xvfb.display().c_str());
        ASSERT_NE(display, nullptr);
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1100, 400, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
        EditorView::SetUp();
    }

    void TearDown() override
    {
        EditorView::TearDown();
        ::unsetenv("DPF_SCALE_FACTOR");
        if (display != nullptr) {
            XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
    }

    tresult attach()
    {
        view->setFrame(&frame);
        return view->attached(reinterpret_cast<void*>(parent), "X11EmbedWindowID");
    }

    ViewRect size()
    {
        ViewRect rect{};
        EXPECT_EQ(view->getSize(&rect), kResultOk);
        return rect;
    }

    // The pixel of the parent window at (x, y), which the editor covers.
    unsigned long pixel(int x, int y)
    {
        XSync(display, False);
        XImage* image = XGetImage(display, parent, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0;
        const unsigned long value = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return value;
    }

    lx4test::XvfbServer xvfb;
    Display* display = nullptr;
    Window parent = 0;
};

struct ScaleCase {
    const char* factor;
    const char* windowLine;
};

std::string scaleName(const ScaleCase& c)
{
    return c.factor[0] == '0' ? "Half" : c.factor[0] == '2' ? "Two" : "One";
}

// Shown in test listings instead of the case's raw bytes.
void PrintTo(const ScaleCase& c, std::ostream* out) { *out << scaleName(c); }

class EditorViewScale : public EditorViewOnX, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(EditorViewScale, WindowIsScaledAndTheHostSeesTheUnscaledSize)
{
    ::setenv("DPF_SCALE_FACTOR", GetParam().factor, 1);
    size(); // asked before attach, and no size set by the host
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(attach(), kResultOk);
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find(GetParam().windowLine), std::string::npos) << log;
    const ViewRect after = size();
    EXPECT_EQ(after.right - after.left, 500);
    EXPECT_EQ(after.bottom - after.top, 152);
    ASSERT_EQ(frame.resizeRequests.size(), 1u);
    EXPECT_EQ(frame.resizeRequests[0].right, 500);
    EXPECT_EQ(frame.resizeRequests[0].bottom, 152);
    EXPECT_EQ(frame.timerMilliseconds, 16u);
    EXPECT_GE(frame.eventFd, 0);
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(frame.timer, nullptr);
    EXPECT_EQ(frame.eventHandler, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Factors, EditorViewScale,
                         ::testing::Values(ScaleCase{"1", "createNextWindow 500 152 1.000000"},
                                           ScaleCase{"2", "createNextWindow 1000 304 2.000000"},
                                           ScaleCase{"0.5", "createNextWindow 500 152 1.000000"}),
                         [](const ::testing::TestParamInfo<ScaleCase>& info) { return scaleName(info.param); });

TEST_F(EditorViewOnX, DrawsAndCanBeRemovedAndAttachedAgain)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(attach(), kResultOk);
        EXPECT_TRUE(pumpUntil(frame, [&] { return pixel(3, 3) == 0x161920; }, std::chrono::seconds(5)))
            << "background not drawn: " << std::hex << pixel(3, 3);
        EXPECT_EQ(pixel(250, 81), 0x2F3D4Du) << "device bar";
        EXPECT_EQ(view->removed(), kResultOk);
    }
}

// Two virtual LX-4s on the tests' audio server; the plug-in is active, so
// its device manager lists them and the editor shows "Select LX-4". A real
// press on the bar selects the first, a second press the other one.
TEST_F(EditorViewOnX, APressOnTheBarSelectsTheNextDeviceAndTheChunkHoldsIt)
{
    const std::string script = LX4_PULSE_SCRIPT;
    const std::string dir = std::getenv("LX4_PULSE_DIR");
    const std::string suffix = std::to_string(::getpid());
    const std::string a = "lx4view_a_" + suffix, b = "lx4view_b_" + suffix;
    for (const std::string& source : {a, b}) {
        const std::string command = "bash '" + script + "' add-lx4 '" + dir + "' " + source + " 'Tarnik Tendra LX-4 (" + source
                                  + ")' 48000 440 >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    struct Cleanup {
        std::string script, dir, a, b;
        ~Cleanup()
        {
            for (const std::string& source : {a, b})
                std::system(("bash '" + script + "' remove '" + dir + "' " + source + " >/dev/null 2>&1").c_str());
        }
    } cleanup{script, dir, a, b};

    ASSERT_EQ(plugin->setupProcessing(48000.0, 256), kResultOk);
    ASSERT_EQ(plugin->setActive(true), kResultOk);

    auto selection = [&] {
        auto stream = lx4host::MemoryStream::create();
        plugin->component()->getState(stream.get());
        const auto& chunk = stream->bytes();
        return chunk.size() >= 48 ? std::string(chunk.begin() + 27, chunk.end() - 21) : std::string();
    };
    auto press = [&] {
        XTestFakeMotionEvent(display, -1, 250, 100, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
    };

    ASSERT_EQ(attach(), kResultOk);
    // The editor learns of the two devices at a poll; a press before that
    // finds no devices and does nothing, so press until the selection moves.
    ASSERT_TRUE(pumpUntil(frame, [&] { press(); return pumpUntil(frame, [&] { return !selection().empty(); }, std::chrono::milliseconds(400)); },
                                std::chrono::seconds(15)));
    const std::string first = selection();
    EXPECT_TRUE(first == a || first == b) << first;

    const std::string expectedNext = first == a ? b : a;
    // Each press between two polls computes from the same snapshot, so
    // wait for a poll to show the new selection before pressing again.
    pumpUntil(frame, [] { return false; }, std::chrono::milliseconds(700));
    press();
    EXPECT_TRUE(pumpUntil(frame, [&] { return selection() == expectedNext; }, std::chrono::seconds(5)))
        << "selection stayed " << selection();
}

} // namespace
