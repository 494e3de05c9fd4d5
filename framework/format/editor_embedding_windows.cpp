// The editor in a host's window on Windows: an HWND. Windows hosts offer
// plug-ins no run loop; the editor's window runs its idle work from a timer
// of its own on the host's UI thread, so the host drives nothing.
#include "format/editor_embedding.hpp"

#include <windows.h>

namespace DISTRHO {

namespace {

constexpr double kStandardDpi = 96.0;

// The DPI Windows gives the window: the DPI of its monitor when the host is
// DPI-aware, 96 when it is not (Windows then scales the whole window up
// itself, so the editor must not). GetDpiForWindow exists from Windows 10
// (1607) and in Wine; before it, the screen's LOGPIXELSX, which follows the
// same rule for the whole desktop.
double windowDpi(HWND window) noexcept
{
    typedef UINT(WINAPI * GetDpiForWindowFunction)(HWND);
    const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    const auto getDpiForWindow = user32 != nullptr
        ? reinterpret_cast<GetDpiForWindowFunction>(reinterpret_cast<void*>(::GetProcAddress(user32, "GetDpiForWindow")))
        : nullptr;
    if (getDpiForWindow != nullptr) {
        const UINT dpi = getDpiForWindow(window);
        if (dpi > 0)
            return dpi;
    }
    const HDC screen = ::GetDC(nullptr);
    if (screen == nullptr)
        return kStandardDpi;
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : kStandardDpi;
}

} // namespace

bool editorIdlesFromTheHost() noexcept
{
    return false;
}

double platformScaleFactor(uintptr_t parent) noexcept
{
    return windowDpi(reinterpret_cast<HWND>(parent)) / kStandardDpi;
}

int editorEventFd(const UIExporter&) noexcept
{
    return -1;
}

} // namespace DISTRHO
