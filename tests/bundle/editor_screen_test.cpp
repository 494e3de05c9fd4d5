// The bundle's editor in a host's window on a real screen, on every
// platform: its window's size at each scale factor, what it draws, the
// host's resizing, and a press on the device bar choosing the next LX-4 of a
// real audio server, which the host's next chunk holds.
#include "EditorScreenFixture.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace vst3;
using namespace std::chrono_literals;
using lx4test::countPixels;
using lx4test::EditorOnScreen;
using lx4test::MouseButton;
using lx4test::Picture;
using lx4test::WindowSize;

struct ScaleCase {
    const char* factor; // DPF_SCALE_FACTOR; unset: the screen's own, 1 on these test screens
    int width, height;  // the editor's window on the screen
};

std::string scaleName(const ScaleCase& c)
{
    return c.factor[0] == '\0' ? "Unset" : c.factor[0] == '0' ? "Half" : c.factor[0] == '2' ? "Two" : "One";
}

// Shown in test listings instead of the case's raw bytes.
void PrintTo(const ScaleCase& c, std::ostream* out) { *out << scaleName(c); }

class EditorOnScreenScale : public EditorOnScreen, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(EditorOnScreenScale, WindowIsScaledAndTheHostSeesTheUnscaledSize)
{
    const ScaleCase& c = GetParam();
    lx4test::HostScreen::setVariable("DPF_SCALE_FACTOR", c.factor);
    ViewRect before{-1, -1, -1, -1};
    ASSERT_EQ(view->getSize(&before), kResultOk); // asked before attach, and no size set by the host
    ASSERT_EQ(attach(), kResultOk);

    const WindowSize window = screen->editorWindowSize();
    EXPECT_EQ(window.width, c.width);
    EXPECT_EQ(window.height, c.height);
    ViewRect after{};
    ASSERT_EQ(view->getSize(&after), kResultOk);
    EXPECT_EQ(after.right - after.left, 500);
    EXPECT_EQ(after.bottom - after.top, 152);
    ASSERT_EQ(frame.resizeRequests.size(), 1u) << "the view did not ask the frame for the size it was asked";
    EXPECT_EQ(frame.resizeRequests[0].right - frame.resizeRequests[0].left, 500);
    EXPECT_EQ(frame.resizeRequests[0].bottom - frame.resizeRequests[0].top, 152);
    EXPECT_EQ(view->attached(screen->parent(), lx4test::editorPlatformType()), kResultFalse) << "attached twice";

    // The background covers the whole window, whatever its size.
    Picture picture;
    EXPECT_TRUE(runUntil(
        [&] {
            picture = screen->picture(c.width, c.height);
            return picture.width == c.width && picture.height == c.height
                && picture.at(c.width - 3, c.height - 3) == kBackground;
        },
        5s))
        << "the window's far corner is not drawn";

    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(screen->editorWindowSize().width, 0) << "removed left the editor window";
}

INSTANTIATE_TEST_SUITE_P(Factors, EditorOnScreenScale,
                         ::testing::Values(ScaleCase{"", 500, 152}, ScaleCase{"1", 500, 152}, ScaleCase{"2", 1000, 304},
                                           ScaleCase{"0.5", 500, 152}),
                         [](const ::testing::TestParamInfo<ScaleCase>& info) { return scaleName(info.param); });

// Fill colours exact; the title's glyphs near-white with the grey steps of
// anti-aliasing at their edges, only where the title stands; the status
// line and the bar's label written.
TEST_F(EditorOnScreen, DrawsTheEditorAndDrawsItAgainWhenAttachedAgain)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first attach" : "attached again");
        ASSERT_EQ(attach(), kResultOk);
        const Picture picture = waitForStatus();
        ASSERT_EQ(picture.width, 500);
        ASSERT_EQ(picture.height, 152);
        if (const char* path = std::getenv("LX4_EDITOR_PICTURE"); path != nullptr)
            lx4host::writePng(picture, path);

        EXPECT_EQ(picture.at(3, 3), kBackground);
        EXPECT_EQ(picture.at(250, 81), kBar);
        EXPECT_EQ(picture.at(480, 100), kBar);
        EXPECT_EQ(picture.at(250, 140), kBackground);

        const auto between = [](std::uint32_t p) {
            const std::uint32_t red = p >> 16 & 0xFF;
            return p != kBackground && red > 0x30 && red < 0xC0;
        };
        EXPECT_GT(countPixels(picture, 18, 12, 290, 38, isWhite), 300);
        EXPECT_GT(countPixels(picture, 18, 12, 290, 38, between), 100) << "the title is not anti-aliased";
        EXPECT_EQ(countPixels(picture, 300, 12, 500, 38, isWhite), 0) << "the title runs past its place";
        EXPECT_GT(countPixels(picture, 18, 46, 400, 68, isWhite), 50) << "no status line";
        EXPECT_GT(countPixels(picture, 26, 94, 400, 116, isWhite), 50) << "no label on the bar";

        EXPECT_EQ(view->removed(), kResultOk);
    }
}

