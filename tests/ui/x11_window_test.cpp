// The editor in a real X11 window: embedded in a host's window on a private
// Xvfb server, read back with XGetImage and clicked with XTest.
#include "UiTestSupport.hpp"
#include "X11Window.hpp"
#include "XvfbServer.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <ostream>
#include <poll.h>
#include <string>

namespace lx4test {
namespace {

// Runs end-to-end checks of the plugin UI's own X11 window: its creation, pixels, mouse input,
// exposure, scaling, resizing and teardown. The fixture starts a server and publishes it through
// DISPLAY, then opens a second client connection that plays the host and owns the parent window.
// Since the UI talks to the server over a separate connection, a test pumps the UI's events until
// a condition seen from the host's side holds. Both connections share one process-wide Xlib error
// handler, so a zero error count at the end of a test means that neither side's errors reached it.
constexpr const char kClassName[] = "Quilbex-Tarnik Tendra LX-4 Input";

// Errors on the test's own connection; the toolkit must never pass its own
// errors on to this handler.
int gTestErrors = 0;
// Xlib's default handler ends the process on a protocol error. This one returns, so the test goes
// on and can compare the count with zero at its end.
int recordError(Display*, XErrorEvent*)
{
    ++gTestErrors;
    return 0;
}

// Waits for something that arrives over the X connections, handling the
// editor window's events meanwhile (bounded, so a failure cannot hang).
bool pumpUntil(UIExporter& ui, const std::function<bool()>& done, bool runIdle = true)
{
    // A quiet connection costs up to 25 ms a round, so 400 rounds give about 10 seconds before
    // giving up. A UI without a connection has nothing to poll and runs through the rounds without
    // waiting.
    for (int round = 0; round < 400; ++round) {
        // With runIdle false the UI gets event handling but no idle call, so whatever the test
        // then observes came from X events alone.
        if (runIdle)
            ui.idle();
        else
            ui.processEvents();
        if (done())
            return true;
        if (getConnectionFd(ui) >= 0) {
            pollfd ready{getConnectionFd(ui), POLLIN, 0};
            ::poll(&ready, 1, 25);
        }
    }
    // One more check, because the last poll may have been followed by a change that no round has
    // looked at.
    return done();
}

const View kTwoDevices = makeView({{"id-1", "Tarnik Tendra LX-4 #1"}, {"id-2", "Tarnik Tendra LX-4 #2"}}, "id-1",
                                  "Capturing");

// A UI that records the mouse events and paints that reach it.
class RecorderUI : public DISTRHO::UI {
public:
    static UI* create() { return new RecorderUI; }
    RecorderUI() : UI(300, 200, false) {}

