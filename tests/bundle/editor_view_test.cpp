// The editor view as any host sees it before attaching it: the platform's
// window type and the editor's size. (Attached on a screen:
// editor_screen_test.cpp.)
#include "EditorViewFixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace vst3;
using lx4test::EditorView;

TEST_F(EditorView, AnswersBeforeAttach)
{
    // Only this platform's window type is taken.
    const std::string own = lx4test::editorPlatformType();
    EXPECT_EQ(view->isPlatformTypeSupported(own.c_str()), kResultTrue);
    for (const char* other : {"X11EmbedWindowID", "HWND", "NSView", "UIView", ""})
        if (other != own) {
            EXPECT_EQ(view->isPlatformTypeSupported(other), kResultFalse) << other;
        }
    EXPECT_EQ(view->isPlatformTypeSupported(nullptr), kResultFalse);

    ViewRect size{1, 2, 3, 4};
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.left, 0);
    EXPECT_EQ(size.top, 0);
    EXPECT_EQ(size.right, 500);
    EXPECT_EQ(size.bottom, 152);
    EXPECT_EQ(view->canResize(), kResultFalse);
    ViewRect wanted{0, 0, 123, 45};
    EXPECT_EQ(view->checkSizeConstraint(&wanted), kResultTrue);
    EXPECT_EQ(wanted.right, 123);
    EXPECT_EQ(wanted.bottom, 45);
    EXPECT_EQ(view->getSize(nullptr), kInvalidArgument);
}

} // namespace