TEST_F(EditorOnScreen, TheHostsSizeResizesTheWindowAndTheNewPartIsDrawn)
{
    ASSERT_EQ(attach(), kResultOk);
    ViewRect wanted{0, 0, 640, 200};
    EXPECT_EQ(view->checkSizeConstraint(&wanted), kResultTrue);
    EXPECT_EQ(wanted.right, 640);
    EXPECT_EQ(view->onSize(&wanted), kResultOk);

    Picture picture;
    EXPECT_TRUE(runUntil(
        [&] {
            picture = screen->picture(640, 200);
            return picture.width == 640 && picture.height == 200 && picture.at(630, 190) == kBackground;
        },
        5s))
        << "the newly uncovered part is not drawn";
    const WindowSize window = screen->editorWindowSize();
    EXPECT_EQ(window.width, 640);
    EXPECT_EQ(window.height, 200);
    ViewRect after{};
    ASSERT_EQ(view->getSize(&after), kResultOk);
    EXPECT_EQ(after.right, 640);
    EXPECT_EQ(after.bottom, 200);
    ViewRect empty{0, 0, 0, 200};
    EXPECT_EQ(view->onSize(&empty), kInvalidArgument);
}

// Two virtual LX-4s and none chosen: the plug-in is active, so its device
// manager lists them and the editor shows "Select LX-4". A primary press on
// the bar chooses one ("1 / 2 ..."), the next press the other; presses
// elsewhere, or with another button, change nothing.
TEST_F(EditorOnScreen, APressOnTheBarChoosesTheNextDeviceAndTheChunkHoldsIt)
{
    const lx4test::TwoVirtualLx4s devices;
    ASSERT_TRUE(devices.error().empty()) << devices.error();
    ASSERT_EQ(plugin->setupProcessing(48000.0, 256), kResultOk);
    ASSERT_EQ(plugin->setActive(true), kResultOk);

    const auto selection = [&] {
        auto stream = lx4host::MemoryStream::create();
        plugin->component()->getState(stream.get());
        const auto& chunk = stream->bytes();
        return chunk.size() >= 48 ? std::string(chunk.begin() + 27, chunk.end() - 21) : std::string();
    };
    // The label's glyphs: near-white pixels on the bar, right of its start.
    const auto label = [](const Picture& picture) { return countPixels(picture, 26, 94, 480, 116, isWhite); };
    // The device bar's band, which shows the selection and nothing else.
    const auto bar = [](const Picture& picture) {
        return std::vector<std::uint32_t>(picture.pixels.begin() + 78 * picture.width,
                                          picture.pixels.begin() + 131 * picture.width);
    };
    // What a press leaves once the editor has polled the plug-in again.
    const auto press = [&](MouseButton button, int x, int y) {
        screen->press(button, x, y);
        screen->run(frame, 700ms);
        return editorPicture();
    };

    ASSERT_EQ(attach(), kResultOk);
    const Picture initial = waitForStatus();
    ASSERT_EQ(initial.width, 500);
    ASSERT_EQ(initial.height, 152);
    const int unselected = label(initial);
    ASSERT_GT(unselected, 0);

    // The editor learns of the devices at a poll; a press before that finds
    // none and does nothing, so press until the selection moves.
    Picture first;
    ASSERT_TRUE(runUntil(
        [&] {
            first = press(MouseButton::Primary, 250, 100);
            return !selection().empty();
        },
        15s))
        << "no press on the bar chose a device";
    if (const char* path = std::getenv("LX4_EDITOR_PRESSED_PICTURE"); path != nullptr)
        lx4host::writePng(first, path);
    const std::string chosen = selection();
    EXPECT_TRUE(devices.names(chosen)) << "chose \"" << chosen << "\"";
    EXPECT_GT(label(first), unselected + 100) << "the label does not show the chosen device";
    EXPECT_EQ(first.at(250, 81), kBar);

    const struct {
        const char* what;
        MouseButton button;
        int x, y;
    } ignored[] = {
        {"primary press on the title", MouseButton::Primary, 250, 30},
        {"primary press below the bar", MouseButton::Primary, 250, 140},
        {"secondary press on the bar", MouseButton::Secondary, 250, 100},
        {"middle press on the bar", MouseButton::Middle, 250, 100},
    };
    for (const auto& c : ignored) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(bar(press(c.button, c.x, c.y)) == bar(first)) << "the bar changed";
        EXPECT_EQ(selection(), chosen);
    }

    // "2 / 2 ...": the other device.
    const Picture second = press(MouseButton::Primary, 250, 100);
    const std::string next = selection();
    EXPECT_TRUE(devices.names(next)) << "chose \"" << next << "\"";
    EXPECT_NE(next, chosen) << "the second press did not move on to the next device";
    EXPECT_GT(label(second), unselected + 100);
    EXPECT_TRUE(bar(second) != bar(first)) << "the bar shows the same device";
}

} // namespace
