// The bundle's editor view attached to a host's window on a real screen: the
// screen, the host's window, its loop, presses and pictures, with one side
// per platform (EditorScreenFixture_linux.cpp: a private Xvfb and XTest;
// EditorScreenFixture_windows.cpp: Win32 under Wine on a private X server).
#pragma once

#include "EditorViewFixture.hpp"
#include "ScreenPicture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lx4test {

enum class MouseButton { Primary, Middle, Secondary };

// The platform's screen with a top-level window of the host's, 1100 x 400
// at the screen's origin, for the editor to sit in.
class HostScreen {
public:
    HostScreen();
    ~HostScreen();
    HostScreen(const HostScreen&) = delete;
    HostScreen& operator=(const HostScreen&) = delete;

    // Empty when the screen and the window are there.
    const std::string& error() const { return error_; }

    // What the view's attached() takes.
    void* parent() const;

    // Runs the host's loop for a while: the frame's run loop on Linux, the
    // thread's messages on Windows.
    void run(TestFrame& frame, std::chrono::milliseconds duration);

    // The editor's window inside the host's; 0 x 0 when there is none.
    WindowSize editorWindowSize() const;

    // The top-left corner of the host's window, which the editor covers.
    Picture picture(int width, int height) const;

    // A press and release of the button at (x, y) of the editor's window.
    void press(MouseButton button, int x, int y);

    // Sets a variable of the environment that the bundle reads; "" removes it.
    static void setVariable(const char* name, const char* value);

private:
    struct Platform;
    std::unique_ptr<Platform> platform_;
    std::string error_;
};

// Two virtual LX-4s on the audio server the bundle lists, for as long as the
// object lives.
class TwoVirtualLx4s {
public:
    TwoVirtualLx4s();
    ~TwoVirtualLx4s();
    TwoVirtualLx4s(const TwoVirtualLx4s&) = delete;
    TwoVirtualLx4s& operator=(const TwoVirtualLx4s&) = delete;

    // Empty when both are there.
    const std::string& error() const { return error_; }

    // Whether a device identifier the plug-in saves can name one of the two.
    bool names(const std::string& identifier) const;

private:
    std::vector<std::string> sources_;
    std::string error_;
};

class EditorOnScreen : public EditorView {
protected:
    static constexpr std::uint32_t kBackground = 0x161920;
    static constexpr std::uint32_t kBar = 0x2F3D4D;

    void SetUp() override
    {
        screen = std::make_unique<HostScreen>();
        ASSERT_TRUE(screen->error().empty()) << screen->error();
        EditorView::SetUp();
    }

    void TearDown() override
    {
        EditorView::TearDown();
        HostScreen::setVariable("DPF_SCALE_FACTOR", "");
        screen.reset();
    }

    tresult attach()
    {
        view->setFrame(&frame);
        return view->attached(screen->parent(), editorPlatformType());
    }

    // Runs the host's loop until done holds or the time is up.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            screen->run(frame, std::chrono::milliseconds(16));
        }
        return true;
    }

    Picture editorPicture() const { return screen->picture(500, 152); }

    static bool isWhite(std::uint32_t p)
    {
        return (p >> 16 & 0xFF) > 200 && (p >> 8 & 0xFF) > 200 && (p & 0xFF) > 200;
    }

    // Runs the editor until its status line shows (the device manager
    // reports once it has asked the audio system) and returns the picture.
    Picture waitForStatus()
    {
        Picture picture;
        runUntil(
            [&] {
                picture = editorPicture();
                return countPixels(picture, 18, 46, 400, 68, isWhite) > 0;
            },
            std::chrono::seconds(15));
        return picture;
    }

    std::unique_ptr<HostScreen> screen;
};

} // namespace lx4test
