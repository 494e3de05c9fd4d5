// lx4-host's editor window on a real screen, on every platform, with windows
// of the test's own standing in for a plug-in's view: its size, where its
// clicks land and that a covered point gets none, the pixels it hands over,
// its frame, and the close request.
#include "TestDesktop.hpp"

#include "lx4host/editor_window.hpp"
#include "lx4host/run_loop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using lx4host::EditorFrame;
using lx4host::EditorWindow;
using lx4host::RefPtr;
using lx4host::RunLoop;
using lx4test::ReceivedPress;
using lx4test::TestWindow;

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

class HostEditorWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desktop.error().empty()) << desktop.error();
        window = std::make_unique<EditorWindow>("editor window test");
    }

    void TearDown() override { window.reset(); }

    // A view where the plug-in makes it: in the window given to
    // IPlugView::attached.
    TestWindow makeView(int x, int y, int width, int height, std::uint32_t colour)
    {
        return desktop.makeView(window->viewParent(), x, y, width, height, colour);
    }

    lx4test::TestDesktop desktop;
    // Declared before the window, so it is destroyed after it even without the reset in TearDown.
    RefPtr<RunLoop> loop = RunLoop::create();
    std::unique_ptr<EditorWindow> window;
};

TEST_F(HostEditorWindow, ShowsAWindowOfTheAskedSizeAndResizesIt)
{
    EXPECT_TRUE(window->canClick());
    EXPECT_EQ(window->handle(), 0u);
    window->show(240, 90, *loop);
    ASSERT_NE(window->handle(), 0u);
    lx4test::WindowSize size = desktop.windowSize(*window);
    EXPECT_EQ(size.width, 240);
    EXPECT_EQ(size.height, 90);
    window->resize(320, 200);
    size = desktop.windowSize(*window);
    EXPECT_EQ(size.width, 320);
    EXPECT_EQ(size.height, 200);
}

TEST_F(HostEditorWindow, ClicksLandOnTheEditorsPoint)
{
    window->show(300, 150, *loop);
    const TestWindow editor = makeView(0, 0, 300, 150, 0x000000);
    desktop.pressesWhileRunning(*loop, 200ms);

    struct Point {
        int x;
        int y;
    };
    for (const Point point : {Point{250, 100}, Point{10, 10}, Point{0, 0}, Point{299, 149}}) {
        SCOPED_TRACE(std::to_string(point.x) + "," + std::to_string(point.y));
        ASSERT_TRUE(window->click(point.x, point.y));
        const std::vector<ReceivedPress> presses = desktop.pressesWhileRunning(*loop, 300ms);
        ASSERT_EQ(presses.size(), 2u) << "a press and a release";
        EXPECT_TRUE(presses[0].down);
        EXPECT_FALSE(presses[1].down);
        for (const ReceivedPress& press : presses) {
            EXPECT_EQ(press.window, editor);
            EXPECT_EQ(press.button, 1u);
            EXPECT_EQ(press.x, point.x);
            EXPECT_EQ(press.y, point.y);
        }
    }
}

TEST_F(HostEditorWindow, APointAnotherWindowCoversGetsNoClick)
{
    window->show(300, 150, *loop);
    const TestWindow editor = makeView(0, 0, 300, 150, 0x000000);
    // Another program's window over the editor's left half.
    const TestWindow cover = desktop.cover(editor, 0, 0, 150, 150);
    desktop.pressesWhileRunning(*loop, 200ms);

    EXPECT_FALSE(window->click(20, 20));
    EXPECT_TRUE(desktop.pressesWhileRunning(*loop, 300ms).empty()) << "a click went out under the cover";
    // A point the cover leaves free still works.
    EXPECT_TRUE(window->click(250, 20));
    const std::vector<ReceivedPress> presses = desktop.pressesWhileRunning(*loop, 300ms);
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_EQ(presses[0].window, editor);
    EXPECT_EQ(presses[0].x, 250);
    desktop.destroy(cover);
}

