// The editor's window on Windows (NativeWindow.hpp): a Win32 child window of
// the host's window, drawn with GDI+ through a back buffer. Windows hosts
// offer no run loop to plug-ins, so the window runs the toolkit's idle work
// itself from a 16 ms timer on the thread that created it (the host's UI
// thread).
#include "NativeWindow.hpp"

#include "GdiplusSession.hpp"
#include "Log.hpp"
#include "UIPrivateData.hpp"
#include "platform/utf_windows.hpp"

#include <windows.h>
#include <windowsx.h>
#include <gdiplus.h>

#include <mutex>
#include <string>

namespace DISTRHO {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

// Timer ids set with a window handle are private to that window, so this one cannot clash with the
// host's timers.
constexpr UINT_PTR kIdleTimerId = 1;

// Finds the module from this function's own address, so the window class belongs to the module
// holding this code; GetModuleHandleW(nullptr) would give the host's executable instead. The
// unchanged reference count means the lookup does not keep the module loaded.
HINSTANCE ownModule() noexcept
{
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&ownModule), &module);
    return module;
}

// The window class, registered while any editor window of this module
// exists: a module that is unloaded leaves no class behind that points into
// its code.
struct WindowClass {
    std::mutex mutex;
    // Windows holding the class: acquireWindowClass adds one and releaseWindowClass takes one
    // away, both under the mutex.
    unsigned int windows = 0;
    std::wstring name;
};

WindowClass& windowClass()
{
    static WindowClass* const registry = new WindowClass; // outlives every window
    return *registry;
}

// Registers the class for the first window and only counts the later ones, so className and
// procedure matter only when the count is 0. Returns null with the count unchanged when
// registration fails; each non-null result needs one releaseWindowClass. The pointer stays good
// while the count is above 0, because name is rewritten only at 0.
const wchar_t* acquireWindowClass(const char* className, WNDPROC procedure)
{
    WindowClass& registry = windowClass();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (registry.windows == 0) {
        registry.name = lx4platform::utf8ToWide(className);
        WNDCLASSEXW description{};
        description.cbSize = sizeof(description);
        // Own DC per window is not needed: every paint draws into a back buffer.
        description.style = 0;
        description.lpfnWndProc = procedure;
        description.hInstance = ownModule();
        description.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        description.lpszClassName = registry.name.c_str();
        if (::RegisterClassExW(&description) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            d_stderr("Cannot register the editor's window class (error %lu)", ::GetLastError());
            return nullptr;
        }
    }
    ++registry.windows;
    return registry.name.c_str();
}

// With two windows open, the first call takes the count from 2 to 1 and returns; the second
// reaches 0 and unregisters. Windows does not unregister a class that still has windows, so
// callers destroy theirs first.
void releaseWindowClass()
{
    WindowClass& registry = windowClass();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (registry.windows == 0 || --registry.windows > 0)
        return;
    ::UnregisterClassW(registry.name.c_str(), ownModule());
}

} // namespace

// State of one editor window. The window keeps a raw pointer to this object in GWLP_USERDATA, so
// the object must stay at its address until WM_NCDESTROY has cleared that pointer.
struct NativeWindow::PrivateData {
    UI& ui;
    // Keeps GDI+ running for as long as this object exists; close() disposes of bufferImage before
    // the session ends.
    GdiplusSession session;
    // Whether this window holds one count of the class, so that close() gives it back exactly
    // once.
    bool classAcquired = false;
    HWND window = nullptr;
    // Client size in device pixels. Once create has set it, it is never 0: sized and setSize both
    // ignore empty sizes, so ensureBuffer has pixels to allocate.
    unsigned int width = 0;
    unsigned int height = 0;
    // The back buffer: a 32-bit top-down DIB section that GDI+ draws into
    // through a bitmap sharing its pixels, copied to the window at once.
    HDC bufferDC = nullptr;
    HBITMAP bufferBitmap = nullptr;
    // The bitmap that bufferDC came with, put back before the DC is deleted.
    HGDIOBJ bufferPrevious = nullptr;
    GpBitmap* bufferImage = nullptr;
    unsigned int bufferWidth = 0;
    unsigned int bufferHeight = 0;

