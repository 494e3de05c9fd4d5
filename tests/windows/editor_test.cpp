// The editor of the built Windows bundle, used as a Windows host uses it:
// the view's platform types and sizes, the editor as a child window of a
// window the test makes, its pixels as the screen shows them, presses on it,
// and its removal. Runs under Wine on a private X server
// (tests/windows/wine-on-xvfb.sh).
#include "vst3/interfaces.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace vst3;

constexpr uint32_t kBackground = 0x161920;
constexpr uint32_t kBar = 0x2F3D4D;

std::wstring widened(const char* text)
{
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], length);
    wide.resize(static_cast<size_t>(length - 1));
    return wide;
}

// Dispatches the thread's messages (the editor's timer and paints among
// them) for the given time, as a host's message loop does.
void pumpMessages(DWORD milliseconds)
{
    const DWORD start = ::GetTickCount();
    while (::GetTickCount() - start < milliseconds) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::Sleep(2);
    }
}

// The pixels of a window's client area, 0xRRGGBB.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; }

    // How many pixels of the rectangle satisfy test.
    template <class Test>
    int count(int left, int top, int right, int bottom, Test test) const
    {
        int found = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                found += test(at(x, y)) ? 1 : 0;
        return found;
    }

    // A 24-bit BMP file, for looking at.
    void save(const char* path) const
    {
        FILE* file = std::fopen(path, "wb");
        if (file == nullptr)
            return;
        const uint32_t rowSize = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
        const uint32_t dataSize = rowSize * static_cast<uint32_t>(height);
        BITMAPFILEHEADER header{};
        header.bfType = 0x4D42;
        header.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
        header.bfSize = header.bfOffBits + dataSize;
        BITMAPINFOHEADER info{};
        info.biSize = sizeof(info);
        info.biWidth = width;
        info.biHeight = -height;
        info.biPlanes = 1;
        info.biBitCount = 24;
        info.biSizeImage = dataSize;
        std::fwrite(&header, sizeof(header), 1, file);
        std::fwrite(&info, sizeof(info), 1, file);
        std::vector<unsigned char> row(rowSize, 0);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint32_t pixel = at(x, y);
                row[static_cast<size_t>(x) * 3] = pixel & 0xFF;
                row[static_cast<size_t>(x) * 3 + 1] = pixel >> 8 & 0xFF;
                row[static_cast<size_t>(x) * 3 + 2] = pixel >> 16 & 0xFF;
            }
            std::fwrite(row.data(), 1, rowSize, file);
        }
        std::fclose(file);
    }
};

enum class CaptureWay { ScreenCopy, PrintWindow };

// The window's client area: copied from the window's DC (what the screen
// shows), or drawn by the window itself on request (PrintWindow).
Picture capture(HWND window, CaptureWay way)
{
    Picture picture;
    RECT client{};
    ::GetClientRect(window, &client);
    picture.width = client.right;
    picture.height = client.bottom;
    if (picture.width <= 0 || picture.height <= 0)
        return picture;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = picture.width;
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
    const auto* pixels = static_cast<const uint32_t*>(bits);
    picture.pixels.assign(pixels, pixels + static_cast<size_t>(picture.width) * picture.height);
    ::SelectObject(memory, previous);
    ::DeleteDC(memory);
    ::DeleteObject(bitmap);
    return picture;
}

// A host window for the editor: a top-level window of the test's own class.
class HostWindow {
public:
    // dpiAware: made by a thread that declared itself per-monitor DPI-aware,
    // as a DPI-aware host's windows are; otherwise DPI-unaware, which
    // Windows scales as a whole.
    explicit HostWindow(bool dpiAware = false)
    {
        typedef void*(WINAPI * SetThreadDpiAwarenessContextFunction)(void*);
        const auto setAwareness = reinterpret_cast<SetThreadDpiAwarenessContextFunction>(reinterpret_cast<void*>(
            ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "SetThreadDpiAwarenessContext")));
        void* previous = nullptr;
        if (dpiAware && setAwareness != nullptr)
            previous = setAwareness(reinterpret_cast<void*>(static_cast<intptr_t>(-4))); // per monitor, v2
        WNDCLASSW description{};
        description.lpfnWndProc = ::DefWindowProcW;
        description.hInstance = ::GetModuleHandleW(nullptr);
        description.lpszClassName = L"LX4EditorTestHost";
        ::RegisterClassW(&description);
        window_ = ::CreateWindowExW(0, L"LX4EditorTestHost", L"LX-4 editor test host",
                                    WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, 1100, 400, nullptr,
                                    nullptr, ::GetModuleHandleW(nullptr), nullptr);
        if (previous != nullptr)
            setAwareness(previous);
    }
    ~HostWindow()
    {
        if (window_ != nullptr)
            ::DestroyWindow(window_);
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND handle() const { return window_; }
    // The editor's window: the host window's one child.
    HWND child() const { return ::GetWindow(window_, GW_CHILD); }

private:
    HWND window_ = nullptr;
};

