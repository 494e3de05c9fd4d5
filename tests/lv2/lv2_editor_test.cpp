// The LV2 editor as a host embeds it: a child of the host's window on a
// private X server, sized 500 x 152 and told to the host, drawn from the
// host's idle calls, gone at cleanup; and the editor refused, with one
// line, where the host does not give what it needs.
#include "Lv2Host.hpp"
#include "XvfbServer.hpp"

#include <gtest/gtest.h>

// After gtest: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using lx4test::EditorFeatures;
using lx4test::Lv2Editor;
using lx4test::Lv2EditorBinary;
using lx4test::Lv2Instance;
using lx4test::Lv2World;

// Compared with what pixel() returns, so it holds only the low 24 bits and can never equal the
// 0xFFFFFFFF of a failed read.
constexpr std::uint32_t kBackground = 0x161920;

// GoogleTest builds a new fixture for each test, so each one has its own world, X server, host
// window and plug-in instance.
class Lv2EditorInHost : public ::testing::Test {
protected:
    // The members report their start-up errors here because a constructor cannot use ASSERT. A
    // failed ASSERT leaves SetUp at once and the test body is skipped, but TearDown still runs,
    // with whatever was set by then.
    void SetUp() override
    {
        ASSERT_TRUE(world.error().empty()) << world.error();
        ASSERT_TRUE(binary.error().empty()) << binary.error();
        ASSERT_TRUE(xvfb.running()) << xvfb.error();
        ::setenv("DISPLAY", xvfb.display().c_str(), 1);
        display = XOpenDisplay(xvfb.display().c_str());
        ASSERT_NE(display, nullptr);
        // At 800 x 300 the host is larger than the editor, which leaves room to look for drawing
        // past the editor's edges. The background is 0, so untouched host area cannot pass for
        // kBackground.
        host = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 300, 0, 0, 0);
        XMapWindow(display, host);
        // Xlib only queues the create and map requests. The sync has the server carry them out
        // before the window id is handed to an editor.
        XSync(display, False);
        instance = std::make_unique<Lv2Instance>(world, 48000.0);
        ASSERT_NE(instance->get(), nullptr);
    }

    void TearDown() override
    {
        // The instance goes while the world it was made from and the X server are both still
        // there.
        instance.reset();
        // Null when SetUp stopped before or at XOpenDisplay; there is then no window to destroy
        // either.
        if (display != nullptr) {
            XDestroyWindow(display, host);
            XCloseDisplay(display);
        }
        ::unsetenv("DISPLAY");
    }

    // Lists direct children only. A query that fails gives an empty list, the same as a window
    // without children.
    std::vector<Window> hostChildren()
    {
        XSync(display, False);
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        std::vector<Window> list;
        if (XQueryTree(display, host, &root, &parent, &children, &count) != 0)
            list.assign(children, children + count);
        // Xlib allocates the array and leaves the pointer null when there are no children. The ids
        // are already copied into the list.
        if (children != nullptr)
            XFree(children);
        return list;
    }

    // Reads through the host's window, whose image includes its visible child windows. Coordinates
    // are therefore the host's, and one call can look inside the editor or beside it.
    std::uint32_t pixel(int x, int y)
    {
        XSync(display, False);
        XImage* image = XGetImage(display, host, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0xFFFFFFFF;
        const auto value = static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
        XDestroyImage(image);
        return value;
    }

    // A function and not a member, since host and instance get their values only in SetUp.
    EditorFeatures everything() { return EditorFeatures{host, instance->handle(), true}; }

    // The order of these members matters: binary is built from world, so world has to come first,
    // and it is then destroyed after both binary and instance.
    Lv2World world;
    Lv2EditorBinary binary{world};
    lx4test::XvfbServer xvfb;
    Display* display = nullptr;
    Window host = 0;
    std::unique_ptr<Lv2Instance> instance;
};

TEST_F(Lv2EditorInHost, EmbedsInTheHostsWindowTellsItsSizeAndDrawsFromIdleCalls)
{
    ASSERT_NE(binary.idleInterface(), nullptr);
    // The second round opens an editor on the same plug-in instance, so anything the first cleanup
    // left behind would show.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first editor" : "opened again");
        auto editor = std::make_unique<Lv2Editor>(binary, everything());
        ASSERT_NE(editor->handle(), nullptr);
        const std::vector<Window> children = hostChildren();
        ASSERT_EQ(children.size(), 1u);
        EXPECT_EQ(editor->widget(), children[0]) << "the widget is the editor's window in the host's";
        XWindowAttributes attributes{};
        ASSERT_NE(XGetWindowAttributes(display, children[0], &attributes), 0);
        EXPECT_EQ(attributes.width, 500);
        EXPECT_EQ(attributes.height, 152);
        // Exactly one report is expected; telling the same size twice would fail as well.
        EXPECT_EQ(editor->sizesTold(), (std::vector<std::pair<int, int>>{{500, 152}}));

        // Drawn once the host's idle calls run it: the background at a
        // corner, inside the editor and nowhere past it.
        bool drawn = false;
        // At most 300 ticks with 10 ms of sleep each, about 3 s, and the loop ends at the first
        // tick that finds the pixel drawn.
        for (int tick = 0; tick < 300 && !drawn; ++tick) {
            EXPECT_EQ(editor->idle(), 0);
            // The editor covers x 0 to 499 and y 0 to 151, so (497, 149) is two pixels in from its
            // far corner. A picture drawn too small would not reach it.
            drawn = pixel(497, 149) == kBackground;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(drawn) << "the editor's far corner is not drawn";
        EXPECT_NE(pixel(520, 160), kBackground) << "drawn outside the editor's window";

        // The host's window stays open here, so an empty child list can only come from the
        // editor's own cleanup.
        editor.reset();
        EXPECT_TRUE(hostChildren().empty()) << "cleanup left the editor's window";
    }
}