TEST_F(HostEditorWindow, HandsOverTheTopmostViewsOwnPixelsCutToIt)
{
    window->show(200, 100, *loop);
    const TestWindow left = makeView(0, 0, 120, 100, 0x123456);
    const TestWindow right = makeView(120, 0, 80, 100, 0xABCDEF);
    loop->runFor(200ms);

    // The editor is the topmost window shown inside the host's, and the
    // picture is cut to it.
    const lx4host::RgbImage picture = window->capture(200, 100);
    EXPECT_EQ(picture.width, 80);
    EXPECT_EQ(picture.height, 100);
    ASSERT_EQ(picture.pixels.size(), 8000u);
    for (const std::uint32_t pixel : picture.pixels)
        ASSERT_EQ(pixel, 0xABCDEFu);

    // The view's own pixels, children and all: what is painted over it, and
    // a window inside it.
    desktop.paint(right, 40, 0, 40, 100, 0xFF0000);
    desktop.makeView(reinterpret_cast<void*>(right), 0, 50, 20, 50, 0x00FF00);
    loop->runFor(200ms);
    const lx4host::RgbImage painted = window->capture(80, 100);
    EXPECT_EQ(painted.at(0, 0), 0xABCDEFu);
    EXPECT_EQ(painted.at(79, 0), 0xFF0000u);
    EXPECT_EQ(painted.at(10, 90), 0x00FF00u);

    // Cut to a part when asked for less.
    const lx4host::RgbImage corner = window->capture(50, 40);
    EXPECT_EQ(corner.width, 50);
    EXPECT_EQ(corner.height, 40);

    // Windows that are not shown do not count: with the right one gone, the
    // left is the editor; with none, the host's own window is pictured.
    desktop.destroy(right);
    loop->runFor(100ms);
    const lx4host::RgbImage leftOnly = window->capture(200, 100);
    EXPECT_EQ(leftOnly.width, 120);
    EXPECT_EQ(leftOnly.at(119, 99), 0x123456u);
    desktop.destroy(left);
    loop->runFor(100ms);
    const lx4host::RgbImage bare = window->capture(200, 100);
    EXPECT_EQ(bare.width, 200);
    EXPECT_EQ(bare.height, 100);
}

TEST_F(HostEditorWindow, TheFrameResizesTheWindowTellsTheViewAndLendsTheLoop)
{
    window->show(500, 152, *loop);
    const RefPtr<EditorFrame> frame = EditorFrame::create(*window, loop);
    RecordingView view;
    vst3::ViewRect wanted{0, 0, 320, 200};
    EXPECT_EQ(frame->resizeView(&view, &wanted), vst3::kResultOk);
    const lx4test::WindowSize size = desktop.windowSize(*window);
    EXPECT_EQ(size.width, 320);
    EXPECT_EQ(size.height, 200);
    ASSERT_EQ(view.sizes.size(), 1u);
    EXPECT_EQ(view.sizes[0].right, 320);
    EXPECT_EQ(view.sizes[0].bottom, 200);
    EXPECT_EQ(frame->resizeRequests(), 1u);

    vst3::ViewRect empty{0, 0, 0, 10};
    EXPECT_EQ(frame->resizeView(&view, &empty), vst3::kInvalidArgument);
    frame->detachWindow();
    EXPECT_EQ(frame->resizeView(&view, &wanted), vst3::kResultFalse);

    // The run loop, through the frame as a plug-in finds it.
    void* found = nullptr;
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
    loop->runFor(100ms);
    EXPECT_GT(tick.calls, 0);
    EXPECT_EQ(runLoop->unregisterTimer(&tick), vst3::kResultOk);
    EXPECT_EQ(loop->timerCount(), 0u);
    runLoop->release();
}

TEST_F(HostEditorWindow, AskedToCloseItEndsTheRun)
{
    window->show(100, 100, *loop);
    desktop.askToClose(*window);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(loop->runFor(10s)) << "the loop was not stopped";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(window->closeRequested());
}

} // namespace