// A plug-in frame that records the sizes the view asks for.
class RecordingFrame : public IPlugFrame {
public:
    tresult queryInterface(const TUID iid, void** obj) override
    {
        *obj = nullptr;
        if (uidEquals(iid, iid::FUnknown) || uidEquals(iid, iid::IPlugFrame)) {
            *obj = this;
            return kResultOk;
        }
        return kNoInterface;
    }
    uint32 addRef() override { return 2; }
    uint32 release() override { return 1; }
    tresult resizeView(IPlugView*, ViewRect* size) override
    {
        requests.push_back(*size);
        return kResultOk;
    }

    std::vector<ViewRect> requests;
};

// Sets an environment variable for the test's duration. The bundle reads it
// through the same C runtime (msvcrt), so _putenv_s reaches it.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) { ::_putenv_s(name, value); }
    ~ScopedVariable() { ::_putenv_s(name_, ""); }

private:
    const char* name_;
};

class WindowsEditor : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        module_ = ::LoadLibraryW(widened(LX4_BUNDLE_BINARY).c_str());
        ASSERT_NE(module_, nullptr) << "LoadLibraryW failed with error " << ::GetLastError();
        const auto initDll = reinterpret_cast<bool (*)()>(reinterpret_cast<void*>(::GetProcAddress(module_, "InitDll")));
        const auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(
            reinterpret_cast<void*>(::GetProcAddress(module_, "GetPluginFactory")));
        ASSERT_TRUE(initDll != nullptr && getFactory != nullptr);
        ASSERT_TRUE(initDll());
        factory_ = getFactory();
        ASSERT_NE(factory_, nullptr);
    }

    static void TearDownTestSuite()
    {
        if (factory_ != nullptr)
            factory_->release();
        factory_ = nullptr;
        if (module_ != nullptr) {
            const auto exitDll = reinterpret_cast<bool (*)()>(reinterpret_cast<void*>(::GetProcAddress(module_, "ExitDll")));
            if (exitDll != nullptr)
                exitDll();
            ::FreeLibrary(module_);
        }
        module_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(factory_, nullptr);
        ASSERT_NE(host_.handle(), nullptr) << "no host window: Wine needs an X display";
        const unsigned char classId[16] = {0x20, 0x46, 0x50, 0x44, 0x73, 0x61, 0x6C, 0x63,
                                           0x49, 0x34, 0x78, 0x4C, 0x6C, 0x69, 0x75, 0x51};
        void* object = nullptr;
        ASSERT_EQ(factory_->createInstance(reinterpret_cast<const char*>(classId), uidChars(iid::IComponent), &object),
                  kResultOk);
        component_ = static_cast<IComponent*>(object);
        ASSERT_EQ(component_->initialize(nullptr), kResultOk);
        void* controller = nullptr;
        ASSERT_EQ(component_->queryInterface(uidChars(iid::IEditController), &controller), kResultOk);
        controller_ = static_cast<IEditController*>(controller);
        view_ = controller_->createView("editor");
        ASSERT_NE(view_, nullptr) << "the controller offers no editor view";
    }

    void TearDown() override
    {
        if (view_ != nullptr) {
            view_->removed();
            view_->release();
        }
        if (controller_ != nullptr)
            controller_->release();
        if (component_ != nullptr) {
            component_->terminate();
            component_->release();
        }
    }

    // Attaches the view to the host window and lets the editor run past its
    // second poll of the plug-in (every 0.3 s), so the status line is there.
    void attach()
    {
        ASSERT_EQ(view_->attached(host_.handle(), kPlatformTypeHWND), kResultOk);
        ASSERT_NE(host_.child(), nullptr);
        pumpMessages(450);
    }

    ViewRect viewSize()
    {
        ViewRect rect{-1, -1, -1, -1};
        EXPECT_EQ(view_->getSize(&rect), kResultOk);
        return rect;
    }

    // Runs the editor until its status line shows (the plug-in's device
    // manager reports once it has asked the audio system, which under Wine
    // can take a few seconds) and returns the picture; gives up after 15 s.
    Picture waitForStatus()
    {
        Picture picture;
        for (int waited = 0; waited < 15000; waited += 100) {
            picture = capture(host_.child(), CaptureWay::ScreenCopy);
            if (picture.width >= 400 && picture.height >= 68 && picture.count(18, 46, 400, 68, isWhite) > 0)
                break;
            pumpMessages(100);
        }
        return picture;
    }

    static bool isWhite(uint32_t p) { return (p >> 16 & 0xFF) > 200 && (p >> 8 & 0xFF) > 200 && (p & 0xFF) > 200; }

    static SIZE clientSize(HWND window)
    {
        RECT client{};
        ::GetClientRect(window, &client);
        return SIZE{client.right, client.bottom};
    }

    static HMODULE module_;
    static IPluginFactory* factory_;
    HostWindow host_;
    IComponent* component_ = nullptr;
    IEditController* controller_ = nullptr;
    IPlugView* view_ = nullptr;
};

