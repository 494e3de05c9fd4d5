// The editor's drawing, checked on the pixels of offscreen renders.
#include "UiTestSupport.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace lx4test {
namespace {

// Checks what the editor paints by rendering it to images, then asking for the colour at a point
// or for the extent of the pixels that satisfy a predicate. Many tests go through renderWith(),
// which writes a view straight into the editor's snapshot, so neither an engine nor a poll takes
// part. Tests that need another window size or an editor before its first poll set up their own
// rig. Coordinates are image pixels counted from the top left, and the fixed elements occupy an
// area of 500 by 152.
Pixels render(EditorRig& rig)
{
    return Pixels(rig.ui->renderToImage());
}

// Each call builds a new rig, so no drawing state passes from one render to the next.
Pixels renderWith(const View& snapshot, double scaleFactor = 1.0)
{
    // Without an instance, only the assignment below fills the snapshot.
    EditorRig rig(false, scaleFactor);
    EditorTestAccess::snapshot(rig.editor()) = snapshot;
    return render(rig);
}

// The second of two sources is selected and a status is set, so title, status line and a numbered
// bar label all appear.
const View kTypical = makeView({{"hw:2,0", "Tarnik Tendra LX-4 (hw:2,0)"}, {"hw:3,0", "Tarnik Tendra LX-4 (hw:3,0)"}},
                               "hw:3,0", "Capturing");

bool notBackground(const Color& color) { return !sameRgb(color, kBackground); }
bool notBar(const Color& color) { return !sameRgb(color, kBar); }
// Accepts the full strokes of white text and leaves out the darker blended pixels along the edges
// of letters.
bool isWhite(const Color& color) { return color.red >= 250 && color.green >= 250 && color.blue >= 250; }

struct Spot {
    int x, y;
    Color expected;
};

// Shown in test listings instead of the cases' raw bytes; the structs with a
// name print it.
void PrintTo(const Spot& spot, std::ostream* out) { *out << '(' << spot.x << ", " << spot.y << ')'; }

class EditorDrawingSpots : public ::testing::TestWithParam<Spot> {};

TEST_P(EditorDrawingSpots, HasItsColour)
{
    const Spot& spot = GetParam();
    const Pixels pixels = renderWith(kTypical);
    // The size is asserted first, because the spots below mean nothing on an image of another
    // size.
    ASSERT_EQ(pixels.width(), 500);
    ASSERT_EQ(pixels.height(), 152);
    EXPECT_EQ(pixels.at(spot.x, spot.y), spot.expected) << "at (" << spot.x << ", " << spot.y << ")";
}

INSTANTIATE_TEST_SUITE_P(
    Corners, EditorDrawingSpots,
    ::testing::Values(Spot{0, 0, kBackground}, Spot{499, 0, kBackground}, Spot{0, 151, kBackground},
                      Spot{499, 151, kBackground}));

// The bar spans x 16 to 484 and y 78 to 130; its corners are rounded with
// radius 6, so the corner pixels themselves stay background.
INSTANTIATE_TEST_SUITE_P(
    Bar, EditorDrawingSpots,
    ::testing::Values(Spot{400, 90, kBar}, Spot{470, 125, kBar}, Spot{240, 126, kBar}, Spot{16, 104, kBar},
                      Spot{483, 104, kBar}, Spot{300, 78, kBar}, Spot{300, 129, kBar}, Spot{22, 78, kBar},
                      Spot{15, 104, kBackground}, Spot{484, 104, kBackground}, Spot{300, 77, kBackground},
                      Spot{300, 130, kBackground}, Spot{16, 78, kBackground}, Spot{483, 78, kBackground},
                      Spot{16, 129, kBackground}, Spot{483, 129, kBackground}));

// Points between the bar and the window's edges, and points right of the title and the status
// line. At (450, 62) the row is the status line's baseline, but its text ends before x 370.
INSTANTIATE_TEST_SUITE_P(
    Margins, EditorDrawingSpots,
    ::testing::Values(Spot{8, 104, kBackground}, Spot{492, 104, kBackground}, Spot{250, 140, kBackground},
                      Spot{450, 20, kBackground}, Spot{450, 62, kBackground}));

TEST(EditorDrawing, BarCornersAreSmoothArcs)
{
    const Pixels pixels = renderWith(kTypical);
    // Pixels the arc passes through are blends of bar and background.
    for (const auto& p : {std::make_pair(17, 79), std::make_pair(482, 79), std::make_pair(17, 128),
                          std::make_pair(482, 128)}) {
        const Color c = pixels.at(p.first, p.second);
        // The arc at the top left is centred on (22, 84). Pixel (17, 79) reaches from 7.07 to 5.66
        // away from that centre, so the radius of 6 runs through it and it is covered only in
        // part.
        EXPECT_TRUE(strictlyBetween(c.red, kBackground.red, kBar.red) &&
                    strictlyBetween(c.green, kBackground.green, kBar.green) &&
                    strictlyBetween(c.blue, kBackground.blue, kBar.blue))
            << "at (" << p.first << ", " << p.second << "): " << c;
    }
}

TEST(EditorDrawing, TitleIsLightTextOnTheBaselineAt32FromX18)
{
    const Pixels pixels = renderWith(kTypical);
    // Rows 0 to 44 hold the title alone; the ink of the status line starts at row 49 or below.
    const Pixels::Box title = pixels.find(0, 0, 500, 45, isLight);
    EXPECT_GT(title.count, 150);
    EXPECT_GE(title.minX, 18);
    EXPECT_LE(title.minX, 19);
    // Size 22: the capitals stand 16 high on the baseline; "Input" ends near x 291.
    EXPECT_EQ(title.minY, 16);
    EXPECT_GE(title.maxX, 285);
    EXPECT_LE(title.maxX, 292);
    // Narrowed to the first letter, so that descenders further on cannot lower the box. Rows 16 to
    // 31 are the 16 rows that stand on the baseline at 32.
    const Pixels::Box letterT = pixels.find(18, 0, 32, 45, isLight);
    EXPECT_EQ(letterT.minY, 16);
    EXPECT_EQ(letterT.maxY, 31);
    const Color light = pixels.at(24, 24); // inside the T's stem
    EXPECT_EQ(light, kTitle);
}

struct StatusCase {
    const char* name;
    std::string status;
    bool drawn;
};

void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.name; }

