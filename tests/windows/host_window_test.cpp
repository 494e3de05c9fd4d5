// lx4-host's Windows editor window without a plug-in: a child window stands
// in for an editor view, so that what the host does to a view's window (the
// press of the primary button at a point, a picture of its pixels, the PNG
// file of it, the loop that dispatches its messages) can be checked apart
// from any editor.
#include "lx4host/editor_window.hpp"
#include "lx4host/errors.hpp"
#include "lx4host/host_object.hpp"
#include "lx4host/rgb_image.hpp"
#include "lx4host/run_loop.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace lx4host {
namespace {

constexpr COLORREF kViewColour = RGB(0x20, 0x90, 0xD0); // 0x2090D0 as our pixels read
constexpr int kWidth = 240;
constexpr int kHeight = 120;

struct Press {
    UINT message;
    int x;
    int y;
};
std::vector<Press> g_presses;

LRESULT CALLBACK viewProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP)
        g_presses.push_back({message, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
    return DefWindowProcW(window, message, wParam, lParam);
}

// A view as a plug-in would make it: a child of the host's window, painted
// in one colour, covering a part of it.
HWND makeView(HWND parent, int x, int y, int width, int height)
{
    static const ATOM viewClass = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = viewProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hbrBackground = CreateSolidBrush(kViewColour);
        windowClass.lpszClassName = L"lx4 test view";
        return RegisterClassExW(&windowClass);
    }();
    (void)viewClass;
    return CreateWindowExW(0, L"lx4 test view", L"", WS_CHILD | WS_VISIBLE, x, y, width, height, parent, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

class HostWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_presses.clear();
        window_.show(kWidth, kHeight, *loop_);
        // The view is made where the plug-in makes it: in the window given
        // to IPlugView::attached, with the platform type given there.
        ASSERT_STREQ(EditorWindow::viewPlatformType(), "HWND");
        view_ = makeView(static_cast<HWND>(window_.viewParent()), 0, 0, kWidth, kHeight);
        ASSERT_NE(view_, nullptr);
        loop_->runFor(std::chrono::milliseconds(200));
    }

    RefPtr<RunLoop> loop_ = RunLoop::create();
    EditorWindow window_{"lx4-host window test"};
    HWND view_ = nullptr;
};

