// Data embedded into the binary at build time.
#pragma once

#include <cstddef>

namespace DISTRHO {
namespace Resources {

// DejaVu Sans (TrueType), the toolkit's shared default font.
extern const unsigned char dejavusans_ttf[];
extern const std::size_t dejavusans_ttf_size;

} // namespace Resources
} // namespace DISTRHO
