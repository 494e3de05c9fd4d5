// The UI toolkit's GDI+ drawing backend, offscreen: what NanoVG promises
// (coverage of whole-coordinate rectangles, exact fills, text at its anchor
// and its advance, fonts and their refusals), on GDI+ bitmaps under Wine.
#include "GraphicsBackend.hpp"
#include "NanoVG.hpp"
#include "Resources.hpp"

#include <gtest/gtest.h>

#include <windows.h>
#include <gdiplus.h>

#include <cstdint>

namespace {

using namespace DISTRHO;
using namespace Gdiplus::DllExports;

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;

// An opaque black canvas with a context drawing into it, inside a frame.
class Canvas {
public:
    // The order matters: the graphics context draws into the bitmap, and the frame draws into the
    // context. The NanoVG is only referenced, so it must outlive the canvas.
    Canvas(NanoVG& vg, unsigned int width, unsigned int height) : vg_(vg)
    {
        GdipCreateBitmapFromScan0(static_cast<INT>(width), static_cast<INT>(height), 0, PixelFormat32bppARGB, nullptr,
                                  &bitmap_);
        GdipGetImageGraphicsContext(bitmap_, &graphics_);
        GdipGraphicsClear(graphics_, 0xFF000000);
        vg_.beginFrame(graphics_, width, height);
    }
    // Undone in reverse: the frame ends while its graphics context still exists, and the bitmap
    // goes last.
    ~Canvas()
    {
        vg_.endFrame();
        GdipDeleteGraphics(graphics_);
        GdipDisposeImage(bitmap_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool valid() const { return graphics_ != nullptr && vg_.isInFrame(); }

    // The colour as 0xRRGGBB, without alpha. The flush makes GDI+ finish pending drawing before
    // the pixel is read. A read that fails leaves argb at 0 and so looks black.
    uint32_t at(int x, int y)
    {
        GdipFlush(graphics_, Gdiplus::FlushIntentionSync);
        Gdiplus::ARGB argb = 0;
        GdipBitmapGetPixel(bitmap_, x, y, &argb);
        return argb & 0xFFFFFF;
    }

    // The columns and rows that hold anything but black; -1 when none do.
    struct Ink {
        // Both ends are inclusive: one lit pixel at (5, 7) gives left = right = 5 and top = bottom
        // = 7.
        int left = -1, right = -1, top = -1, bottom = -1;
    };
    // Rows are scanned downwards, so the first lit row is the top and the latest one the bottom.
    // Columns restart on each row and need a true minimum and maximum.
    Ink ink(int width, int height)
    {
        Ink found;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (at(x, y) != kBlack) {
                    if (found.left < 0 || x < found.left) found.left = x;
                    if (x > found.right) found.right = x;
                    if (found.top < 0) found.top = y;
                    found.bottom = y;
                }
        return found;
    }

private:
    NanoVG& vg_;
    Gdiplus::GpBitmap* bitmap_ = nullptr;
    Gdiplus::GpGraphics* graphics_ = nullptr;
};

TEST(GdiplusToolkit, FillsCoverWholePixelsInTheExactColour)
{
    NanoVG vg;
    Canvas canvas(vg, 60, 60);
    ASSERT_TRUE(canvas.valid());
    vg.beginPath();
    vg.rect(10, 10, 20, 20);
    vg.fillColor(Color(255, 0, 0));
    vg.fill();
    // From 10 with size 20 the rectangle ends before 30, so 29 is the last red pixel and 9 and 30
    // stay black on either axis.
    const struct {
        int x, y;
        uint32_t expected;
    } cases[] = {
        {10, 10, kRed}, {29, 29, kRed}, {20, 20, kRed}, {9, 10, kBlack}, {10, 9, kBlack}, {30, 29, kBlack}, {29, 30, kBlack},
    };
    for (const auto& c : cases)
        EXPECT_EQ(canvas.at(c.x, c.y), c.expected) << "at " << c.x << "," << c.y;

    // A rounded rectangle: the middle exact, the corner left out.
    vg.beginPath();
    // Covers pixels 32 to 55. The top edge is straight from 40 to 48, so (44, 32) is filled. The
    // centre of pixel (32, 32) lies about 10.6 from the arc's centre (40, 40), beyond the radius
    // of 8.
    vg.roundedRect(32, 32, 24, 24, 8);
    vg.fillColor(Color(0, 0, 255));
    vg.fill();
    EXPECT_EQ(canvas.at(44, 44), kBlue);
    EXPECT_EQ(canvas.at(44, 32), kBlue);
    EXPECT_EQ(canvas.at(32, 32), kBlack);
}

TEST(GdiplusToolkit, TextStartsAtItsAnchorAndEndsAtItsAdvance)
{
    NanoVG vg;
    ASSERT_TRUE(vg.loadSharedResources());
    const char* const title = "Tarnik Tendra LX-4 Input";
    float advance = 0;
    // Kept outside the blocks below, since each canvas must end its frame before the next one
    // begins on the same context.
    Canvas::Ink left, moved;
    {
        Canvas canvas(vg, 400, 60);
        ASSERT_TRUE(canvas.valid());
        vg.fontSize(22);
        vg.fillColor(Color(255, 255, 255));
        // text() returns the x where the text ends, so subtracting the starting x leaves the
        // advance.
        advance = vg.text(20, 40, title) - 20;
        left = canvas.ink(400, 60);
    }
    // DejaVu Sans at 22: about 12 units per character.
    EXPECT_GT(advance, 250);
    EXPECT_LT(advance, 300);
    // The 'T' starts at x; anti-aliasing may tint the pixel before it.
    EXPECT_NEAR(left.left, 20, 1);
    EXPECT_LE(left.right, 20 + advance + 1);
    EXPECT_LT(left.top, 40);
    // The 'p' in the title may reach below the baseline, so only a lower limit is set for the last
    // inked row.
    EXPECT_GT(left.bottom, 40 - 4) << "the baseline is not at y";
    {
        Canvas canvas(vg, 400, 60);
        vg.fontSize(22);
        // The advance must not depend on the anchor: the same title at x = 100 ends exactly 80
        // further right than at x = 20.
        EXPECT_FLOAT_EQ(vg.text(100, 50, title), 100 + advance);
        moved = canvas.ink(400, 60);
    }
    // Moving by whole pixels, 80 across and 10 down, must keep the ink's width. The left edge
    // alone is allowed one pixel of anti-aliasing.
    EXPECT_EQ(moved.right - moved.left, left.right - left.left);
    EXPECT_NEAR(moved.left, left.left + 80, 1);
    EXPECT_EQ(moved.bottom, left.bottom + 10) << "the text does not follow its baseline";
}

TEST(GdiplusToolkit, FontsAndRefusals)
{
    NanoVG vg;
    EXPECT_EQ(vg.findFont("__dpf_dejavusans_ttf__"), -1);
    ASSERT_TRUE(vg.loadSharedResources());
    // Loading again succeeds without adding a font: the name still finds 0 below, and the next new
    // font gets 1.
    EXPECT_TRUE(vg.loadSharedResources());
    EXPECT_EQ(vg.findFont("__dpf_dejavusans_ttf__"), 0);
    const unsigned char garbage[64] = {1, 2, 3};
    EXPECT_EQ(vg.createFontFromMemory("garbage", garbage, sizeof(garbage)), -1);
    // The data is valid here and in the next call; the refusal comes from the name, first one
    // already taken, then an empty one.
    EXPECT_EQ(vg.createFontFromMemory("__dpf_dejavusans_ttf__", Resources::dejavusans_ttf, Resources::dejavusans_ttf_size), -1);
    EXPECT_EQ(vg.createFontFromMemory("", Resources::dejavusans_ttf, Resources::dejavusans_ttf_size), -1);
    // The id 1 also shows that none of the refused fonts used up a number.
    EXPECT_EQ(vg.createFontFromMemory("copy", Resources::dejavusans_ttf, Resources::dejavusans_ttf_size), 1);

    // Outside a frame, and with malformed UTF-8, text draws nothing.
    EXPECT_FLOAT_EQ(vg.text(7, 20, "outside"), 7);
    Canvas canvas(vg, 100, 40);
    vg.fillColor(Color(255, 255, 255));
    // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte. A refused text returns its
    // starting x, an advance of zero.
    EXPECT_FLOAT_EQ(vg.text(7, 20, "\xC3\x28 bad"), 7);
    EXPECT_FLOAT_EQ(vg.text(7, 20, ""), 7);
    EXPECT_EQ(canvas.ink(100, 40).left, -1);
}

TEST(GdiplusToolkit, ScaledContextScalesTheDrawing)
{
    NanoVG vg;
    Gdiplus::GpBitmap* const image = graphics::renderToImage(40, 40, [&vg](NativeGraphics context) {
        // At scale 2 the 40-pixel image is a frame of 20 units, and the rectangle from 5 to 10
        // units covers pixels 10 to 19. The scale is restored only after the frame has ended.
        const unsigned long saved = graphics::saveScaled(context, 2.0);
        vg.beginFrame(context, 20, 20);
        vg.beginPath();
        vg.rect(5, 5, 5, 5);
        vg.fillColor(Color(255, 0, 0));
        vg.fill();
        vg.endFrame();
        graphics::restoreScaled(context, saved);
    });
    ASSERT_NE(image, nullptr);
    Gdiplus::ARGB inside = 0, outside = 0, edge = 0;
    GdipBitmapGetPixel(image, 19, 19, &inside);
    GdipBitmapGetPixel(image, 20, 20, &outside);
    GdipBitmapGetPixel(image, 10, 10, &edge);
    EXPECT_EQ(inside & 0xFFFFFF, kRed);
    EXPECT_EQ(edge & 0xFFFFFF, kRed);
    // Only "not red" is asked, as this test never sets a background.
    EXPECT_NE(outside & 0xFFFFFF, kRed);
    GdipDisposeImage(image);
}

} // namespace
