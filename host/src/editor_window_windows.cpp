#include "lx4host/editor_window.hpp"

#include "lx4host/errors.hpp"
#include "platform/utf_windows.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

namespace lx4host {

namespace {

constexpr const wchar_t* kWindowClass = L"lx4-host editor window";
// A fixed frame: a caption with a close box, no resizing border.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

std::string lastErrorText()
{
    const DWORD code = GetLastError();
    return std::system_category().message(static_cast<int>(code)) + " (error " + std::to_string(code) + ")";
}

// The outer size of a window whose client area is width x height.
SIZE outerSize(int width, int height)
{
    RECT rect{0, 0, width, height};
    AdjustWindowRectEx(&rect, kWindowStyle, FALSE, 0);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// Every message queued for this thread's windows, handled now.
void dispatchPending()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

} // namespace

struct EditorWindow::Connection {
    EditorWindow* owner = nullptr;
    HWND window = nullptr;

    ~Connection()
    {
        if (window != nullptr)
            DestroyWindow(window);
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE) {
            const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
        }
        auto* const self = reinterpret_cast<Connection*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_CLOSE && self != nullptr && self->owner != nullptr) {
            // Closing is the host's business: the loop ends, the editor is
            // taken down in order, and then the window goes.
            self->owner->closeRequested_ = true;
            if (self->owner->loop_)
                self->owner->loop_->stop();
            return 0;
        }
        if (message == WM_ERASEBKGND) {
            // Black, as the X11 window's background.
            RECT area;
            GetClientRect(window, &area);
            FillRect(reinterpret_cast<HDC>(wParam), &area, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            return 1;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
};

EditorWindow::EditorWindow(std::string title) : title_(std::move(title)), x_(new Connection)
{
    x_->owner = this;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = Connection::procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = kWindowClass;
    // A second window in the same process finds the class there already.
    if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw Error("cannot register the editor window's class: " + lastErrorText());
}

EditorWindow::~EditorWindow() = default;

std::string EditorWindow::displayName() const
{
    return "Windows desktop";
}

bool EditorWindow::canClick() const noexcept
{
    return true;
}

unsigned long EditorWindow::handle() const noexcept
{
    // Window handles hold 32 significant bits, on 64-bit Windows too.
    return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(x_->window));
}

void* EditorWindow::viewParent() const noexcept
{
    return x_->window;
}

const char* EditorWindow::viewPlatformType() noexcept
{
    return "HWND";
}

const char* EditorWindow::clapWindowApi() noexcept
{
    return clap::kWindowApiWin32;
}

clap::Window EditorWindow::clapParent() const noexcept
{
    clap::Window parent{};
    parent.api = clapWindowApi();
    parent.win32 = x_->window;
    return parent;
}

void EditorWindow::show(int width, int height, RunLoop& loop)
{
    if (x_->window != nullptr)
        throw Error("the editor window is already shown");
    if (width <= 0 || height <= 0)
        throw Error("cannot show an editor window of " + std::to_string(width) + "x" + std::to_string(height));
    const SIZE outer = outerSize(width, height);
    const std::wstring title = lx4platform::utf8ToWide(title_);
    x_->window = CreateWindowExW(0, kWindowClass, title.c_str(), kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                 outer.cx, outer.cy, nullptr, nullptr, GetModuleHandleW(nullptr), x_.get());
    if (x_->window == nullptr)
        throw Error("cannot create the editor window: " + lastErrorText());
    loop_ = RefPtr<RunLoop>::share(&loop);
    ShowWindow(x_->window, SW_SHOWNORMAL);
    SetForegroundWindow(x_->window);
    UpdateWindow(x_->window);
    dispatchPending();
    if (!IsWindowVisible(x_->window))
        throw Error("the editor window did not come on screen");
}

void EditorWindow::resize(int width, int height)
{
    if (x_->window == nullptr || width <= 0 || height <= 0)
        return;
    const SIZE outer = outerSize(width, height);
    // Done when this returns, as the plug-in that asked expects.
    SetWindowPos(x_->window, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    processEvents();
}

void EditorWindow::processEvents()
{
    dispatchPending();
}

unsigned long EditorWindow::editorChild() const
{
    if (x_->window == nullptr)
        return 0;
    // Topmost first: GW_CHILD gives the top of the children's stack.
    for (HWND child = GetWindow(x_->window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        if (IsWindowVisible(child))
            return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(child));
    return 0;
}

bool EditorWindow::click(int x, int y)
{
    if (x_->window == nullptr)
        throw Error("the editor window is not shown; nothing to click");
    const unsigned long child = editorChild();
    const HWND target = child != 0 ? reinterpret_cast<HWND>(static_cast<std::uintptr_t>(child)) : x_->window;

    POINT point{x, y};
    ClientToScreen(target, &point);
    // The window at that point must be the editor's (or one of its own
    // children), or the press would go to whatever covers it.
    const HWND under = WindowFromPoint(point);
    if (under == nullptr || (under != target && !IsChild(target, under)))
        return false;
    ScreenToClient(under, &point);
    const LPARAM where = MAKELPARAM(point.x, point.y);
    // The messages a press and release of the primary button bring, posted
    // to the window under the point as the system would.
    PostMessageW(under, WM_MOUSEMOVE, 0, where);
    PostMessageW(under, WM_LBUTTONDOWN, MK_LBUTTON, where);
    PostMessageW(under, WM_LBUTTONUP, 0, where);
    processEvents();
    return true;
}

RgbImage EditorWindow::capture(int width, int height)
{
    if (x_->window == nullptr)
        throw Error("the editor window is not shown; there is nothing to picture");
    processEvents();
    const unsigned long child = editorChild();
    const HWND target = child != 0 ? reinterpret_cast<HWND>(static_cast<std::uintptr_t>(child)) : x_->window;
    if (!IsWindowVisible(target))
        throw Error("the editor window is not on screen; cannot take its picture");
    // Whatever is still to be painted is painted first.
    RedrawWindow(target, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    RECT area;
    GetClientRect(target, &area);
    width = std::min<int>(width, area.right - area.left);
    height = std::min<int>(height, area.bottom - area.top);
    if (width <= 0 || height <= 0)
        throw Error("the editor window is empty; cannot take its picture");

    // The window's own pixels, children included, into a top-down 32-bit DIB.
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = -height;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HDC windowDc = GetDC(target);
    const HDC memoryDc = CreateCompatibleDC(windowDc);
    const HBITMAP bitmap = CreateDIBSection(windowDc, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool copied = false;
    if (memoryDc != nullptr && bitmap != nullptr) {
        const HGDIOBJ previous = SelectObject(memoryDc, bitmap);
        copied = BitBlt(memoryDc, 0, 0, width, height, windowDc, 0, 0, SRCCOPY) != FALSE;
        GdiFlush();
        SelectObject(memoryDc, previous);
    }
    RgbImage picture;
    if (copied) {
        picture.width = width;
        picture.height = height;
        picture.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        // A 32-bit DIB pixel reads 0x00RRGGBB as a number, as ours does.
        const auto* const source = static_cast<const std::uint32_t*>(bits);
        for (std::size_t i = 0; i < picture.pixels.size(); ++i)
            picture.pixels[i] = source[i] & 0xFFFFFFu;
    }
    if (bitmap != nullptr)
        DeleteObject(bitmap);
    if (memoryDc != nullptr)
        DeleteDC(memoryDc);
    ReleaseDC(target, windowDc);
    if (!copied)
        throw Error("the editor window's pixels could not be copied: " + lastErrorText());
    return picture;
}

} // namespace lx4host