    std::vector<MouseEvent> mice;
    int paints = 0;

protected:
    bool onMouse(const MouseEvent& ev) override
    {
        mice.push_back(ev);
        return false;
    }
    void onNanoDisplay() override
    {
        ++paints;
        // One flat colour over the whole area, so a single sampled pixel tells whether this paint
        // reached the window.
        beginPath();
        rect(0, 0, getWidth(), getHeight());
        fillColor(Color(90, 10, 120));
        fill();
    }
};

// Gives a test its own server, connection and parent window. Rigs and exporters are locals of the
// test body, so they are destroyed before TearDown closes the connection and stops the server.
class EditorWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.reset(new XvfbServer);
        // A failed assertion leaves SetUp at once, but TearDown still runs. The members therefore
        // start as null or zero, and TearDown checks the display and the parent before using them.
        ASSERT_TRUE(server->running()) << server->error();
        ::setenv("DISPLAY", server->display().c_str(), 1);
        display = XOpenDisplay(server->display().c_str());
        ASSERT_NE(display, nullptr) << "cannot connect to Xvfb on " << server->display();
        int event, error, major, minor;
        ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor)) << "Xvfb without XTest";
        gTestErrors = 0;
        // Kept so that TearDown can put it back. If SetUp stopped before this line the saved value
        // is null, which makes Xlib return to its default handler.
        previousHandler = XSetErrorHandler(recordError);

        // The host's window, all on screen (XGetImage reads only what is).
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 4, 6, 1010, 400, 0, 0, 0);
        // Must come before the map request: the server reports MapNotify only to clients that have
        // already selected structure events.
        XSelectInput(display, parent, StructureNotifyMask);
        XMapWindow(display, parent);
        ASSERT_TRUE(waitForEvent(parent, MapNotify)) << "the parent window was not mapped";
    }

    void TearDown() override
    {
        // The order matters. The window goes while the connection is open, the connection closes
        // while the server still runs, and recordError stays installed until then, so a late
        // protocol error cannot end the process.
        if (display != nullptr) {
            if (parent != 0)
                XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
        XSetErrorHandler(previousHandler);
        ::unsetenv("DISPLAY");
        ::unsetenv("DPF_SCALE_FACTOR");
        server.reset();
    }

    // Reads this connection's queue until the wanted event turns up, dropping the others it meets
    // on the way. Returns false after about 10 seconds of silence.
    bool waitForEvent(Window window, int type)
    {
        for (int round = 0; round < 400; ++round) {
            // XPending also flushes the output buffer, which sends the requests being waited on.
            // The queue has to be drained before poll, since events Xlib has already read no
            // longer make the descriptor readable.
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.xany.window == window && event.type == type)
                    return true;
            }
            pollfd ready{ConnectionNumber(display), POLLIN, 0};
            ::poll(&ready, 1, 25);
        }
        return false;
    }

    // The window's pixels as the X server holds them.
    Pixels readBack(Window window, int width, int height)
    {
        XSync(display, False);
        XImage* const image = XGetImage(display, window, 0, 0, static_cast<unsigned int>(width),
                                        static_cast<unsigned int>(height), AllPlanes, ZPixmap);
        // XGetImage fails if, for example, the window is unmapped or smaller than the requested
        // area. The result is then 0 by 0, so check the width before trusting a pixel. The failure
        // also raises an X error, which recordError counts.
        if (image == nullptr)
            return Pixels(0, 0, [](int, int) { return Color(); });
        // The sampling lambda below holds a share of the image, so the pixels stay valid after
        // this function returns. XDestroyImage is a macro, hence the lambda as deleter.
        std::shared_ptr<XImage> owned(image, [](XImage* img) { XDestroyImage(img); });
        // Counts the zero bits below a channel's mask: 0xff0000 gives 16, 0xff00 gives 8 and 0xff
        // gives 0. The test for zero keeps an empty mask from looping forever.
        auto shiftOf = [](unsigned long mask) {
            int shift = 0;
            while (mask != 0 && (mask & 1) == 0) {
                mask >>= 1;
                ++shift;
            }
            return shift;
        };
        const int red = shiftOf(image->red_mask), green = shiftOf(image->green_mask), blue = shiftOf(image->blue_mask);
        // Channel values are shifted down but not rescaled, so comparing them with 0 to 255
        // colours relies on a visual with 8 bits per channel.
        return Pixels(width, height, [owned, red, green, blue](int x, int y) {
            const unsigned long pixel = XGetPixel(owned.get(), x, y);
            return Color(static_cast<int>((pixel & owned->red_mask) >> red),
                         static_cast<int>((pixel & owned->green_mask) >> green),
                         static_cast<int>((pixel & owned->blue_mask) >> blue));
        });
    }

    // Samples one pixel each of the background, the bar and the title as a sign that a full frame
    // has arrived. The width is tested first, so a failed read yields false before a pixel is
    // touched. It also works at scale 2, where these three points keep their places.
    bool showsTheEditor(Window window)
    {
        const Pixels pixels = readBack(window, 500, 152);
        return pixels.width() == 500 && pixels.at(0, 0) == kBackground && pixels.at(400, 90) == kBar &&
               pixels.at(24, 24) == kTitle;
    }

    // The defaults differ from what the tests expect, so a failed query shows up as a mismatch: -1
    // is not the expected position 0, and size 0 is not a real window's.
    struct Geometry {
        int x = -1, y = -1;
        unsigned int width = 0, height = 0;
        Window parent = 0;
    };

    Geometry geometryOf(Window window)
    {
        Geometry geometry;
        Window root, parentWindow, *children = nullptr;
        unsigned int border, depth, count = 0;
        XSync(display, False);
        XGetGeometry(display, window, &root, &geometry.x, &geometry.y, &geometry.width, &geometry.height, &border,
                     &depth);
        // The child list is allocated by Xlib and must be freed even though just the parent is
        // wanted. If the query fails, the parent stays 0.
        if (XQueryTree(display, window, &root, &parentWindow, &children, &count) != 0) {
            geometry.parent = parentWindow;
            if (children != nullptr)
                XFree(children);
        }
        return geometry;
    }

    // Counts direct children. A failed query also gives 0, so a zero is meaningful just for a
    // window known to exist.
    unsigned int childCount(Window window)
    {
        Window root, parentWindow, *children = nullptr;
        unsigned int count = 0;
        XSync(display, False);
        if (XQueryTree(display, window, &root, &parentWindow, &children, &count) != 0 && children != nullptr)
            XFree(children);
        return count;
    }

    // A real press and release, at (x, y) in the window.
    void click(Window window, int x, int y, unsigned int button)
    {
        // XTest moves the real pointer in root coordinates. With the parent at (4, 6) and the
        // editor at its origin, (123, 45) in the editor becomes (127, 51). The server delivers the
        // press to whatever lies under the pointer, so the window must be mapped and uncovered.
        int rootX = 0, rootY = 0;
        Window child;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
        XSync(display, False);
    }

    std::unique_ptr<XvfbServer> server;
    Display* display = nullptr;
    // A test that destroys this window itself must set it to 0, or TearDown destroys it a second
    // time.
    Window parent = 0;
    XErrorHandler previousHandler = nullptr;
};

