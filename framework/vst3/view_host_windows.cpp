// The editor view's platform parts on Windows: the host's window is an HWND.
// Windows hosts offer plug-ins no run loop; the editor's window runs its idle
// work from a timer of its own on the host's UI thread, so there is nothing
// to take from the host and nothing to start or stop here.
#include "view.hpp"

#include "UIExporter.hpp"

#include <windows.h>

#include <cstdlib>

namespace DISTRHO {

using namespace vst3;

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

const char* EditorView::platformType() noexcept
{
    return kPlatformTypeHWND;
}

double EditorView::scaleFactorFor(void* parent) noexcept
{
    // DPF_SCALE_FACTOR wins when set; otherwise the monitor's DPI scale.
    const char* const forced = std::getenv("DPF_SCALE_FACTOR");
    if (forced != nullptr && forced[0] != '\0')
        return getDesktopScaleFactor();
    return windowDpi(static_cast<HWND>(parent)) / kStandardDpi;
}

tresult EditorView::connectHost() noexcept
{
    return kResultOk;
}

void EditorView::startIdle() noexcept {}

void EditorView::stopIdle() noexcept {}

} // namespace DISTRHO
