// The editor view as only a Linux host drives it: through the host's run
// loop, which a host must offer. (What every platform's host sees on a
// screen: editor_screen_test.cpp.)
#include "EditorScreenFixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace vst3;

using lx4test::EditorOnScreen;
using lx4test::EditorView;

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

// On a real X server the editor runs on the host's run loop: a timer of
// 16 ms and a handler for its connection, both gone once it is removed.
TEST_F(EditorOnScreen, RunsOnTheHostsRunLoop)
{
    ASSERT_EQ(attach(), kResultOk);
    EXPECT_NE(frame.timer, nullptr);
    EXPECT_EQ(frame.timerMilliseconds, 16u);
    EXPECT_NE(frame.eventHandler, nullptr);
    EXPECT_GE(frame.eventFd, 0);
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(frame.timer, nullptr);
    EXPECT_EQ(frame.eventHandler, nullptr);
}

} // namespace
