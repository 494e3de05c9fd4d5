// A PNG encoder of its own, for platforms without an image library at hand:
// 8-bit RGB, no filtering, the image data in stored (uncompressed) deflate
// blocks. Files are larger than compressed ones but read by every decoder.
#pragma once

#include "lx4host/rgb_image.hpp"

#include <cstdint>
#include <vector>

namespace lx4host {

// The whole file. Throws Error when the image is empty or its pixel count
// does not match its size.
std::vector<std::uint8_t> encodePng(const RgbImage& image);

} // namespace lx4host
