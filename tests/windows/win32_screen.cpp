/*
 * Gives window tests a host window, time for its messages to run, and a picture of what a window
 * shows. HostWindow creates and owns the top-level window. pumpMessages serves the calling
 * thread's queue, so it belongs on the thread that created the window. capture then copies the
 * client area into 0xRRGGBB pixels.
 */
#include "Win32Screen.hpp"

#include <cstdint>

namespace lx4test {

void pumpMessages(DWORD milliseconds)
{
    // The unsigned difference survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    // With 0 milliseconds the queue is still emptied once.
    const DWORD start = ::GetTickCount();
    do {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::Sleep(2);
    } while (::GetTickCount() - start < milliseconds);
}

Picture capture(HWND window, CaptureWay way)
{
    Picture picture;
    RECT client{};
    if (window == nullptr || !::GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0)
        return picture;
    picture.width = client.right;
    picture.height = client.bottom;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = picture.width;
    // A negative height stores the top row first, so pixel (x, y) is at y * width + x.
    info.bmiHeader.biHeight = -picture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HDC memory = ::CreateCompatibleDC(nullptr);
    const HGDIOBJ previous = ::SelectObject(memory, bitmap);
    if (way == CaptureWay::ScreenCopy) {
        const HDC screen = ::GetDC(window);
        ::BitBlt(memory, 0, 0, picture.width, picture.height, screen, 0, 0, SRCCOPY);
        ::ReleaseDC(window, screen);
    } else {
        ::PrintWindow(window, memory, PW_CLIENTONLY);
    }
    ::GdiFlush();
    // The bits belong to the bitmap, so they are copied out before it is deleted. GDI leaves the
    // top byte undefined, hence the mask.
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    picture.pixels.assign(pixels, pixels + static_cast<size_t>(picture.width) * picture.height);
    for (std::uint32_t& pixel : picture.pixels)
        pixel &= 0xFFFFFF;
    ::SelectObject(memory, previous);
    ::DeleteDC(memory);
    ::DeleteObject(bitmap);
    return picture;
}

HostWindow::HostWindow(bool dpiAware)
{
    typedef void*(WINAPI * SetThreadDpiAwarenessContextFunction)(void*);
    const auto setAwareness = reinterpret_cast<SetThreadDpiAwarenessContextFunction>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "SetThreadDpiAwarenessContext")));
    void* previous = nullptr;
    // A window takes the thread's DPI awareness when it is created, so the switch comes before and
    // is undone afterwards.
    if (dpiAware && setAwareness != nullptr)
        previous = setAwareness(reinterpret_cast<void*>(static_cast<intptr_t>(-4))); // per monitor, v2
    // The class stays registered after the window is gone; a later HostWindow's registration
    // fails, and it uses the existing class.
    WNDCLASSW description{};
    description.lpfnWndProc = ::DefWindowProcW;
    description.hInstance = ::GetModuleHandleW(nullptr);
    description.lpszClassName = L"LX4EditorTestHost";
    ::RegisterClassW(&description);
    window_ = ::CreateWindowExW(0, L"LX4EditorTestHost", L"LX-4 editor test host",
                                WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, 1100, 400, nullptr, nullptr,
                                ::GetModuleHandleW(nullptr), nullptr);
    if (previous != nullptr)
        setAwareness(previous);
}

HostWindow::~HostWindow()
{
    if (window_ != nullptr)
        ::DestroyWindow(window_);
}

} // namespace lx4test