TEST_F(EditorWindow, IsAChildOfTheHostsWindowWithItsSizeAndClassName)
{
    ::testing::internal::CaptureStdout();
    EditorRig rig(true, 1.0, parent);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[dpf] createNextWindow 500 152 1.000000\n"), std::string::npos) << out;

    const Window window = rig.ui->getNativeWindowHandle();
    ASSERT_NE(window, 0u);
    EXPECT_GE(getConnectionFd(*rig.ui), 0);
    // Different descriptors prove that the editor opened its own connection. Its events therefore
    // do not show up in waitForEvent's queue.
    EXPECT_NE(getConnectionFd(*rig.ui), ConnectionNumber(display));
    const Geometry geometry = geometryOf(window);
    EXPECT_EQ(geometry.parent, parent);
    EXPECT_EQ(geometry.x, 0);
    EXPECT_EQ(geometry.y, 0);
    EXPECT_EQ(geometry.width, 500u);
    EXPECT_EQ(geometry.height, 152u);

    XClassHint hint{};
    ASSERT_NE(XGetClassHint(display, window, &hint), 0);
    EXPECT_STREQ(hint.res_name, kClassName);
    EXPECT_STREQ(hint.res_class, kClassName);
    XFree(hint.res_name);
    XFree(hint.res_class);
    EXPECT_EQ(gTestErrors, 0);
}

TEST_F(EditorWindow, ShowsTheEditorsDrawing)
{
    EditorRig rig(true, 1.0, parent);
    rig.setEngineView(kTwoDevices);
    const Window window = rig.ui->getNativeWindowHandle();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(pumpUntil(*rig.ui, [&] { return showsTheEditor(window); }));

    const Pixels pixels = readBack(window, 500, 152);
    ASSERT_EQ(pixels.width(), 500);
    // The first four points are the window's corners. The last two are corners of the bar's
    // bounding box, where background shows although the same columns are bar-coloured at y 104
    // below, as with rounded corners.
    for (const auto& corner : {std::make_pair(0, 0), std::make_pair(499, 0), std::make_pair(0, 151),
                               std::make_pair(499, 151), std::make_pair(16, 78), std::make_pair(483, 129)})
        EXPECT_EQ(pixels.at(corner.first, corner.second), kBackground) << corner.first << ", " << corner.second;
    for (const auto& inside : {std::make_pair(400, 90), std::make_pair(470, 125), std::make_pair(16, 104),
                               std::make_pair(483, 104)})
        EXPECT_EQ(pixels.at(inside.first, inside.second), kBar) << inside.first << ", " << inside.second;

    const Pixels::Box title = pixels.find(0, 0, 500, 45, isLight);
    EXPECT_GE(title.minX, 18);
    EXPECT_LE(title.minX, 19);
    EXPECT_EQ(title.minY, 16);
    EXPECT_GT(pixels.find(0, 40, 500, 78, isLight).count, 0); // "Capturing"
    // Whatever is not bar-coloured counts as label here. The search area stays a few pixels inside
    // the bar, so its edges and corners are not taken for text.
    const Pixels::Box label = pixels.find(22, 82, 480, 127, [](const Color& c) { return !sameRgb(c, kBar); });
    EXPECT_GE(label.minX, 26);
    EXPECT_LE(label.minX, 28);
    EXPECT_GE(label.minY, 97);
    EXPECT_LE(label.minY, 99);
    EXPECT_LE(label.maxY, 114); // "/" and "#" reach below the baseline

    // The window shows exactly what the offscreen path draws.
    const Pixels offscreen(rig.ui->renderToImage());
    EXPECT_EQ(pixels.countDifferences(offscreen, 0, 0, 500, 152), 0);
    EXPECT_EQ(gTestErrors, 0);
}

