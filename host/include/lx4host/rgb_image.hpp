// Pictures of editor windows: 24-bit RGB pixels, and PNG files of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lx4host {

struct RgbImage {
    int width = 0;
    int height = 0;
    // 0xRRGGBB, row by row from the top.
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Writes an 8-bit RGB PNG file (through Cairo). Throws Error naming the file
// when the image is empty or the file cannot be written.
void writePng(const RgbImage& image, const std::string& path);

} // namespace lx4host