class EditorStatusLine : public ::testing::TestWithParam<StatusCase> {};

TEST_P(EditorStatusLine, IsDrawnAt18_62OnlyWhenNotEmpty)
{
    // A copy of the shared view, so that the cases differ in nothing but the status.
    View snapshot = kTypical;
    snapshot.status = GetParam().status;
    const Pixels pixels = renderWith(snapshot);
    // Between the title's descenders and the bar.
    const Pixels::Box status = pixels.find(0, 40, 500, 78, notBackground);
    // A box without pixels has no extent worth checking, so this case ends with the count.
    if (!GetParam().drawn) {
        EXPECT_EQ(status.count, 0);
        return;
    }
    EXPECT_GT(status.count, 40);
    EXPECT_GE(status.minX, 18);
    EXPECT_LE(status.minX, 20);
    EXPECT_GE(status.minY, 49); // capitals 11.7 high at size 16
    EXPECT_LE(status.minY, 51);
    // Descenders may hang below the baseline at 62, but have to stay clear of the bar at 78.
    EXPECT_LE(status.maxY, 66);
    EXPECT_GT(pixels.find(0, 40, 500, 78, isLight).count, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditorStatusLine,
    ::testing::Values(StatusCase{"Empty", "", false}, StatusCase{"Waiting", "Waiting for LX-4", true},
                      StatusCase{"Longest", "Cannot open LX-4. Check input permission.", true}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

TEST(EditorStatusLine, LongestStatusEndsBeforeX370)
{
    View snapshot = kTypical;
    snapshot.status = "Cannot open LX-4. Check input permission.";
    const Pixels pixels = renderWith(snapshot);
    const Pixels::Box status = pixels.find(0, 40, 500, 78, notBackground);
    EXPECT_GT(status.maxX, 350); // about 350 wide from x 18
    // From x 18, a width of about 350 ends near 368, just inside this limit.
    EXPECT_LT(status.maxX, 370);
}

TEST(EditorBarLabelDrawing, WhiteTextAt26_110)
{
    const Pixels pixels = renderWith(makeView({}, "", ""));
    // "Select LX-4" has no descenders: its ink ends on the baseline (round
    // letters overshoot it by a fraction of a pixel).
    const Pixels::Box label = pixels.find(22, 82, 480, 127, notBar);
    // The searched area lies within the bar and away from its rounded corners, so whatever is not
    // bar colour there is ink of the label.
    EXPECT_GE(label.minX, 26);
    EXPECT_LE(label.minX, 28);
    EXPECT_GE(label.minY, 97);
    EXPECT_LE(label.minY, 99);
    EXPECT_GE(label.maxY, 109);
    EXPECT_LE(label.maxY, 110);
    EXPECT_GT(pixels.find(22, 82, 480, 127, isWhite).count, 20);
}

// The label drawn is exactly the bar with the computed text at (26, 110),
// size 16 and white, whether or not a status line came before it.
struct DrawnLabelCase {
    const char* name;
    View snapshot;
    // Written out by hand, not taken from the editor's own label code.
    const char* text;
};

void PrintTo(const DrawnLabelCase& c, std::ostream* out) { *out << c.name; }

class EditorBarLabelDrawing : public ::testing::TestWithParam<DrawnLabelCase> {};

// Paints the bar and label a second time with plain drawing calls and demands that both images
// agree pixel for pixel.
TEST_P(EditorBarLabelDrawing, MatchesTheBarDrawnByHand)
{
    const Pixels editor = renderWith(GetParam().snapshot);

    cairo_surface_t* const image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 500, 152);
    cairo_t* const cr = cairo_create(image);
    {
        // The inner block ends the drawing context's life before the Cairo context under it is
        // destroyed.
        DISTRHO::NanoVG vg;
        ASSERT_TRUE(vg.loadSharedResources());
        vg.beginFrame(cr, 500, 152);
        vg.beginPath();
        // Background and bar come first because the smooth edges of the letters blend with what
        // lies beneath them.
        vg.rect(0, 0, 500, 152);
        vg.fillColor(kBackground);
        vg.fill();
        vg.beginPath();
        vg.roundedRect(16, 78, 468, 52, 6);
        vg.fillColor(kBar);
        vg.fill();
        vg.fillColor(kLabel);
        vg.fontSize(16);
        vg.text(26, 110, GetParam().text);
        vg.endFrame();
    }
    cairo_destroy(cr);
    // The surface passes to Pixels, which is why only the Cairo context is destroyed here.
    const Pixels expected(image);

    // Starts at row 70, below the status line's ink and above the bar, because the image drawn by
    // hand has no status line.
    EXPECT_EQ(editor.countDifferences(expected, 0, 70, 500, 152), 0);
}

// The last two cases share one label and differ in the status. A font size or colour left over
// from the status line would make only one of them fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditorBarLabelDrawing,
    ::testing::Values(
        DrawnLabelCase{"NothingSelected", makeView({}, ""), "Select LX-4"},
        DrawnLabelCase{"SecondOfThree",
                       makeView({{"a", "LX-4 A"}, {"b", "LX-4 B"}, {"c", "LX-4 C"}}, "b", "Capturing"),
                       "2 / 3   LX-4 B"},
        DrawnLabelCase{"SecondOfThreeWithoutStatus",
                       makeView({{"a", "LX-4 A"}, {"b", "LX-4 B"}, {"c", "LX-4 C"}}, "b", ""), "2 / 3   LX-4 B"}),
    [](const ::testing::TestParamInfo<DrawnLabelCase>& info) { return info.param.name; });

TEST(EditorBarLabelDrawing, LongLabelRunsOnOverTheBackgroundToTheWindowEdge)
{
    const std::string name = "Tarnik Tendra LX-4 with a very long device name that runs on and on and on";
    const Pixels pixels = renderWith(makeView({{"x", name}}, "x"));
    // White text right of the bar, over the background, up to the edge.
    const Pixels::Box beyond = pixels.find(485, 95, 500, 115, isWhite);
    EXPECT_GT(beyond.count, 0);
    // A row above the text but within the bar's height: the text runs on past x 484, the bar does
    // not.
    EXPECT_EQ(pixels.at(490, 85), kBackground);
}

TEST(EditorDrawing, LargerWidgetIsBackgroundAroundTheFixedElements)
{
    EditorRig rig(false);
    EditorTestAccess::snapshot(rig.editor()) = kTypical;
    rig.ui->setWindowSize(800, 300);
    EXPECT_EQ(rig.editor().getWidth(), 800u);
    EXPECT_EQ(rig.editor().getHeight(), 300u);
    const Pixels pixels = render(rig);
    ASSERT_EQ(pixels.width(), 800);
    ASSERT_EQ(pixels.height(), 300);

    int outside = 0, wrong = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 800; ++x)
            if (x >= 500 || y >= 152) {
                ++outside;
                if (pixels.at(x, y) != kBackground)
                    ++wrong;
            }
    // 240000 less 76000 is 164000 pixels, which shows that the loop visited the whole area outside
    // the fixed elements.
    EXPECT_EQ(outside, 800 * 300 - 500 * 152);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(pixels.at(400, 90), kBar);
    EXPECT_EQ(pixels.at(484, 104), kBackground);
    EXPECT_EQ(pixels.at(24, 24), kTitle);
}

