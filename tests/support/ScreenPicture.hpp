// Pictures and sizes of windows as the screen shows them, as the editor's
// tests read them on every platform. A picture is the host library's, so
// that lx4host::writePng can keep one for looking at.
#pragma once

#include "lx4host/rgb_image.hpp"

#include <cstdint>

namespace lx4test {

using Picture = lx4host::RgbImage;

// How many pixels of the rectangle satisfy test.
template <class Test>
int countPixels(const Picture& picture, int left, int top, int right, int bottom, Test test)
{
    int found = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            found += test(picture.at(x, y)) ? 1 : 0;
    return found;
}

// A window's inside, in the screen's pixels.
struct WindowSize {
    int width = 0;
    int height = 0;
};

} // namespace lx4test