TEST_F(EditorWindow, PrimaryPressInTheBandSelectsTheNextDevice)
{
    EditorRig rig(true, 1.0, parent);
    rig.forwardToInstance = true;
    rig.setEngineView(kTwoDevices);
    const Window window = rig.ui->getNativeWindowHandle();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(pumpUntil(*rig.ui, [&] { return showsTheEditor(window); }));

    // Events arrive in order: when the last one has acted, the others have
    // been handled too.
    click(window, 250, 30, 1);  // the title
    click(window, 250, 100, 3); // right button in the band
    click(window, 250, 100, 1);
    ASSERT_TRUE(pumpUntil(*rig.ui, [&] { return !rig.sent.empty(); }));
    // Comparing the whole list also proves that the title click and the right click sent nothing.
    // With "id-1" selected, one step on gives "id-2".
    EXPECT_EQ(rig.sent, (std::vector<std::pair<std::string, std::string>>{{"device", "id-2"}}));
    EXPECT_EQ(rig.engineView().selectedId, "id-2");

    // The next poll shows it in the bar.
    rig.now += 300 * kMillisecond;
    rig.tick();
    EXPECT_EQ(EditorTestAccess::label(rig.editor()), "2 / 2   Tarnik Tendra LX-4 #2");
    EXPECT_EQ(gTestErrors, 0);
}

// An X button number and the number the widget should receive for it. X counts the middle button
// as 2 and the right one as 3, while the widget side has them the other way round, so 2 becomes 3
// and 3 becomes 2.
struct ButtonCase {
    unsigned int xButton;
    uint32_t widgetButton;
};

// Also serves as the test name suffix, which must be unique and alphanumeric: ButtonCase{2, 3}
// gives "X2".
std::string buttonName(const ButtonCase& c) { return "X" + std::to_string(c.xButton); }

// Shown in test listings instead of the case's raw bytes.
void PrintTo(const ButtonCase& c, std::ostream* out) { *out << buttonName(c); }

class EditorWindowButtons : public EditorWindow, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(EditorWindowButtons, ArriveAsWidgetButtonsAtTheirPosition)
{
    UIOptions options;
    options.scaleFactor = 1.0;
    options.parentWindowHandle = parent;
    UIExporter ui(options, RecorderUI::create);
    RecorderUI& recorder = dynamic_cast<RecorderUI&>(ui.getUI());
    const Window window = ui.getNativeWindowHandle();
    ASSERT_NE(window, 0u);
    // A first paint shows that the window is up. A click sent before that could land on the parent
    // instead.
    ASSERT_TRUE(pumpUntil(ui, [&] { return recorder.paints > 0; }, false));