HMODULE WindowsEditor::module_ = nullptr;
IPluginFactory* WindowsEditor::factory_ = nullptr;

TEST_F(WindowsEditor, TakesOnlyWindowHandles)
{
    const struct {
        const char* type;
        tresult expected;
    } cases[] = {
        {"HWND", kResultTrue},
        {"X11EmbedWindowID", kResultFalse},
        {"NSView", kResultFalse},
        {"HIView", kResultFalse},
        {"hwnd", kResultFalse},
        {"", kResultFalse},
        {nullptr, kResultFalse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type != nullptr ? c.type : "(null)");
        EXPECT_EQ(view_->isPlatformTypeSupported(c.type), c.expected);
        if (c.expected != kResultTrue) {
            EXPECT_NE(view_->attached(host_.handle(), c.type), kResultOk);
            EXPECT_EQ(host_.child(), nullptr) << "a refused attach made a window";
        }
    }
    EXPECT_NE(view_->attached(nullptr, kPlatformTypeHWND), kResultOk);
}

TEST_F(WindowsEditor, ChildWindowAtTheEditorSizeTimesTheScaleFactor)
{
    const struct {
        const char* factor; // DPF_SCALE_FACTOR; empty: the window's DPI (96: a DPI-unaware host)
        LONG width, height;
    } cases[] = {
        {"", 500, 152},
        {"2", 1000, 304},
        {"0.5", 500, 152},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("DPF_SCALE_FACTOR=") + c.factor);
        ScopedVariable factor("DPF_SCALE_FACTOR", c.factor);
        const ViewRect before = viewSize();
        EXPECT_EQ(before.left, 0);
        EXPECT_EQ(before.top, 0);
        EXPECT_EQ(before.right, 500);
        EXPECT_EQ(before.bottom, 152);

        attach();
        const HWND child = host_.child();
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(::GetParent(child), host_.handle());
        EXPECT_TRUE(::IsWindowVisible(child));
        EXPECT_NE(::GetWindowLongPtrW(child, GWL_STYLE) & WS_CHILD, 0);
        const SIZE device = clientSize(child);
        EXPECT_EQ(device.cx, c.width);
        EXPECT_EQ(device.cy, c.height);
        const ViewRect after = viewSize();
        EXPECT_EQ(after.right - after.left, 500);
        EXPECT_EQ(after.bottom - after.top, 152);
        EXPECT_EQ(view_->attached(host_.handle(), kPlatformTypeHWND), kResultFalse) << "attached twice";

        // The background covers the whole window, whatever its size.
        const Picture picture = capture(child, CaptureWay::ScreenCopy);
        ASSERT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.at(c.width - 3, c.height - 3), kBackground);

        EXPECT_EQ(view_->removed(), kResultOk);
        EXPECT_FALSE(::IsWindow(child)) << "removed left the editor window";
        EXPECT_EQ(host_.child(), nullptr);
    }
}