TEST_F(Lv2EditorInHost, AHostWithoutAResizeFeatureStillGetsTheEditor)
{
    Lv2Editor editor(binary, EditorFeatures{host, instance->handle(), false});
    ASSERT_NE(editor.handle(), nullptr);
    EXPECT_TRUE(editor.sizesTold().empty());
    EXPECT_EQ(editor.idle(), 0);
}

// The shared scale rule: the host's window gets the editor in device
// pixels, and the size told is the window's.
TEST_F(Lv2EditorInHost, TakesTheScaleFactorOfTheEnvironment)
{
    // Factor 2 doubles both sides, 500 x 152 to 1000 x 304. Factor 0.5 leaves the size as it is:
    // the editor does not shrink below 500 x 152.
    struct Case {
        const char* factor;
        int width, height;
    } cases[] = {{"2", 1000, 304}, {"0.5", 500, 152}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        ::setenv("DPF_SCALE_FACTOR", c.factor, 1);
        // The variable is set only while the editor is built. It is removed before any ASSERT can
        // leave the test, so it cannot reach the next case.
        auto editor = std::make_unique<Lv2Editor>(binary, everything());
        ::unsetenv("DPF_SCALE_FACTOR");
        ASSERT_NE(editor->handle(), nullptr);
        const std::vector<Window> children = hostChildren();
        ASSERT_EQ(children.size(), 1u);
        XWindowAttributes attributes{};
        ASSERT_NE(XGetWindowAttributes(display, children[0], &attributes), 0);
        EXPECT_EQ(attributes.width, c.width);
        EXPECT_EQ(attributes.height, c.height);
        EXPECT_EQ(editor->sizesTold(), (std::vector<std::pair<int, int>>{{c.width, c.height}}));
    }
}

TEST_F(Lv2EditorInHost, IsRefusedWithOneLineWhereTheHostLacksWhatItNeeds)
{
    // Readable memory that is not null, so the refusal has to come from what the handle points at.
    std::uint32_t notAnInstance[16] = {};
    // Each case changes one thing from what everything() and the plug-in's own URI give, so the
    // expected line has a single cause.
    struct Case {
        const char* name;
        EditorFeatures features;
        const char* pluginUri;
        const char* line;
    } cases[] = {
        {"no parent window", EditorFeatures{0, instance->handle(), true}, lx4test::kLv2PluginUri,
         "[dpf] editor instantiate: the host gives no parent window"},
        {"no instance access", EditorFeatures{host, nullptr, true}, lx4test::kLv2PluginUri,
         "[dpf] editor instantiate: the host gives no instance access"},
        {"another plug-in's URI", everything(), "urn:lx4test:another-plugin",
         "[dpf] editor instantiate: the editor is for urn:quilbex:lx4-input, not for urn:lx4test:another-plugin"},
        {"another plug-in's handle", EditorFeatures{host, notAnInstance, true}, lx4test::kLv2PluginUri,
         "[dpf] editor instantiate: the handle is not an instance of this plug-in"},
        {"a parent that does not exist", EditorFeatures{0x7ffffff0, instance->handle(), true}, lx4test::kLv2PluginUri,
         "[dpf] editor instantiate: no editor window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        Lv2Editor editor(binary, c.features, c.pluginUri);
        const std::string diagnostics = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(editor.handle(), nullptr);
        EXPECT_NE(diagnostics.find(c.line), std::string::npos) << diagnostics;
        // A refusal must not leave a half-made window in the host.
        EXPECT_TRUE(hostChildren().empty());
    }
    ::testing::internal::CaptureStderr();
    // Both calls go straight to the binary's functions with no editor open, and both lines are
    // looked for in the one capture.
    EXPECT_NE(binary.idleInterface()->idle(nullptr), 0) << "a host idling a null editor is told to stop";
    binary.descriptor()->cleanup(nullptr);
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(diagnostics.find("[dpf] editor idle: null editor handle"), std::string::npos);
    EXPECT_NE(diagnostics.find("[dpf] editor cleanup: null editor handle"), std::string::npos);
}

} // namespace