TEST_F(HostWindow, PressesReachTheViewAtThePointOfTheEditor)
{
    struct Point {
        int x;
        int y;
    };
    for (const Point point : {Point{10, 10}, Point{200, 100}, Point{0, 0}, Point{kWidth - 1, kHeight - 1}}) {
        SCOPED_TRACE(std::to_string(point.x) + "," + std::to_string(point.y));
        g_presses.clear();
        ASSERT_TRUE(window_.click(point.x, point.y));
        loop_->runFor(std::chrono::milliseconds(50));
        ASSERT_EQ(g_presses.size(), 2u) << "a press and a release";
        EXPECT_EQ(g_presses[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
        EXPECT_EQ(g_presses[1].message, static_cast<UINT>(WM_LBUTTONUP));
        for (const Press& press : g_presses) {
            EXPECT_EQ(press.x, point.x);
            EXPECT_EQ(press.y, point.y);
        }
    }
}

TEST_F(HostWindow, APointAnotherWindowCoversGetsNoPress)
{
    RECT area;
    GetWindowRect(view_, &area);
    // A top-level window over the editor's left half (SS_NOTIFY: a static
    // control is otherwise transparent to the pointer).
    const HWND cover = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"", WS_POPUP | WS_VISIBLE | SS_NOTIFY, area.left,
                                       area.top, kWidth / 2, kHeight, nullptr, nullptr, GetModuleHandleW(nullptr),
                                       nullptr);
    ASSERT_NE(cover, nullptr);
    loop_->runFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(window_.click(10, 10));
    EXPECT_TRUE(window_.click(kWidth - 10, 10));
    loop_->runFor(std::chrono::milliseconds(50));
    ASSERT_EQ(g_presses.size(), 2u);
    EXPECT_EQ(g_presses[0].x, kWidth - 10);
    DestroyWindow(cover);
}

TEST_F(HostWindow, ThePictureHoldsTheViewsPixelsAndBecomesAPngFile)
{
    // A second view over the left half: the picture is of the topmost one,
    // the editor's, children and all.
    const HWND inner = makeView(view_, 0, 0, kWidth / 2, kHeight);
    ASSERT_NE(inner, nullptr);
    SetWindowPos(inner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    loop_->runFor(std::chrono::milliseconds(200));
    const RgbImage picture = window_.capture(kWidth, kHeight);
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);
    std::size_t viewPixels = 0;
    for (const std::uint32_t pixel : picture.pixels)
        viewPixels += pixel == 0x2090D0u ? 1 : 0;
    EXPECT_EQ(viewPixels, picture.pixels.size()) << "pixel (0,0) is " << std::hex << picture.at(0, 0)
                                                 << ", pixel (" << std::dec << kWidth - 1 << "," << kHeight - 1
                                                 << ") is " << std::hex << picture.at(kWidth - 1, kHeight - 1);
    // A picture of the view's own pixels, not of a blank rectangle: a view
    // painted over in another colour shows that colour.
    const HDC dc = GetDC(view_);
    RECT right{kWidth / 2, 0, kWidth, kHeight};
    const HBRUSH red = CreateSolidBrush(RGB(0xFF, 0, 0));
    FillRect(dc, &right, red);
    DeleteObject(red);
    ReleaseDC(view_, dc);
    const RgbImage painted = window_.capture(kWidth, kHeight);
    EXPECT_EQ(painted.at(kWidth - 1, 0), 0xFF0000u);
    EXPECT_EQ(painted.at(0, 0), 0x2090D0u);

    // Cut to the window when asked for more.
    EXPECT_EQ(window_.capture(kWidth + 50, kHeight + 50).width, kWidth);

    char folder[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, folder), 0u);
    const std::string path = std::string(folder) + "lx4-host-window-test.png";
    writePng(picture, path);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    unsigned char head[24] = {};
    EXPECT_EQ(std::fread(head, 1, sizeof(head), file), sizeof(head));
    std::fclose(file);
    std::remove(path.c_str());
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_EQ(std::memcmp(head, signature, 8), 0);
    // IHDR's width and height, big-endian.
    EXPECT_EQ((head[16] << 24) | (head[17] << 16) | (head[18] << 8) | head[19], kWidth);
    EXPECT_EQ((head[20] << 24) | (head[21] << 16) | (head[22] << 8) | head[23], kHeight);

    EXPECT_THROW(writePng(RgbImage{}, path), Error);
}

TEST_F(HostWindow, ClosingTheWindowEndsTheLoop)
{
    PostMessageW(GetAncestor(view_, GA_ROOT), WM_CLOSE, 0, 0);
    EXPECT_FALSE(loop_->runFor(std::chrono::seconds(5))) << "the loop was not stopped";
    EXPECT_TRUE(window_.closeRequested());
}

TEST(HostRunLoop, TimersFireOnTheirIntervalAndWindowsTimersAreDispatched)
{
    struct Counter final : HostObject<vst3::ITimerHandler> {
        int fired = 0;
        void onTimer() override { ++fired; }
    };
    const RefPtr<RunLoop> loop = RunLoop::create();
    const RefPtr<Counter> counter = RefPtr<Counter>::adopt(new Counter);
    ASSERT_EQ(loop->registerTimer(counter.get(), 20), vst3::kResultOk);
    // Windows has no descriptors for a user interface to watch.
    struct Watcher final : HostObject<vst3::IEventHandler> {
        void onFDIsSet(vst3::FileDescriptor) override {}
    };
    const RefPtr<Watcher> watcher = RefPtr<Watcher>::adopt(new Watcher);
    EXPECT_EQ(loop->registerEventHandler(watcher.get(), 0), vst3::kNotImplemented);
    EXPECT_EQ(loop->eventHandlerCount(), 0u);

    // A view's own window timer (how editors drive themselves on Windows)
    // comes as a message the loop must dispatch.
    static int windowTimerCalls = 0;
    const UINT_PTR windowTimer = SetTimer(nullptr, 0, 16, [](HWND, UINT, UINT_PTR, DWORD) { ++windowTimerCalls; });
    ASSERT_NE(windowTimer, 0u);
    loop->runFor(std::chrono::milliseconds(500));
    KillTimer(nullptr, windowTimer);
    EXPECT_GE(counter->fired, 10);
    EXPECT_LE(counter->fired, 26);
    EXPECT_GE(windowTimerCalls, 10);
    EXPECT_EQ(loop->unregisterTimer(counter.get()), vst3::kResultOk);
}

} // namespace
} // namespace lx4host
