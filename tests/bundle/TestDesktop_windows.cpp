// The test desktop's Windows side, under Wine on a private X server
// (tests/windows/wine-on-xvfb.sh): views as child windows of a class of the
// test's own, which paint themselves in their colour and record the button
// messages they receive.
#include "TestDesktop.hpp"

#include <windows.h>

namespace lx4test {

namespace {

// Makes coloured child windows that act as a plug-in's view, and collects the primary presses they
// receive. makeView() stores the colour in the window itself, where viewProcedure() finds it when
// painting. Presses go into this one list, shared by all views and desktops of the process: the
// constructor empties it, the procedure appends to it, and pressesWhileRunning() takes its
// contents. The list has no lock, so views and tests belong on one thread.
std::vector<ReceivedPress> g_received;

HWND asWindow(TestWindow window)
{
    return reinterpret_cast<HWND>(window);
}

COLORREF asColorRef(std::uint32_t colour)
{
    // A COLORREF holds red in its lowest byte, the reverse of 0xRRGGBB: 0x112233 becomes 0x332211.
    return RGB(colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF);
}

LRESULT CALLBACK viewProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        // The coordinates are signed 16-bit values, and the cast keeps those left of or above the
        // view negative: 0xFFFB is -5, not 65531.
        g_received.push_back(ReceivedPress{message == WM_LBUTTONDOWN, 1, static_cast<short>(LOWORD(lParam)),
                                           static_cast<short>(HIWORD(lParam)),
                                           reinterpret_cast<TestWindow>(window)});
        return 0;
    case WM_ERASEBKGND:
        // Claims the background as erased, leaving the whole fill to WM_PAINT, so no other colour
        // shows in between.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // BeginPaint also marks the area as painted; without it Windows would keep sending
        // WM_PAINT.
        const HDC dc = BeginPaint(window, &paint);
        const HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtrW(window, GWLP_USERDATA)));
        FillRect(dc, &paint.rcPaint, brush);
        DeleteObject(brush);
        EndPaint(window, &paint);
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

// Empty, but it must be a complete type before make_unique and the destructor below.
struct TestDesktop::Platform {};

TestDesktop::TestDesktop() : platform_(std::make_unique<Platform>())
{
    // A class name can be registered only once in a process, so the first desktop does it and
    // later ones reuse the result.
    static const ATOM viewClass = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = viewProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"lx4 test view";
        return RegisterClassExW(&windowClass);
    }();
    if (viewClass == 0)
        error_ = "cannot register the test views' window class";
    g_received.clear();
}

TestDesktop::~TestDesktop() = default;

WindowSize TestDesktop::windowSize(const lx4host::EditorWindow& window) const
{
    RECT client{};
    // A client rectangle starts at (0, 0), so its right and bottom are the width and height.
    if (!GetClientRect(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window.handle())), &client))
        return {};
    return WindowSize{client.right, client.bottom};
}

TestWindow TestDesktop::makeView(void* parent, int x, int y, int width, int height, std::uint32_t colour)
{
    // Created without WS_VISIBLE, so that the view is not painted before its colour is stored.
    const HWND view = CreateWindowExW(0, L"lx4 test view", L"", WS_CHILD, x, y, width, height,
                                      static_cast<HWND>(parent), nullptr, GetModuleHandleW(nullptr), nullptr);
    if (view == nullptr)
        return 0;
    SetWindowLongPtrW(view, GWLP_USERDATA, static_cast<LONG_PTR>(asColorRef(colour)));
    // Shows the view above its siblings; the flags make the zero position and size ignored.
    SetWindowPos(view, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    // Paints at once, without waiting for a message loop to run.
    UpdateWindow(view);
    return reinterpret_cast<TestWindow>(view);
}

void TestDesktop::destroy(TestWindow window)
{
    // Windows lets only the thread that created a window destroy it.
    DestroyWindow(asWindow(window));
}

void TestDesktop::paint(TestWindow view, int x, int y, int width, int height, std::uint32_t colour)
{
    const HDC dc = GetDC(asWindow(view));
    // The right and bottom edges are exclusive: x 10 and width 20 fill columns 10 to 29. The next
    // WM_PAINT over this area restores the view's own colour.
    const RECT area{x, y, x + width, y + height};
    const HBRUSH brush = CreateSolidBrush(asColorRef(colour));
    FillRect(dc, &area, brush);
    DeleteObject(brush);
    ReleaseDC(asWindow(view), dc);
}

// SS_NOTIFY: a static control is otherwise transparent to the pointer.
TestWindow TestDesktop::cover(TestWindow view, int x, int y, int width, int height)
{
    POINT origin{x, y};
    ClientToScreen(asWindow(view), &origin);
    // A popup is placed in screen coordinates, hence the conversion above. Topmost style keeps it
    // over an ordinary host window.
    const HWND cover = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"", WS_POPUP | WS_VISIBLE | SS_NOTIFY, origin.x,
                                       origin.y, width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    return reinterpret_cast<TestWindow>(cover);
}

// Presses the host sent straight to a view's procedure count too.
std::vector<ReceivedPress> TestDesktop::pressesWhileRunning(lx4host::RunLoop& loop, std::chrono::milliseconds duration)
{
    loop.runFor(duration);
    std::vector<ReceivedPress> presses;
    // The swap also empties the shared list, so the next call returns only newer presses.
    presses.swap(g_received);
    return presses;
}

void TestDesktop::askToClose(const lx4host::EditorWindow& window)
{
    // Posted, not sent: the call returns at once, and the host handles the request when its loop
    // next runs.
    PostMessageW(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window.handle())), WM_CLOSE, 0, 0);
}

} // namespace lx4test