    explicit PrivateData(UI& ui_) : ui(ui_) {}

    bool create(uintptr_t parentHandle, unsigned int w, unsigned int h, const char* className);
    void releaseBuffer() noexcept;
    void close() noexcept;
    bool ensureBuffer();
    // Draws the UI into the back buffer and copies it to dc.
    void paintTo(HDC dc);
    void sized(unsigned int w, unsigned int h);
    void mouse(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    // The window procedure: finds the window's data and hands it the message.
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

// WM_NCCREATE carries the this pointer given to CreateWindowExW, which is stored in the window for
// later messages. Messages that come before it, or after WM_NCDESTROY, find no data and get the
// default handling.
LRESULT CALLBACK NativeWindow::PrivateData::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const CREATESTRUCTW* const creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* const data = static_cast<PrivateData*>(creation->lpCreateParams);
        // Set here rather than from CreateWindowExW's result, because handle already uses window
        // for messages sent during creation.
        data->window = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
    }
    auto* const data = reinterpret_cast<PrivateData*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (data == nullptr)
        return ::DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // Destroyed by us, or along with the host's window.
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        // Makes isValid false and stops close() from destroying a window that the host has already
        // taken down with its own.
        data->window = nullptr;
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    return data->handle(message, wParam, lParam);
}

// Returns false at the first step that fails and leaves the cleanup to the constructor, which
// calls close().
bool NativeWindow::PrivateData::create(uintptr_t parentHandle, unsigned int w, unsigned int h, const char* className)
{
    if (!session.isValid())
        return false;
    const HWND parent = reinterpret_cast<HWND>(parentHandle);
    if (!::IsWindow(parent)) {
        d_stderr("The editor's parent window %p does not exist", static_cast<void*>(parent));
        return false;
    }
    const wchar_t* const classW = acquireWindowClass(className, procedure);
    if (classW == nullptr)
        return false;
    classAcquired = true;

    // Set before the window exists, so a WM_SIZE with this same size during creation is ignored by
    // sized. An empty request such as 0 x 300 becomes 1 x 300.
    width = w > 0 ? w : 1;
    height = h > 0 ? h : 1;
    ::CreateWindowExW(0, classW, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, static_cast<int>(width),
                      static_cast<int>(height), parent, nullptr, ownModule(), this);
    // The procedure filled window in at WM_NCCREATE; if creation failed after that, WM_NCDESTROY
    // has set it back to null.
    if (window == nullptr) {
        d_stderr("Cannot create the editor window in %p (error %lu)", static_cast<void*>(parent), ::GetLastError());
        return false;
    }
    // With no callback given, ticks arrive as WM_TIMER in handle. A missing timer is only logged,
    // and the window stays usable for painting and mouse input.
    if (::SetTimer(window, kIdleTimerId, kIdleMilliseconds, nullptr) == 0)
        d_stderr("The editor window has no idle timer (error %lu): it will not update", ::GetLastError());
    return true;
}

// Copes with a half-built buffer, since ensureBuffer calls it on failure. The order matters: the
// GDI+ image goes first because it uses the DIB's pixels, then the DC lets go of the bitmap,
// because GDI does not delete a bitmap that is still selected.
void NativeWindow::PrivateData::releaseBuffer() noexcept
{
    if (bufferImage != nullptr) {
        GdipDisposeImage(bufferImage);
        bufferImage = nullptr;
    }
    if (bufferDC != nullptr) {
        if (bufferPrevious != nullptr)
            ::SelectObject(bufferDC, bufferPrevious);
        ::DeleteDC(bufferDC);
        bufferDC = nullptr;
        bufferPrevious = nullptr;
    }
    if (bufferBitmap != nullptr) {
        ::DeleteObject(bufferBitmap);
        bufferBitmap = nullptr;
    }
    bufferWidth = bufferHeight = 0;
}