TEST(EditorDrawing, ScaleFactorTwoDoublesTheWidgetButNotTheDrawing)
{
    const Pixels pixels = renderWith(kTypical, 2.0);
    ASSERT_EQ(pixels.width(), 1000);
    ASSERT_EQ(pixels.height(), 304);
    EXPECT_EQ(pixels.at(999, 303), kBackground);
    EXPECT_EQ(pixels.at(400, 90), kBar);
    EXPECT_EQ(pixels.at(600, 100), kBackground);
    // A bar drawn at twice its size would span x 32 to 968 and y 156 to 260 and would cover this
    // point.
    EXPECT_EQ(pixels.at(400, 200), kBackground);
    // The right half and then the lower half must be bare, which leaves the drawing in the top
    // left quarter.
    EXPECT_EQ(pixels.find(500, 0, 1000, 304, notBackground).count, 0);
    EXPECT_EQ(pixels.find(0, 152, 1000, 304, notBackground).count, 0);
}

TEST(EditorDrawing, BeforeTheFirstPollShowsTitleBarAndSelectPrompt)
{
    EditorRig rig;
    rig.setEngineView(kTypical); // not polled yet
    const Pixels pixels = render(rig);
    EXPECT_EQ(pixels.find(0, 40, 500, 78, notBackground).count, 0);
    EXPECT_EQ(pixels.at(24, 24), kTitle);

    // An editor that has not polled must look the same as one whose view lists no sources,
    // although the engine already has some.
    const Pixels prompt = renderWith(makeView({}, ""));
    EXPECT_EQ(pixels.countDifferences(prompt, 0, 0, 500, 152), 0);
}

} // namespace
} // namespace lx4test
