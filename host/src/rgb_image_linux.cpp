/*
 * Copies a picture row by row into a buffer laid out with Cairo's stride, then has Cairo encode
 * that buffer as a PNG. A bad size, an unusable width or a Cairo error status ends in an Error
 * that names the path.
 */
#include "lx4host/rgb_image.hpp"

#include "lx4host/errors.hpp"

#include <cairo.h>

#include <cstring>

namespace lx4host {

void writePng(const RgbImage& image, const std::string& path)
{
    // The exact size match is what keeps the row copies below inside pixels; size_t factors avoid
    // int overflow.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
        throw Error("cannot write '" + path + "': the picture is empty");

    // Cairo's RGB24 pixel is a native 32-bit 0x00RRGGBB, as ours; only the
    // row stride may differ.
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, image.width);
    if (stride <= 0)
        throw Error("cannot write '" + path + "': the picture is too wide");
    // Cairo borrows this buffer without owning it, so it has to outlive the surface.
    std::vector<unsigned char> data(static_cast<std::size_t>(stride) * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y)
        std::memcpy(data.data() + static_cast<std::size_t>(y) * stride, &image.pixels[static_cast<std::size_t>(y) * image.width],
                    static_cast<std::size_t>(image.width) * sizeof(std::uint32_t));

    cairo_surface_t* const surface =
        cairo_image_surface_create_for_data(data.data(), CAIRO_FORMAT_RGB24, image.width, image.height, stride);
    // Creation reports failure through the surface's status, never by a null pointer, so
    // destroying it is valid either way.
    cairo_status_t status = cairo_surface_status(surface);
    if (status == CAIRO_STATUS_SUCCESS)
        status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        throw Error("cannot write the PNG file '" + path + "': " + cairo_status_to_string(status));
}

} // namespace lx4host