// Can be called repeatedly: each part is released only if held. The window goes before the class,
// which cannot be unregistered while a window uses it. The class count is given back even when the
// host has already destroyed the window.
void NativeWindow::PrivateData::close() noexcept
{
    if (window != nullptr) {
        ::KillTimer(window, kIdleTimerId);
        ::DestroyWindow(window); // WM_NCDESTROY clears window
        window = nullptr;
    }
    releaseBuffer();
    if (classAcquired) {
        releaseWindowClass();
        classAcquired = false;
    }
}

// Reuses the buffer while the size is unchanged, otherwise builds a new one. On failure everything
// is released and the buffer size is 0 x 0, so the next paint tries again.
bool NativeWindow::PrivateData::ensureBuffer()
{
    if (bufferImage != nullptr && bufferWidth == width && bufferHeight == height)
        return true;
    releaseBuffer();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    info.bmiHeader.biHeight = -static_cast<LONG>(height); // top-down, as GDI+ lays rows out
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    bufferBitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    bufferDC = ::CreateCompatibleDC(nullptr);
    if (bufferBitmap == nullptr || bufferDC == nullptr || pixels == nullptr) {
        releaseBuffer();
        return false;
    }
    bufferPrevious = ::SelectObject(bufferDC, bufferBitmap);
    // GDI+ does not copy the pixels given here, so drawing lands directly in the DIB. Four bytes
    // per pixel need no row padding: a width of 300 gives a stride of 1200 bytes.
    if (GdipCreateBitmapFromScan0(static_cast<INT>(width), static_cast<INT>(height), static_cast<INT>(width * 4),
                                  PixelFormat32bppRGB, static_cast<BYTE*>(pixels), &bufferImage) != Ok) {
        bufferImage = nullptr;
        releaseBuffer();
        return false;
    }
    bufferWidth = width;
    bufferHeight = height;
    return true;
}

void NativeWindow::PrivateData::paintTo(HDC dc)
{
    if (!ensureBuffer())
        return;
    GpGraphics* graphics = nullptr;
    if (GdipGetImageGraphicsContext(bufferImage, &graphics) != Ok)
        return;
    UIAccess::display(ui, graphics);
    // Must come before the BitBlt, or drawing still held by GDI+ could be missing from the copy.
    GdipDeleteGraphics(graphics); // flushes into the DIB's pixels
    ::GdiFlush();
    ::BitBlt(dc, 0, 0, static_cast<int>(width), static_cast<int>(height), bufferDC, 0, 0, SRCCOPY);
}

// Takes a size change coming from the window and passes it to the UI. Empty sizes are skipped,
// keeping the last real size; the buffer is rebuilt by the next paint.
void NativeWindow::PrivateData::sized(unsigned int w, unsigned int h)
{
    if (w == 0 || h == 0 || (w == width && h == height))
        return;
    width = w;
    height = h;
    UIAccess::setDeviceSize(ui, w, h);
    ::InvalidateRect(window, nullptr, FALSE);
}