// On a screen of 192 DPI (LX4_WINE_DPI=192 tests/windows/wine-on-xvfb.sh, the
// ctest entry lx4_windows_editor_dpi_tests) a DPI-aware host's window gets
// the editor at twice the size; DPF_SCALE_FACTOR wins over the DPI.
TEST_F(WindowsEditor, ScaleFactorIsTheDpiOfTheHostWindow)
{
    const char* const dpi = std::getenv("LX4_WINE_DPI");
    if (dpi == nullptr || std::strcmp(dpi, "192") != 0)
        GTEST_SKIP() << "needs a screen of 192 DPI: LX4_WINE_DPI=192 tests/windows/wine-on-xvfb.sh";
    HostWindow aware(true);
    ASSERT_NE(aware.handle(), nullptr);
    const struct {
        const char* factor;
        LONG width, height;
    } cases[] = {
        {"", 1000, 304},
        {"1", 500, 152},
        {"3", 1500, 456},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("DPF_SCALE_FACTOR=") + c.factor);
        ScopedVariable factor("DPF_SCALE_FACTOR", c.factor);
        ASSERT_EQ(view_->attached(aware.handle(), kPlatformTypeHWND), kResultOk);
        pumpMessages(50);
        const SIZE device = clientSize(aware.child());
        EXPECT_EQ(device.cx, c.width);
        EXPECT_EQ(device.cy, c.height);
        const ViewRect size = viewSize();
        EXPECT_EQ(size.right, 500);
        EXPECT_EQ(size.bottom, 152);
        EXPECT_EQ(view_->removed(), kResultOk);
    }
}

// A host may destroy its window, and the editor's with it, before it tells
// the view; the view then lets go quietly and can be attached again.
TEST_F(WindowsEditor, HostDestroyingItsWindowFirstIsHarmless)
{
    HostWindow doomed;
    ASSERT_EQ(view_->attached(doomed.handle(), kPlatformTypeHWND), kResultOk);
    const HWND child = doomed.child();
    ASSERT_NE(child, nullptr);
    pumpMessages(100);
    ASSERT_TRUE(::DestroyWindow(doomed.handle()));
    EXPECT_FALSE(::IsWindow(child));
    pumpMessages(100); // timer ticks for a window that is gone must not arrive
    EXPECT_EQ(view_->removed(), kResultOk);
    attach();
    EXPECT_TRUE(::IsWindowVisible(host_.child()));
}

TEST_F(WindowsEditor, HostResizesAndIsAskedForTheSize)
{
    RecordingFrame frame;
    ASSERT_EQ(view_->setFrame(&frame), kResultOk);
    viewSize(); // asked before attaching and never set: the view asks the frame
    attach();
    ASSERT_EQ(frame.requests.size(), 1u);
    EXPECT_EQ(frame.requests[0].right - frame.requests[0].left, 500);
    EXPECT_EQ(frame.requests[0].bottom - frame.requests[0].top, 152);

    EXPECT_EQ(view_->canResize(), kResultFalse);
    ViewRect wanted{0, 0, 640, 200};
    EXPECT_EQ(view_->checkSizeConstraint(&wanted), kResultTrue);
    EXPECT_EQ(wanted.right, 640);
    EXPECT_EQ(view_->onSize(&wanted), kResultOk);
    pumpMessages(50);
    const SIZE device = clientSize(host_.child());
    EXPECT_EQ(device.cx, 640);
    EXPECT_EQ(device.cy, 200);
    const ViewRect after = viewSize();
    EXPECT_EQ(after.right, 640);
    EXPECT_EQ(after.bottom, 200);
    const Picture picture = capture(host_.child(), CaptureWay::ScreenCopy);
    ASSERT_EQ(picture.width, 640);
    EXPECT_EQ(picture.at(630, 190), kBackground) << "the newly uncovered part is not drawn";
    view_->setFrame(nullptr);
}