    click(window, 123, 45, GetParam().xButton);
    ASSERT_TRUE(pumpUntil(ui, [&] { return recorder.mice.size() >= 2; }, false));
    // The wait above accepts two or more, so this line is what catches a duplicated event.
    ASSERT_EQ(recorder.mice.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(recorder.mice[i].button, GetParam().widgetButton);
        EXPECT_EQ(recorder.mice[i].press, i == 0);
        EXPECT_EQ(recorder.mice[i].pos.getX(), 123.0);
        EXPECT_EQ(recorder.mice[i].pos.getY(), 45.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EditorWindowButtons,
                         ::testing::Values(ButtonCase{1, 1}, ButtonCase{2, 3}, ButtonCase{3, 2}, ButtonCase{4, 4},
                                           ButtonCase{8, 8}),
                         [](const ::testing::TestParamInfo<ButtonCase>& info) { return buttonName(info.param); });

TEST_F(EditorWindow, ExposureRepaintsWithoutARequest)
{
    UIOptions options;
    options.scaleFactor = 1.0;
    options.parentWindowHandle = parent;
    UIExporter ui(options, RecorderUI::create);
    RecorderUI& recorder = dynamic_cast<RecorderUI&>(ui.getUI());
    ASSERT_TRUE(pumpUntil(ui, [&] { return recorder.paints > 0; }, false));
    const int before = recorder.paints;

    // Something of the host's covers the editor and goes away again.
    const Window cover = XCreateSimpleWindow(display, parent, 0, 0, 200, 100, 0, 0, 0);
    // The cover is a sibling of the editor inside the host's window, so it must be raised to lie
    // on top. Its 200 by 100 area includes (10, 10), the pixel sampled below.
    XMapRaised(display, cover);
    XSync(display, False);
    XUnmapWindow(display, cover);
    XDestroyWindow(display, cover);
    XSync(display, False);
    // The cover left its black behind (the window has no background of its
    // own); only a new paint brings the UI's colour back.
    const Window window = ui.getNativeWindowHandle();
    EXPECT_TRUE(pumpUntil(ui, [&] {
        return recorder.paints > before && readBack(window, 300, 200).at(10, 10) == Color(90, 10, 120);
    }, false));
    EXPECT_FALSE(ui.isRepaintRequested());
    EXPECT_EQ(gTestErrors, 0);
}

TEST_F(EditorWindow, ScaleFactorFromTheEnvironmentSizesTheWindow)
{
    ::setenv("DPF_SCALE_FACTOR", "2", 1);
    ::testing::internal::CaptureStdout();
    // With a scale factor of 0.0 the environment's value takes effect, so the 500 by 152 editor
    // opens at 1000 by 304.
    EditorRig rig(false, 0.0, parent);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[dpf] createNextWindow 1000 304 2.000000\n"), std::string::npos) << out;

    const Window window = rig.ui->getNativeWindowHandle();
    ASSERT_NE(window, 0u);
    const Geometry geometry = geometryOf(window);
    EXPECT_EQ(geometry.width, 1000u);
    EXPECT_EQ(geometry.height, 304u);
    EXPECT_EQ(rig.editor().getWidth(), 1000u);
    EXPECT_EQ(rig.editor().getHeight(), 304u);
    ASSERT_TRUE(pumpUntil(*rig.ui, [&] { return showsTheEditor(window); }));
    const Pixels pixels = readBack(window, 1000, 304);
    ASSERT_EQ(pixels.width(), 1000);
    EXPECT_EQ(pixels.at(999, 303), kBackground);
    // The window doubles but the drawing keeps its size: x 600 lies right of the bar, which still
    // ends near 483, and (400, 90) is still inside it.
    EXPECT_EQ(pixels.at(600, 100), kBackground);
    EXPECT_EQ(pixels.at(400, 90), kBar);
}

TEST_F(EditorWindow, ResizingResizesTheWindowAndRepaintsIt)
{
    EditorRig rig(false, 1.0, parent);
    const Window window = rig.ui->getNativeWindowHandle();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(pumpUntil(*rig.ui, [&] { return showsTheEditor(window); }));

    rig.ui->setWindowSize(800, 300);
    // The UI's own sizes change at once. The X window follows through the server, so its size and
    // pixels are waited for below.
    EXPECT_EQ(rig.ui->getWidth(), 800u);
    EXPECT_EQ(rig.editor().getWidth(), 800u);
    ASSERT_TRUE(pumpUntil(*rig.ui, [&] {
        const Geometry geometry = geometryOf(window);
        // The size is checked first because reading 800 by 300 pixels from a smaller window would
        // raise an X error and spoil the image. The point (700, 250) lies outside the old 500 by
        // 152 area, so its colour proves a repaint at the new size.
        return geometry.width == 800 && geometry.height == 300 && readBack(window, 800, 300).at(700, 250) == kBackground;
    }));
    EXPECT_EQ(readBack(window, 800, 300).at(400, 90), kBar);
}

TEST_F(EditorWindow, ClosingReleasesTheWindowTheConnectionAndTheErrorHandler)
{
    Window window = 0;
    int fd = -1;
    {
        // The inner block ends the rig's life, so the checks after it see what its destruction
        // left behind.
        EditorRig rig(true, 1.0, parent);
        window = rig.ui->getNativeWindowHandle();
        fd = getConnectionFd(*rig.ui);
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(pumpUntil(*rig.ui, [&] { return showsTheEditor(window); }));
        EXPECT_EQ(childCount(parent), 1u);
    }
    EXPECT_EQ(childCount(parent), 0u);
    // fcntl sets errno just on failure, so it is cleared first. EBADF then means that the
    // descriptor is closed, not that the call failed for another reason.
    errno = 0;
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    // XSetErrorHandler returns the handler it replaces. Installing recordError again reveals which
    // one was active and leaves the state as it should be for TearDown.
    EXPECT_EQ(XSetErrorHandler(recordError), recordError);
    EXPECT_EQ(gTestErrors, 0);
}

// The parameter says whether the editor handles events between the loss of its window and its own
// destruction.
class EditorWindowParentGone : public EditorWindow, public ::testing::WithParamInterface<bool> {};

TEST_P(EditorWindowParentGone, TheHostDestroyingItsWindowFirstIsHarmless)
{
    const bool handleEventsFirst = GetParam();
    {
        EditorRig rig(true, 1.0, parent);
        rig.setEngineView(kTwoDevices);
        const Window window = rig.ui->getNativeWindowHandle();
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(pumpUntil(*rig.ui, [&] { return showsTheEditor(window); }));

        // Destroying the parent destroys the editor's window with it. The sync makes sure that the
        // server has done so before the editor makes its next request.
        XDestroyWindow(display, parent);
        XSync(display, False);
        parent = 0;
        if (handleEventsFirst) {
            for (int i = 0; i < 5; ++i) {
                rig.now += 300 * kMillisecond; // polls and repaints
                rig.tick();
            }
            // Asks for a resize of a window that no longer exists; the resulting X error must not
            // reach recordError.
            rig.ui->setWindowSize(600, 200);
            rig.tick();
        }
    }
    // The editor's own X errors stayed with it.
    EXPECT_EQ(gTestErrors, 0);
    EXPECT_EQ(XSetErrorHandler(recordError), recordError);
}

INSTANTIATE_TEST_SUITE_P(Cases, EditorWindowParentGone, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "EventsHandledFirst" : "ClosedAtOnce";
                         });

TEST_F(EditorWindow, AParentThatDoesNotExistGivesNoWindow)
{
    // Creating and destroying a window yields an id that the server has issued but that no longer
    // names anything. The sync completes the destruction before the editor looks it up.
    const Window gone = XCreateSimpleWindow(display, parent, 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(display, gone);
    XSync(display, False);

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EditorRig rig(false, 1.0, gone);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(rig.ui->getNativeWindowHandle(), 0u);
    EXPECT_EQ(getConnectionFd(*rig.ui), -1);
    EXPECT_EQ(out.find("createNextWindow"), std::string::npos) << out;
    EXPECT_NE(err.find("does not exist"), std::string::npos) << err;
    EXPECT_EQ(gTestErrors, 0);
    EXPECT_EQ(XSetErrorHandler(recordError), recordError);
    // Still a working UI, drawn by whoever embeds it.
    rig.tick();
    EXPECT_EQ(Pixels(rig.ui->renderToImage()).at(0, 0), kBackground);
}

TEST(EditorWindowWithoutServer, NoDisplayGivesNoWindow)
{
    const char* const saved = std::getenv("DISPLAY");
    // Copied because changing the environment may invalidate the pointer that getenv returned.
    // Afterwards that pointer is just compared with null.
    const std::string previous = saved != nullptr ? saved : "";
    ::unsetenv("DISPLAY");
    ::testing::internal::CaptureStderr();
    {
        // No server can be reached, so the parent id is never looked up and its value does not
        // matter.
        EditorRig rig(false, 1.0, 0x400001);
        EXPECT_EQ(rig.ui->getNativeWindowHandle(), 0u);
        EXPECT_EQ(getConnectionFd(*rig.ui), -1);
        rig.tick();
        // Without a window of its own the UI does not use up the repaint request, so it is still
        // there for the embedder to collect.
        EXPECT_TRUE(rig.ui->takeRepaintRequest());
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Cannot open the X display"), std::string::npos) << err;
    if (saved != nullptr)
        ::setenv("DISPLAY", previous.c_str(), 1);
}

} // namespace
} // namespace lx4test
