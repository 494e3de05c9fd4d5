// The editor screen's Windows side, under Wine on a private X server
// (tests/windows/wine-on-xvfb.sh): the host's window and message loop,
// presses as the window messages Windows sends, and the virtual LX-4s that
// tests/windows/with-virtual-lx4s.sh puts on the PulseAudio server which
// Wine's WASAPI reads.
#include "EditorScreenFixture.hpp"
#include "Win32Screen.hpp"

#include <algorithm>
#include <cstdlib>

namespace lx4test {

struct HostScreen::Platform {
    HostWindow window;
};

HostScreen::HostScreen() : platform_(std::make_unique<Platform>())
{
    if (platform_->window.handle() == nullptr)
        error_ = "no host window: Wine needs an X display (tests/windows/wine-on-xvfb.sh)";
}

HostScreen::~HostScreen() = default;

void* HostScreen::parent() const
{
    return platform_->window.handle();
}

void HostScreen::run(TestFrame&, std::chrono::milliseconds duration)
{
    pumpMessages(static_cast<DWORD>(duration.count()));
}

WindowSize HostScreen::editorWindowSize() const
{
    const HWND child = platform_->window.child();
    RECT client{};
    if (child == nullptr || !::GetClientRect(child, &client))
        return {};
    return WindowSize{client.right, client.bottom};
}

// The editor's window as the screen shows it, cut to the corner asked for.
Picture HostScreen::picture(int width, int height) const
{
    const Picture whole = capture(platform_->window.child(), CaptureWay::ScreenCopy);
    Picture corner;
    corner.width = std::min(width, whole.width);
    corner.height = std::min(height, whole.height);
    for (int y = 0; y < corner.height; ++y)
        for (int x = 0; x < corner.width; ++x)
            corner.pixels.push_back(whole.at(x, y));
    return corner;
}

void HostScreen::press(MouseButton button, int x, int y)
{
    const HWND child = platform_->window.child();
    const LPARAM point = MAKELPARAM(x, y);
    switch (button) {
    case MouseButton::Primary:
        ::SendMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, point);
        ::SendMessageW(child, WM_LBUTTONUP, 0, point);
        break;
    case MouseButton::Middle:
        ::SendMessageW(child, WM_MBUTTONDOWN, MK_MBUTTON, point);
        ::SendMessageW(child, WM_MBUTTONUP, 0, point);
        break;
    case MouseButton::Secondary:
        ::SendMessageW(child, WM_RBUTTONDOWN, MK_RBUTTON, point);
        ::SendMessageW(child, WM_RBUTTONUP, 0, point);
        break;
    }
}

// The bundle reads the environment through the same C runtime (msvcrt), so
// _putenv_s reaches it; an empty value removes the variable.
void HostScreen::setVariable(const char* name, const char* value)
{
    ::_putenv_s(name, value);
}

// tests/windows/with-virtual-lx4s.sh started the server with the two
// devices before the program, and stops it after.
TwoVirtualLx4s::TwoVirtualLx4s()
{
    if (std::getenv("PULSE_SERVER") == nullptr)
        error_ = "PULSE_SERVER is not set: run the program under tests/windows/with-virtual-lx4s.sh";
}

TwoVirtualLx4s::~TwoVirtualLx4s() = default;

// WASAPI identifies a capture endpoint as "{0.0.1.00000000}.{GUID}"; the
// server holds no capture devices but the two.
bool TwoVirtualLx4s::names(const std::string& identifier) const
{
    return identifier.rfind("{0.0.1.", 0) == 0;
}

} // namespace lx4test
