// The UI toolkit on its own: the drawing context, its fonts and frames, and
// how UIExporter creates, sizes, scales and drives a UI.
#include "Resources.hpp"
#include "UiTestSupport.hpp"
#include "X11Window.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>

namespace lx4test {
namespace {

using DISTRHO::NanoVG;
using DISTRHO::UI;

// Name the toolkit registers its shared font under; findFont() must be asked with exactly this
// text. Registering another font under it first makes the name taken.
constexpr const char kSharedFont[] = "__dpf_dejavusans_ttf__";
// The width bounds in Text.SizeIsTheEmSize were set for this exact text, so changing it means
// setting them anew.
constexpr const char kLongestStatus[] = "Cannot open LX-4. Check input permission.";

// A file that cannot be opened gives an empty vector rather than an error, so callers assert that
// the result is not empty before they use it.
std::vector<unsigned char> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string fontPath(const char* file)
{
    // Swaps the file name after the last slash: "/fonts/DejaVuSans.ttf" with "DejaVuSans-Bold.ttf"
    // gives "/fonts/DejaVuSans-Bold.ttf". Without a slash, rfind() returns npos, npos + 1 wraps to
    // 0, and the bare file name remains.
    std::string path = LX4_DEJAVU_SANS_TTF;
    return path.substr(0, path.rfind('/') + 1) + file;
}

// An ARGB32 image with a Cairo context on it, cleared to transparent.
class Canvas {
public:
    Canvas(int width, int height)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)), cr_(cairo_create(surface_)) {}
    ~Canvas()
    {
        // Cairo counts references: this drops the context's hold on the surface, the next call the
        // canvas's own. A Pixels taken earlier holds a further reference and stays readable after
        // the canvas is gone.
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_t* cr() const { return cr_; }
    // Pixels releases the surface it is given, so it gets a reference of its own. It looks at the
    // same memory instead of a copy: drawing done later on the canvas shows through it.
    Pixels pixels() const { return Pixels(cairo_surface_reference(surface_)); }

    std::vector<unsigned char> bytes() const
    {
        // Cairo requires a flush before the pixel memory is read directly. The copy covers whole
        // rows (stride times height), so two results can be compared only for canvases of the same
        // size.
        cairo_surface_flush(surface_);
        const unsigned char* data = cairo_image_surface_get_data(surface_);
        return std::vector<unsigned char>(
            data, data + cairo_image_surface_get_stride(surface_) * cairo_image_surface_get_height(surface_));
    }

    bool blank() const
    {
        // Pixels are premultiplied, so an untouched or fully transparent pixel is four zero bytes,
        // while even a faint mark leaves a nonzero alpha byte.
        for (unsigned char byte : bytes())
            if (byte != 0)
                return false;
        return true;
    }

private:
    // Declared before cr_ because members are initialised in declaration order and the context is
    // created from this surface.
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

// A canvas starts transparent, so every pixel with some alpha was drawn on, including the partly
// covered ones at the edge of a glyph.
bool inked(const Color& color) { return color.alpha != 0; }

// --- Fonts -----------------------------------------------------------------------

TEST(SharedFont, EmbeddedBytesAreDejaVuSansFromFontsDejavuCore)
{
    const std::vector<unsigned char> file = readFile(LX4_DEJAVU_SANS_TTF);
    ASSERT_FALSE(file.empty()) << LX4_DEJAVU_SANS_TTF;
    // Fatal on a mismatch, because the memcmp below reads file.size() bytes from the embedded
    // array and would run past its end if that were shorter.
    ASSERT_EQ(DISTRHO::Resources::dejavusans_ttf_size, file.size());
    EXPECT_EQ(std::memcmp(DISTRHO::Resources::dejavusans_ttf, file.data(), file.size()), 0);
}

TEST(SharedFont, IsRegisteredOnceAsTheDefaultFont)
{
    NanoVG vg;
    // -1 means that no font has this name; a new context has none until the resources are loaded.
    // Indices then count up from 0.
    EXPECT_EQ(vg.findFont(kSharedFont), -1);
    EXPECT_TRUE(vg.loadSharedResources());
    EXPECT_EQ(vg.findFont(kSharedFont), 0);
    // Loading again reports success but must not add a second copy, which would move the index of
    // every font created later.
    EXPECT_TRUE(vg.loadSharedResources());
    EXPECT_EQ(vg.findFont(kSharedFont), 0);
    // Only one font so far: the next one gets index 1.
    EXPECT_EQ(vg.createFontFromMemory("next", DISTRHO::Resources::dejavusans_ttf, DISTRHO::Resources::dejavusans_ttf_size),
              1);
}

TEST(SharedFont, KeepsAFontAlreadyRegisteredUnderItsName)
{
    // Declared first: the font's data outlives the context.
    const std::vector<unsigned char> bold = readFile(fontPath("DejaVuSans-Bold.ttf"));
    ASSERT_FALSE(bold.empty());
    NanoVG vg;
    // The bold font takes index 0 under the shared name. loadSharedResources() must then succeed
    // without adding its own font: "next" gets index 1, where a second registration would have
    // pushed it to 2.
    ASSERT_EQ(vg.createFontFromMemory(kSharedFont, bold.data(), bold.size()), 0);
    EXPECT_TRUE(vg.loadSharedResources());
    EXPECT_EQ(vg.createFontFromMemory("next", DISTRHO::Resources::dejavusans_ttf, DISTRHO::Resources::dejavusans_ttf_size),
              1);
}

// One font that createFontFromMemory() must turn down. An empty `bytes` stands for a null data
// pointer.
struct RefusedFont {
    const char* name;
    const char* fontName;
    std::vector<unsigned char> bytes;
};

// Shown in test listings instead of the cases' raw bytes.
void PrintTo(const RefusedFont& c, std::ostream* out) { *out << c.name; }

class FontRegistration : public ::testing::TestWithParam<RefusedFont> {};

TEST_P(FontRegistration, IsRefused)
{
    const RefusedFont& c = GetParam();
    NanoVG vg;
    // Puts the shared font at index 0, which gives the NameTaken case a name to collide with and
    // makes 1 the next free index.
    ASSERT_TRUE(vg.loadSharedResources());
    // data() of an empty vector may or may not be null, so null is chosen explicitly.
    const unsigned char* const data = c.bytes.empty() ? nullptr : c.bytes.data();
    EXPECT_EQ(vg.createFontFromMemory(c.fontName, data, c.bytes.size()), -1);
    // A refused font must not use up an index: a valid font registered right after it still gets
    // 1.
    EXPECT_EQ(vg.createFontFromMemory("after", DISTRHO::Resources::dejavusans_ttf, DISTRHO::Resources::dejavusans_ttf_size),
              1);
}

// The genuine start of the embedded font, cut off after 4096 bytes, so a loader that looks only at
// the header would accept it. The embedded font must be at least that long, or the range would
// leave the array.
const std::vector<unsigned char> kFontBytes(DISTRHO::Resources::dejavusans_ttf,
                                            DISTRHO::Resources::dejavusans_ttf + 4096);

INSTANTIATE_TEST_SUITE_P(
    Cases, FontRegistration,
    ::testing::Values(RefusedFont{"NullName", nullptr, {1, 2, 3}},
                      RefusedFont{"EmptyName", "", {1, 2, 3}},
                      RefusedFont{"NoData", "none", {}},
                      RefusedFont{"NotAFont", "junk", std::vector<unsigned char>(2048, 0x5A)},
                      RefusedFont{"TruncatedFont", "truncated", kFontBytes},
                      RefusedFont{"NameTaken", kSharedFont, {1, 2, 3}}),
    [](const ::testing::TestParamInfo<RefusedFont>& info) { return info.param.name; });

// --- Text ------------------------------------------------------------------------

struct NoText {
    // One text that must draw nothing, with the position its end pointer takes relative to `text`.
    const char* name;
    const char* text;
    int endOffset; // -1: no end pointer
};

void PrintTo(const NoText& c, std::ostream* out) { *out << c.name; }

class TextRefusal : public ::testing::TestWithParam<NoText> {};

TEST_P(TextRefusal, DrawsNothingAndReturnsX)
{
    const NoText& c = GetParam();
    Canvas canvas(200, 60);
    NanoVG vg;
    ASSERT_TRUE(vg.loadSharedResources());
    vg.beginFrame(canvas.cr(), 200, 60);
    // The null text has to come with offset -1, so that no offset is added to a null pointer.
    const char* const end = c.endOffset >= 0 ? c.text + c.endOffset : nullptr;
    // text() returns the x at which the next text would start, so drawing nothing means handing x
    // back unchanged. 12.5 is exact in a float, which allows the comparison without a tolerance.
    EXPECT_EQ(vg.text(12.5f, 40.0f, c.text, end), 12.5f);
    vg.endFrame();
    EXPECT_TRUE(canvas.blank());
}

// The bytes 0xFF and 0xFE occur nowhere in valid UTF-8, so the last text cannot be decoded.
INSTANTIATE_TEST_SUITE_P(Cases, TextRefusal,
                         ::testing::Values(NoText{"Empty", "", -1}, NoText{"Null", nullptr, -1},
                                           NoText{"EndAtStart", "Hello", 0},
                                           NoText{"InvalidUtf8", "\xff\xfe\xfd", -1}),
                         [](const ::testing::TestParamInfo<NoText>& info) { return info.param.name; });

TEST(Text, WithoutAFontDrawsNothing)
{
    Canvas canvas(200, 60);
    // The shared resources are deliberately not loaded, so the context has no font to draw with.
    NanoVG vg;
    vg.beginFrame(canvas.cr(), 200, 60);
    EXPECT_EQ(vg.text(10, 40, "Hello"), 10.0f);
    vg.endFrame();
    EXPECT_TRUE(canvas.blank());
}

TEST(Text, EndPointerLimitsTheText)
{
    // Kept in one variable because the end pointer must point into the same string as the start.
    const char* const hello = "Hello";
    Canvas limited(200, 60), single(200, 60);
    NanoVG a, b;
    ASSERT_TRUE(a.loadSharedResources());
    ASSERT_TRUE(b.loadSharedResources());
    a.beginFrame(limited.cr(), 200, 60);
    // The end is exclusive: hello + 1 leaves just "H", which the second context draws as a whole
    // string for comparison.
    const float endA = a.text(10, 40, hello, hello + 1);
    a.endFrame();
    b.beginFrame(single.cr(), 200, 60);
    const float endB = b.text(10, 40, "H");
    b.endFrame();
    EXPECT_EQ(endA, endB);
    EXPECT_FALSE(limited.blank());
    EXPECT_EQ(limited.bytes(), single.bytes());
}

TEST(Text, SizeIsTheEmSize)
{
    Canvas canvas(500, 152);
    NanoVG vg;
    ASSERT_TRUE(vg.loadSharedResources());
    vg.beginFrame(canvas.cr(), 500, 152);
    // The longest status is about 350 units wide at 16 and ends before 370.
    const float end16 = vg.text(18, 62, kLongestStatus);
    vg.fontSize(32);
    // Only the returned position counts here. A text 350 wide at 16 is 700 wide at 32 and ends at
    // 718, beyond the 500 of the canvas, but clipping the ink does not shorten the advance.
    const float end32 = vg.text(18, 62, kLongestStatus);
    vg.endFrame();
    // Both bounds together keep the width between 340 and 352, as the start at 18 is part of
    // end16. The last check subtracts that start on both sides, since only the width doubles with
    // the font size.
    EXPECT_GT(end16 - 18, 340.0f);
    EXPECT_LT(end16, 370.0f);
    EXPECT_NEAR(end32 - 18, 2 * (end16 - 18), 0.01);
}

TEST(Text, ScaledContextGetsTextRasterisedAtDeviceResolution)
{
    NanoVG vg;
    ASSERT_TRUE(vg.loadSharedResources());
    Canvas scaled(200, 100), direct(200, 100);
    // The scale is set on the Cairo context before the frame begins, and the frame is then given
    // in scaled units: 100 x 50 units cover the 200 x 100 pixels.
    cairo_scale(scaled.cr(), 2.0, 2.0);
    vg.beginFrame(scaled.cr(), 100, 50);
    const float scaledEnd = vg.text(10, 30, "Hill LX-4");
    vg.endFrame();
    vg.beginFrame(direct.cr(), 200, 100);
    // Twice the default size of 16, drawn at twice the position: (10, 30) in the scaled frame
    // falls on pixel position (20, 60) here.
    vg.fontSize(32);
    const float directEnd = vg.text(20, 60, "Hill LX-4");
    vg.endFrame();
    EXPECT_FLOAT_EQ(2 * scaledEnd, directEnd);
    EXPECT_FALSE(direct.blank());
    // Identical bytes show that the glyphs were rasterised at the final size; an enlarged image of
    // the small text would have different edges.
    EXPECT_EQ(scaled.bytes(), direct.bytes());
}

TEST(Text, IsAnchoredAtTheLeftEndOfItsBaseline)
{
    // Letters with flat feet, so that the ink ends exactly on the baseline.
    const char* const word = "Hill";
    NanoVG vg;
    ASSERT_TRUE(vg.loadSharedResources());
    Canvas plain(300, 100), moved(300, 100);
    vg.beginFrame(plain.cr(), 300, 100);
    // Starting at x = 0 makes the returned end position equal to the advance of the word.
    const float advance = vg.text(0, 50, word);
    vg.endFrame();
    vg.beginFrame(moved.cr(), 300, 100);
    const float next = vg.text(150, 50, word);
    vg.endFrame();
    EXPECT_NEAR(next, 150 + advance, 0.01);

    const Pixels::Box ink = moved.pixels().find(0, 0, 300, 100, inked);
    ASSERT_GT(ink.count, 0);
    // The ink may begin a little to the right of the origin, as a glyph has some space on its
    // left; up to 5 pixels are accepted.
    EXPECT_GE(ink.minX, 150);
    EXPECT_LT(ink.minX, 155);
    // Pixel row 49 covers y from 49 to 50, so ink that ends at y = 50 has 49 as its last row.
    EXPECT_EQ(ink.maxY, 49); // on the baseline
}

// --- Frames, paths, state ---------------------------------------------------------

void drawSample(NanoVG& vg)
{
    // Sets neither a colour nor a font size, so the result depends on the state the caller left or
    // the frame began with.
    vg.beginPath();
    vg.rect(5, 5, 30, 20);
    vg.fill();
    vg.text(50, 60, "Ag");
}

TEST(Frame, StartsFromTheDefaultsWhateverTheLastFrameLeft)
{
    // `used` draws two frames and `fresh` just one; a second frame that equals the fresh one
    // carries nothing over from the first.
    NanoVG used, fresh;
    ASSERT_TRUE(used.loadSharedResources());
    ASSERT_TRUE(fresh.loadSharedResources());
    Canvas first(200, 100), second(200, 100), expected(200, 100);

    used.beginFrame(first.cr(), 200, 100);
    used.fillColor(Color(255, 0, 0));
    used.fontSize(40);
    drawSample(used);
    used.endFrame();

    used.beginFrame(second.cr(), 200, 100);
    drawSample(used);
    used.endFrame();

    fresh.beginFrame(expected.cr(), 200, 100);
    drawSample(fresh);
    fresh.endFrame();

    // Makes sure that the red fill and the larger font had a visible effect; without it, the
    // equality below could hold even if the settings were ignored.
    EXPECT_NE(first.bytes(), expected.bytes());
    EXPECT_EQ(second.bytes(), expected.bytes());
    // The default fill is opaque white.
    EXPECT_EQ(second.pixels().at(20, 15), Color(255, 255, 255));
}

TEST(Frame, ClipsToTheFrameSize)
{
    Canvas canvas(100, 100);
    NanoVG vg;
    vg.beginFrame(canvas.cr(), 60, 40);
    vg.beginPath();
    // Covers the whole canvas, which is larger than the 60 x 40 frame, so anything the clip lets
    // through shows up outside the frame.
    vg.rect(0, 0, 100, 100);
    vg.fillColor(Color(1, 2, 3));
    vg.fill();
    vg.endFrame();
    const Pixels pixels = canvas.pixels();
    // (59, 39) is the last pixel inside the frame; column 60 and row 40 are the first ones
    // outside.
    EXPECT_EQ(pixels.at(59, 39), Color(1, 2, 3));
    EXPECT_EQ(pixels.at(60, 39).alpha, 0);
    EXPECT_EQ(pixels.at(59, 40).alpha, 0);
}

TEST(Frame, DrawingOutsideAFrameDoesNothing)
{
    Canvas canvas(100, 60);
    NanoVG vg;
    // With a font loaded, the text below can be turned down only for want of a frame.
    ASSERT_TRUE(vg.loadSharedResources());
    vg.beginPath();
    vg.rect(0, 0, 100, 60);
    vg.roundedRect(0, 0, 100, 60, 4);
    vg.fill();
    EXPECT_EQ(vg.text(7, 30, "Hello"), 7.0f);
    EXPECT_FALSE(vg.isInFrame());
    // Nothing is drawn in this frame, so a blank canvas also shows that the earlier calls were not
    // kept and carried out once a frame began.
    vg.beginFrame(canvas.cr(), 100, 60);
    EXPECT_TRUE(vg.isInFrame());
    vg.endFrame();
    EXPECT_FALSE(vg.isInFrame());
    EXPECT_TRUE(canvas.blank());
}

TEST(Paths, FillKeepsThePathAndBeginPathStartsANewOne)
{
    Canvas canvas(100, 40);
    NanoVG vg;
    vg.beginFrame(canvas.cr(), 100, 40);
    vg.beginPath();
    vg.rect(0, 0, 20, 20);
    vg.fillColor(Color(200, 0, 0));
    vg.fill();
    vg.fillColor(Color(0, 200, 0));
    vg.fill(); // the same rectangle again
    vg.beginPath();
    vg.rect(50, 0, 20, 20);
    vg.fillColor(Color(0, 0, 200));
    vg.fill(); // only the new rectangle
    vg.endFrame();
    const Pixels pixels = canvas.pixels();
    // Green instead of red means that the second fill still had the path; not blue means that
    // beginPath() had dropped this rectangle before the third fill.
    EXPECT_EQ(pixels.at(10, 10), Color(0, 200, 0));
    EXPECT_EQ(pixels.at(60, 10), Color(0, 0, 200));
    EXPECT_EQ(pixels.at(30, 10).alpha, 0);
}

// A square canvas of `size` with one rounded rectangle filled in `color`.
std::unique_ptr<Canvas> filledRoundedRect(int size, float x, float y, float w, float h, float r, const Color& color)
{
    // Canvas cannot be copied, so it is returned through a pointer. The NanoVG context is local:
    // the pixels live in the canvas and outlast it.
    std::unique_ptr<Canvas> canvas(new Canvas(size, size));
    NanoVG vg;
    vg.beginFrame(canvas->cr(), size, size);
    vg.beginPath();
    vg.roundedRect(x, y, w, h, r);
    vg.fillColor(color);
    vg.fill();
    vg.endFrame();
    return canvas;
}

TEST(Paths, RoundedRectWithoutRadiusIsARectangle)
{
    const auto canvas = filledRoundedRect(40, 10, 10, 20, 20, 0, Color(9, 9, 9));
    // The rectangle covers pixels 10 to 29 in each direction, so these are two opposite corners.
    // With any rounding, they would be partly or wholly uncovered.
    EXPECT_EQ(canvas->pixels().at(10, 10), Color(9, 9, 9));
    EXPECT_EQ(canvas->pixels().at(29, 29), Color(9, 9, 9));
}

TEST(Paths, EdgesAreSmoothed)
{
    const auto canvas = filledRoundedRect(60, 5.3f, 5.3f, 40, 40, 12, Color(0, 0, 0));
    // An alpha strictly between 0 and 255 marks a partly covered pixel; a fill without smoothing
    // would leave just those two values.
    const Pixels::Box partial = canvas->pixels().find(0, 0, 60, 60, [](const Color& c) {
        return c.alpha != 0 && c.alpha != 255;
    });
    EXPECT_GT(partial.count, 0) << "no pixel of the curved edges is partly covered";
}

TEST(ColorValues, ComponentsAreClamped)
{
    EXPECT_EQ(Color(-5, 300, 128), Color(0, 255, 128, 255));
    EXPECT_EQ(Color(1, 2, 3, 999).alpha, 255);
    EXPECT_EQ(Color().alpha, 255);
}

// --- UI and UIExporter ------------------------------------------------------------

// A UI that records what reaches it and paints itself one colour.
class ProbeUI : public UI {
public:
    // Constructor arguments for the next ProbeUI. The factory takes no parameters, so makeProbe()
    // hands them over through these statics.
    static unsigned int nextWidth, nextHeight;
    static bool nextAutoScale;
    static UI* create() { return new ProbeUI(nextWidth, nextHeight, nextAutoScale); }

    ProbeUI(unsigned int width, unsigned int height, bool autoScale) : UI(width, height, autoScale) {}

    std::vector<MouseEvent> mice;
    std::vector<ResizeEvent> resizes;
    std::vector<std::pair<std::string, std::string>> states;
    int idles = 0;
    int paints = 0;

    using UI::getSteadyClockNanoseconds;

protected:
    bool onMouse(const MouseEvent& ev) override
    {
        mice.push_back(ev);
        // Reports the event as handled, which mouseEvent() passes back to its caller.
        return true;
    }
    void onResize(const ResizeEvent& ev) override { resizes.push_back(ev); }
    // Builds a std::string from `value`, so it must not be null here; the exporter replaces a null
    // value before it calls this.
    void stateChanged(const char* key, const char* value) override { states.emplace_back(key, value); }
    void uiIdle() override { ++idles; }
    void onNanoDisplay() override
    {
        ++paints;
        beginPath();
        rect(0, 0, getWidth(), getHeight());
        // UISizing looks for this exact colour in the rendered image; change both together.
        fillColor(Color(10, 200, 30));
        fill();
    }
};

unsigned int ProbeUI::nextWidth = 0;
unsigned int ProbeUI::nextHeight = 0;
bool ProbeUI::nextAutoScale = false;

std::unique_ptr<UIExporter> makeProbe(unsigned int width, unsigned int height, bool autoScale, double scale,
                                      UIOptions options = UIOptions{})
{
    // Must be set before the exporter is constructed, as its constructor calls the factory.
    // `scale` replaces any factor in the caller's options, and 0 leaves the exporter to take the
    // desktop's factor.
    ProbeUI::nextWidth = width;
    ProbeUI::nextHeight = height;
    ProbeUI::nextAutoScale = autoScale;
    options.scaleFactor = scale;
    return std::unique_ptr<UIExporter>(new UIExporter(options, ProbeUI::create));
}

ProbeUI& probeOf(UIExporter& exporter)
{
    // Casting to a reference throws std::bad_cast if the exporter holds some other UI, so a wrong
    // use fails at once.
    return dynamic_cast<ProbeUI&>(exporter.getUI());
}

// A requested width or height of 0 asks for the default, 500 or 152, each on its own. The expected
// sizes come in widget units and device pixels, which differ only with automatic scaling.
struct SizeCase {
    const char* name;
    unsigned int width, height;
    bool autoScale;
    double scale;
    unsigned int widgetWidth, widgetHeight; // in widget units
    unsigned int deviceWidth, deviceHeight; // in device pixels
    unsigned int minimumWidth, minimumHeight;
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class UISizing : public ::testing::TestWithParam<SizeCase> {};

TEST_P(UISizing, FollowsTheRequestedSizeAndScaleFactor)
{
    const SizeCase& c = GetParam();
    auto exporter = makeProbe(c.width, c.height, c.autoScale, c.scale);
    const ProbeUI& ui = probeOf(*exporter);
    EXPECT_EQ(ui.getWidth(), c.widgetWidth);
    EXPECT_EQ(ui.getHeight(), c.widgetHeight);
    EXPECT_EQ(exporter->getWidth(), c.deviceWidth);
    EXPECT_EQ(exporter->getHeight(), c.deviceHeight);
    EXPECT_EQ(exporter->getMinimumWidth(), c.minimumWidth);
    EXPECT_EQ(exporter->getMinimumHeight(), c.minimumHeight);
    EXPECT_EQ(exporter->getScaleFactor(), c.scale);
    EXPECT_EQ(ui.getScaleFactor(), c.scale);

    cairo_surface_t* const image = exporter->renderToImage();
    EXPECT_EQ(cairo_image_surface_get_width(image), static_cast<int>(c.deviceWidth));
    EXPECT_EQ(cairo_image_surface_get_height(image), static_cast<int>(c.deviceHeight));
    // Takes over the image and releases it, so the test must not destroy it itself.
    const Pixels pixels(image);
    // The UI fills its own size: with automatic scaling that is the whole image.
    EXPECT_EQ(pixels.find(0, 0, pixels.width(), pixels.height(),
                          [](const Color& color) { return color != Color(10, 200, 30); })
                  .count,
              0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UISizing,
    ::testing::Values(SizeCase{"DefaultSize", 0, 0, false, 1.0, 500, 152, 500, 152, 0, 0},
                      SizeCase{"DefaultWidth", 0, 200, false, 1.0, 500, 200, 500, 200, 0, 0},
                      SizeCase{"DefaultHeight", 320, 0, false, 1.0, 320, 152, 320, 152, 0, 0},
                      SizeCase{"Given", 320, 200, false, 1.0, 320, 200, 320, 200, 0, 0},
                      SizeCase{"ScaledTwice", 500, 152, false, 2.0, 1000, 304, 1000, 304, 0, 0},
                      SizeCase{"ScaledTruncated", 501, 151, false, 1.5, 751, 226, 751, 226, 0, 0},
                      SizeCase{"AutoScaled", 200, 100, true, 2.0, 200, 100, 400, 200, 400, 200},
                      SizeCase{"AutoScaledAtOne", 200, 100, true, 1.0, 200, 100, 200, 100, 200, 100}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

struct MouseCase {
    const char* name;
    bool autoScale;
    double scale;
    double deviceX, deviceY;
    double widgetX, widgetY;
};

void PrintTo(const MouseCase& c, std::ostream* out) { *out << c.name; }

class UIMouse : public ::testing::TestWithParam<MouseCase> {};

TEST_P(UIMouse, PositionsAreInWidgetUnits)
{
    const MouseCase& c = GetParam();
    auto exporter = makeProbe(200, 100, c.autoScale, c.scale);
    // Button 3 and a release differ from the defaults of mouseAt(), so the checks below show that
    // both values are passed through.
    EXPECT_TRUE(exporter->mouseEvent(mouseAt(c.deviceX, c.deviceY, 3, false)));
    const ProbeUI& ui = probeOf(*exporter);
    ASSERT_EQ(ui.mice.size(), 1u);
    EXPECT_EQ(ui.mice[0].button, 3u);
    EXPECT_FALSE(ui.mice[0].press);
    EXPECT_EQ(ui.mice[0].pos.getX(), c.widgetX);
    EXPECT_EQ(ui.mice[0].pos.getY(), c.widgetY);
}

// Positions are divided by the scale factor only with automatic scaling: (100, 60) at factor 2
// becomes (50, 30). Otherwise widget units are device pixels and the position stays as it is.
INSTANTIATE_TEST_SUITE_P(Cases, UIMouse,
                         ::testing::Values(MouseCase{"Plain", false, 1.0, 100, 60, 100, 60},
                                           MouseCase{"ScaledDevicePixels", false, 2.0, 100, 60, 100, 60},
                                           MouseCase{"AutoScaled", true, 2.0, 100, 60, 50, 30}),
                         [](const ::testing::TestParamInfo<MouseCase>& info) { return info.param.name; });

TEST(UIState, SetStateGoesToTheCallbackWhenThereIsOne)
{
    std::vector<std::pair<std::string, std::string>> sent;
    UIOptions options;
    options.setStateCallback = [&](const char* key, const char* value) { sent.emplace_back(key, value); };
    auto connected = makeProbe(0, 0, false, 1.0, options);
    connected->getUI().setState("device", "hw:1");
    connected->getUI().setState("device", "");
    connected->getUI().setState("", "refused");
    EXPECT_EQ(sent, (std::vector<std::pair<std::string, std::string>>{{"device", "hw:1"}, {"device", ""}}));

    // An exporter without a callback, made while the first still exists: the count staying at 2
    // shows that it does not use the other one's callback.
    auto unconnected = makeProbe(0, 0, false, 1.0);
    unconnected->getUI().setState("device", "dropped"); // nowhere to go: dropped
    EXPECT_EQ(sent.size(), 2u);
}

TEST(UIState, StateChangesReachTheUI)
{
    auto exporter = makeProbe(0, 0, false, 1.0);
    exporter->stateChanged("device", "hw:7");
    exporter->stateChanged("device", nullptr);
    EXPECT_EQ(probeOf(*exporter).states,
              (std::vector<std::pair<std::string, std::string>>{{"device", "hw:7"}, {"device", ""}}));
}

TEST(UIState, TheEditorIgnoresStateChanges)
{
    EditorRig rig;
    rig.setEngineView(makeView({{"a", "LX-4 A"}}, "a"));
    rig.tick();
    // Taking the request also clears it, so the check at the end can see only a request caused by
    // stateChanged().
    ASSERT_TRUE(rig.ui->takeRepaintRequest());
    rig.ui->stateChanged("device", "b");
    EXPECT_EQ(EditorTestAccess::snapshot(rig.editor()).selectedId, "a");
    EXPECT_FALSE(rig.ui->isRepaintRequested());
}

TEST(UIOptionsPassing, InstanceAndClockReachOnlyTheUIBeingCreated)
{
    // Only the address matters: the pointer is compared, so any object will do as the instance.
    int instance = 0;
    UIOptions options;
    options.instance = &instance;
    options.clock = [] { return int64_t(424242); };
    auto exporter = makeProbe(0, 0, false, 1.0, options);
    EXPECT_EQ(exporter->getUI().getPluginInstancePointer(), &instance);
    EXPECT_EQ(probeOf(*exporter).getSteadyClockNanoseconds(), 424242);

    // Built while the exporter is still alive, which shows that the options apply during the
    // creation and not for the exporter's lifetime.
    ProbeUI direct(0, 0, false); // outside any exporter
    EXPECT_EQ(direct.getPluginInstancePointer(), nullptr);
    const int64_t first = direct.getSteadyClockNanoseconds();
    EXPECT_GT(first, 0);
    // Two readings of the real clock may be equal, so the second is required only not to be
    // earlier.
    EXPECT_GE(direct.getSteadyClockNanoseconds(), first);
    EXPECT_EQ(direct.getScaleFactor(), 1.0);
}

UI* createNothing() { return nullptr; }
UI* createAndThrow() { throw std::runtime_error("factory failed"); }

TEST(UIOptionsPassing, AFailedCreationThrowsAndLeavesNoOptionsBehind)
{
    int instance = 0;
    UIOptions options;
    options.instance = &instance;
    options.scaleFactor = 1.0;
    // A factory that returns null makes the exporter throw by itself; in the next line the
    // factory's own exception comes through.
    EXPECT_THROW(UIExporter(options, createNothing), std::runtime_error);
    EXPECT_THROW(UIExporter(options, createAndThrow), std::runtime_error);
    // A UI created outside an exporter would pick up an instance pointer that a failed creation
    // had left behind.
    ProbeUI direct(0, 0, false);
    EXPECT_EQ(direct.getPluginInstancePointer(), nullptr);
}

TEST(UIRepaint, RequestsAreReportedUntilDrawnOrTaken)
{
    auto exporter = makeProbe(0, 0, false, 1.0);
    ProbeUI& ui = probeOf(*exporter);
    EXPECT_FALSE(exporter->isRepaintRequested());
    ui.repaint();
    EXPECT_TRUE(exporter->isRepaintRequested());
    // The caller owns the returned image. It is released unread, since what counts here is that
    // drawing ran and cleared the request.
    cairo_surface_destroy(exporter->renderToImage());
    EXPECT_EQ(ui.paints, 1);
    EXPECT_FALSE(exporter->isRepaintRequested());
    ui.repaint();
    EXPECT_TRUE(exporter->takeRepaintRequest());
    EXPECT_FALSE(exporter->takeRepaintRequest());
}

TEST(UIIdle, IdleRunsUiIdleAndProcessEventsDoesNotWithoutAWindow)
{
    auto exporter = makeProbe(0, 0, false, 1.0);
    EXPECT_EQ(exporter->getNativeWindowHandle(), 0u);
    EXPECT_EQ(getConnectionFd(*exporter), -1);
    exporter->idle();
    exporter->idle();
    exporter->processEvents();
    // The two idle() calls account for both; processEvents() added none.
    EXPECT_EQ(probeOf(*exporter).idles, 2);
}

TEST(UIResize, NewSizesReachTheWidgetOnce)
{
    auto exporter = makeProbe(0, 0, false, 1.0);
    ProbeUI& ui = probeOf(*exporter);
    exporter->setWindowSize(640, 200);
    exporter->setWindowSize(640, 200);
    // The repeated size is no change, so it brings no second event. The assertion is fatal because
    // the lines below index the first element.
    ASSERT_EQ(ui.resizes.size(), 1u);
    EXPECT_EQ(ui.resizes[0].oldSize, (DISTRHO::Size<unsigned int>(500, 152)));
    EXPECT_EQ(ui.resizes[0].size, (DISTRHO::Size<unsigned int>(640, 200)));
    EXPECT_EQ(ui.getWidth(), 640u);
    EXPECT_TRUE(exporter->takeRepaintRequest());
    // The request from the real change was taken just above, so one found after this call could
    // come only from setting the same size again.
    exporter->setWindowSize(640, 200);
    EXPECT_FALSE(exporter->takeRepaintRequest());
}

struct ScaleEnvCase {
    const char* name;
    const char* value; // null: unset
    double factor;
};

void PrintTo(const ScaleEnvCase& c, std::ostream* out) { *out << c.name; }

class DesktopScaleFactor : public ::testing::TestWithParam<ScaleEnvCase> {
protected:
    // The environment belongs to the whole process: a value left behind would rescale later
    // exporters that are created without a factor of their own. TearDown() runs even when the test
    // body ends early on a fatal failure.
    void TearDown() override { ::unsetenv("DPF_SCALE_FACTOR"); }
};

TEST_P(DesktopScaleFactor, ComesFromTheEnvironment)
{
    const ScaleEnvCase& c = GetParam();
    if (c.value != nullptr)
        ::setenv("DPF_SCALE_FACTOR", c.value, 1);
    else
        ::unsetenv("DPF_SCALE_FACTOR");
    EXPECT_EQ(DISTRHO::getDesktopScaleFactor(), c.factor);
    // An exporter without a factor of its own takes it.
    auto exporter = makeProbe(100, 50, false, 0.0);
    EXPECT_EQ(exporter->getScaleFactor(), c.factor);
    // The width follows the factor: 100 at 1.5 gives 150 device pixels.
    EXPECT_EQ(exporter->getWidth(), static_cast<unsigned int>(100 * c.factor));
}

// A factor below 1 is raised to 1, so 0.5 does not shrink the UI, and text that is not a number
// counts as 1 as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopScaleFactor,
    ::testing::Values(ScaleEnvCase{"Unset", nullptr, 1.0}, ScaleEnvCase{"Two", "2", 2.0},
                      ScaleEnvCase{"OneAndAHalf", "1.5", 1.5}, ScaleEnvCase{"BelowOne", "0.5", 1.0},
                      ScaleEnvCase{"NotANumber", "large", 1.0}, ScaleEnvCase{"Empty", "", 1.0}),
    [](const ::testing::TestParamInfo<ScaleEnvCase>& info) { return info.param.name; });

} // namespace
} // namespace lx4test
