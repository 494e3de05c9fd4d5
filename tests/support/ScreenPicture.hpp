// Pixels and sizes of windows as the screen shows them, as the editor's
// tests read them on every platform.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lx4test {

// Pixels of a window as the screen shows them, 0xRRGGBB.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; }

    // How many pixels of the rectangle satisfy test.
    template <class Test>
    int count(int left, int top, int right, int bottom, Test test) const
    {
        int found = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                found += test(at(x, y)) ? 1 : 0;
        return found;
    }

    // A binary PPM file, for looking at when a case fails.
    void save(const std::string& path) const
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr)
            return;
        std::fprintf(file, "P6\n%d %d\n255\n", width, height);
        for (const std::uint32_t pixel : pixels) {
            const unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16), static_cast<unsigned char>(pixel >> 8),
                                          static_cast<unsigned char>(pixel)};
            std::fwrite(rgb, 1, 3, file);
        }
        std::fclose(file);
    }
};

// A window's inside, in the screen's pixels.
struct WindowSize {
    int width = 0;
    int height = 0;
};

} // namespace lx4test