TEST_F(WindowsEditor, DrawsTheEditorOnScreen)
{
    attach();
    waitForStatus();
    for (const CaptureWay way : {CaptureWay::ScreenCopy, CaptureWay::PrintWindow}) {
        SCOPED_TRACE(way == CaptureWay::ScreenCopy ? "copied from the window's DC" : "PrintWindow");
        const Picture picture = capture(host_.child(), way);
        ASSERT_EQ(picture.width, 500);
        ASSERT_EQ(picture.height, 152);
        if (const char* path = std::getenv("LX4_EDITOR_PICTURE"); path != nullptr && way == CaptureWay::ScreenCopy)
            picture.save(path);

        // Fill colours exact.
        EXPECT_EQ(picture.at(3, 3), kBackground);
        EXPECT_EQ(picture.at(250, 81), kBar);
        EXPECT_EQ(picture.at(480, 100), kBar);
        EXPECT_EQ(picture.at(250, 140), kBackground);

        // The title: near-white glyphs, with the grey steps of anti-aliasing
        // at their edges, only where the title stands.
        const auto white = isWhite;
        const auto between = [](uint32_t p) {
            const uint32_t red = p >> 16 & 0xFF;
            return p != kBackground && red > 0x30 && red < 0xC0;
        };
        EXPECT_GT(picture.count(18, 12, 290, 38, white), 300);
        EXPECT_GT(picture.count(18, 12, 290, 38, between), 100) << "the title is not anti-aliased";
        EXPECT_EQ(picture.count(300, 12, 500, 38, white), 0) << "the title is wider than on Linux";
        // The status line and the bar's label.
        EXPECT_GT(picture.count(18, 46, 400, 68, white), 50);
        EXPECT_GT(picture.count(26, 94, 400, 116, white), 50);
    }
}

// With two LX-4s listed (tests/windows/with-virtual-lx4s.sh) and none
// chosen, a primary press on the device bar chooses the first ("1 / 2 ..."),
// the next press the second; presses elsewhere, or with the other button,
// change nothing.
TEST_F(WindowsEditor, PressOnTheBarChoosesTheNextDevice)
{
    attach();
    const HWND child = host_.child();
    const auto press = [child](UINT down, UINT up, WPARAM buttons, int x, int y) {
        ::SendMessageW(child, down, buttons, MAKELPARAM(x, y));
        ::SendMessageW(child, up, 0, MAKELPARAM(x, y));
        pumpMessages(700); // past the editor's next poll of the plug-in
        return capture(child, CaptureWay::ScreenCopy);
    };
    // The label's glyphs: near-white pixels on the bar, right of its start.
    const auto label = [](const Picture& picture) { return picture.count(26, 94, 480, 116, isWhite); };

    const Picture initial = waitForStatus();
    ASSERT_EQ(initial.at(250, 81), kBar);
    const int unselected = label(initial);
    ASSERT_GT(unselected, 0);

    const struct {
        const char* what;
        UINT down, up;
        WPARAM buttons;
        int x, y;
    } ignored[] = {
        {"primary press on the title", WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, 250, 30},
        {"primary press below the bar", WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, 250, 140},
        {"secondary press on the bar", WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON, 250, 100},
        {"middle press on the bar", WM_MBUTTONDOWN, WM_MBUTTONUP, MK_MBUTTON, 250, 100},
    };
    for (const auto& c : ignored) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(press(c.down, c.up, c.buttons, c.x, c.y).pixels, initial.pixels);
    }

    // "Select LX-4" becomes "1 / 2   Tarnik Tendra LX-4 ...": a longer label.
    const Picture first = press(WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, 250, 100);
    if (const char* path = std::getenv("LX4_EDITOR_PRESSED_PICTURE"); path != nullptr)
        first.save(path);
    EXPECT_GT(label(first), unselected + 100) << "the press on the bar chose no device";
    EXPECT_EQ(first.at(250, 81), kBar);

    // "2 / 2 ...": the same length of text, other glyphs.
    const Picture second = press(WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, 250, 100);
    EXPECT_GT(label(second), unselected + 100);
    EXPECT_NE(second.pixels, first.pixels) << "the second press did not move on to the next device";
}

} // namespace