void NativeWindow::PrivateData::mouse(UINT message, WPARAM wParam, LPARAM lParam)
{
    Widget::MouseEvent event;
    switch (message) {
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: event.button = 1; break;
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: event.button = 2; break;
    // handle forwards only left, right and middle messages, so this is the middle button.
    default: event.button = 3; break;
    }
    event.press = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
    event.mod = static_cast<uint32_t>(GET_KEYSTATE_WPARAM(wParam));
    event.time = static_cast<uint32_t>(::GetMessageTime());
    // Client coordinates are device pixels, as on X11.
    event.pos = Point<double>(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    // The UI fills its window, so both positions are the same.
    event.absolutePos = event.pos;
    // Presses and releases pair up even when the pointer leaves the window.
    if (event.press)
        ::SetCapture(window);
    else if (::GetCapture() == window)
        ::ReleaseCapture();
    UIAccess::mouse(ui, event);
}

// Returns directly for messages dealt with here; those that break out of the switch, such as other
// timers' ticks, go to DefWindowProcW.
LRESULT NativeWindow::PrivateData::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND:
        // The paint covers every pixel: no erase, no flicker.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        const HDC dc = ::BeginPaint(window, &paint);
        if (dc != nullptr)
            paintTo(dc);
        ::EndPaint(window, &paint);
        return 0;
    }
    case WM_PRINTCLIENT:
        // PrintWindow and WM_PRINT: the same picture, into the given DC.
        paintTo(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_SIZE:
        // The client width is in the low word and the height in the high word: 0x01F40320 means
        // 800 x 500.
        sized(LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_TIMER:
        if (wParam != kIdleTimerId)
            break;
        // Runs before the repaint check, so a repaint asked for by the UI's idle work is painted
        // in the same tick. UpdateWindow sends WM_PAINT at once instead of leaving it to the
        // message queue.
        UIAccess::idle(ui);
        if (UIAccess::isRepaintRequested(ui)) {
            ::InvalidateRect(window, nullptr, FALSE);
            ::UpdateWindow(window);
        }
        return 0;
    case WM_LBUTTONDOWN: case WM_LBUTTONUP:
    case WM_RBUTTONDOWN: case WM_RBUTTONUP:
    case WM_MBUTTONDOWN: case WM_MBUTTONUP:
        mouse(message, wParam, lParam);
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

NativeWindow::NativeWindow(UI& ui, uintptr_t parentWindow, unsigned int width, unsigned int height,
                           const char* className)
    : pData(new PrivateData(ui))
{
    // A failed creation does not throw: the object remains with a null window, isValid returns
    // false, and the methods that act on the window do nothing.
    if (!pData->create(parentWindow, width, height, className))
        pData->close();
}

NativeWindow::~NativeWindow()
{
    pData->close();
    delete pData;
}

bool NativeWindow::isValid() const noexcept
{
    return pData->window != nullptr;
}

uintptr_t NativeWindow::getNativeWindowHandle() const noexcept
{
    return reinterpret_cast<uintptr_t>(pData->window);
}

unsigned int NativeWindow::getWidth() const noexcept
{
    return pData->width;
}

unsigned int NativeWindow::getHeight() const noexcept
{
    return pData->height;
}

void NativeWindow::setSize(unsigned int width, unsigned int height)
{
    if (pData->window == nullptr || width == 0 || height == 0)
        return;
    if (width == pData->width && height == pData->height)
        return;
    // Recorded first, so the WM_SIZE sent from within SetWindowPos finds no difference and sized
    // returns without calling setDeviceSize.
    pData->width = width;
    pData->height = height;
    ::SetWindowPos(pData->window, nullptr, 0, 0, static_cast<int>(width), static_cast<int>(height),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void NativeWindow::setVisible(bool visible)
{
    // SW_SHOWNA shows the window without activating it, so the keyboard focus stays where it was.
    if (pData->window != nullptr)
        ::ShowWindow(pData->window, visible ? SW_SHOWNA : SW_HIDE);
}

// Pumps no messages, since the host's message loop delivers them to the procedure; it only paints
// a repaint that is already due.
void NativeWindow::processEvents()
{
    if (pData->window != nullptr && UIAccess::isRepaintRequested(pData->ui)) {
        ::InvalidateRect(pData->window, nullptr, FALSE);
        ::UpdateWindow(pData->window);
    }
}

// Does the same work as a timer tick, for callers that drive the window themselves.
void NativeWindow::idle()
{
    if (pData->window == nullptr)
        return;
    UIAccess::idle(pData->ui);
    processEvents();
}

} // namespace DISTRHO
