// lx4-host's editor window and run loop as only Windows has them: the
// window handle views take, the loop dispatching Windows' own timer
// messages, and the picture as a PNG file. (On every platform, with a child
// window standing in for a view: tests/bundle/editor_window_test.cpp.)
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

namespace lx4host {
namespace {

TEST(HostWindowOnWindows, ViewsTakeTheWindowsHandle)
{
    const RefPtr<RunLoop> loop = RunLoop::create();
    EditorWindow window("lx4-host window test");
    EXPECT_STREQ(EditorWindow::viewPlatformType(), "HWND");
    window.show(240, 120, *loop);
    const HWND handle = static_cast<HWND>(window.viewParent());
    ASSERT_TRUE(IsWindow(handle));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(handle), static_cast<std::uintptr_t>(window.handle()));
    EXPECT_TRUE(IsWindowVisible(handle));
}

TEST(HostWindowOnWindows, ThePictureBecomesAPngFile)
{
    RgbImage picture;
    picture.width = 240;
    picture.height = 120;
    picture.pixels.assign(static_cast<std::size_t>(picture.width) * picture.height, 0x2090D0u);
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
    EXPECT_EQ((head[16] << 24) | (head[17] << 16) | (head[18] << 8) | head[19], 240);
    EXPECT_EQ((head[20] << 24) | (head[21] << 16) | (head[22] << 8) | head[23], 120);

    EXPECT_THROW(writePng(RgbImage{}, path), Error);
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
