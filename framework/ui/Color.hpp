// An 8-bit red, green, blue and alpha colour.
#pragma once

#include <cstdint>

namespace DISTRHO {

// Holds one colour as four bytes, opaque black by default. The int constructor passes its
// components through clamp, so Color(300, -5, 10) stores 255, 0, 10 and alpha 255, where a bare
// cast would wrap 300 to 44.
struct Color {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 255;

    constexpr Color() noexcept = default;
    // Components outside 0..255 are clamped.
    constexpr Color(int r, int g, int b, int a = 255) noexcept
        : red(clamp(r)), green(clamp(g)), blue(clamp(b)), alpha(clamp(a)) {}

    constexpr bool operator==(const Color& other) const noexcept
    {
        return red == other.red && green == other.green && blue == other.blue && alpha == other.alpha;
    }
    constexpr bool operator!=(const Color& other) const noexcept { return !(*this == other); }

private:
    static constexpr uint8_t clamp(int value) noexcept
    {
        return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
    }
};

} // namespace DISTRHO
