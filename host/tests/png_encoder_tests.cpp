// The project's own PNG encoder (used where Cairo is not available), read
// back by Cairo's decoder, which is libpng and zlib: any wrong length, CRC,
// block header or Adler-32 sum makes them refuse the file.
#include "lx4host/errors.hpp"
#include "lx4host/files.hpp"
#include "lx4host/png_encoder.hpp"

#include "test_support.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace lx4host {
namespace {

using testing::ScratchFolder;

// Different in every channel of every pixel, so that swapped channels,
// shifted rows or lost bytes show.
RgbImage pattern(int width, int height)
{
    RgbImage image;
    image.width = width;
    image.height = height;
    // Rows run from the top, and each channel wraps at 256 by itself. Pixel (1, 0) has red 7,
    // green 36 and blue 1, which makes 0x072401.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.pixels.push_back(static_cast<std::uint32_t>((x * 7 + y * 13) & 0xFF) << 16 |
                                   static_cast<std::uint32_t>((x * 31 + y * 3 + 5) & 0xFF) << 8 |
                                   static_cast<std::uint32_t>((x ^ (y * 11)) & 0xFF));
    return image;
}

RgbImage decodeWithCairo(const std::string& path)
{
    // Cairo returns a surface in an error state rather than null, so the status tells whether
    // reading worked, and the surface is destroyed either way.
    cairo_surface_t* const surface = cairo_image_surface_create_from_png(path.c_str());
    RgbImage image;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(surface);
        image.width = cairo_image_surface_get_width(surface);
        image.height = cairo_image_surface_get_height(surface);
        // The stride counts bytes and may exceed width * 4, so each row is found by it and not by
        // the pixel count.
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* const data = cairo_image_surface_get_data(surface);
        // Cairo keeps a pixel in one 32-bit word with red, green and blue in the low 24 bits; the
        // mask drops the top byte, which RgbImage leaves at zero.
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                image.pixels.push_back(reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFFFFFF);
    } else {
        ADD_FAILURE() << "Cairo cannot read " << path << ": " << cairo_status_to_string(cairo_surface_status(surface));
    }
    cairo_surface_destroy(surface);
    return image;
}

TEST(PngEncoder, CairoReadsBackEveryPixel)
{
    struct Case {
        int width;
        int height;
        const char* why;
    };
    // With three bytes a pixel and PNG's filter byte per row, 150x146 gives 451 * 146 = 65846
    // bytes, just over 65535. 400x300 gives 1201 * 300 = 360300, five full blocks and 32625 bytes
    // in a sixth.
    const Case cases[] = {
        {1, 1, "a single pixel"},
        {3, 2, "rows of an odd byte count"},
        {150, 146, "image data just above one stored block (65535 bytes)"},
        {400, 300, "several stored blocks, the last one partly filled"},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ": " + c.why);
        const RgbImage image = pattern(c.width, c.height);
        const std::vector<std::uint8_t> file = encodePng(image);
        const std::string path = folder.file("picture.png");
        replaceFileContents(path, file.data(), file.size(), "picture");
        const RgbImage decoded = decodeWithCairo(path);
        // A failed decode returns an image of another size and stops here, before the pixels are
        // compared.
        ASSERT_EQ(decoded.width, image.width);
        ASSERT_EQ(decoded.height, image.height);
        EXPECT_EQ(decoded.pixels, image.pixels);
    }
}

TEST(PngEncoder, RefusesPicturesWithoutPixels)
{
    // Claims 4x4 but holds 15 pixels, so an encoder trusting width and height would read past the
    // end.
    RgbImage mismatched = pattern(4, 4);
    mismatched.pixels.pop_back();
    for (const RgbImage& image : {RgbImage{}, RgbImage{0, 5, {}}, mismatched})
        EXPECT_THROW(encodePng(image), Error);
}

} // namespace
} // namespace lx4host
