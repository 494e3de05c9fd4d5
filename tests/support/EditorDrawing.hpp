// The editor's known drawing, as a picture of its 500 x 152 window shows it
// once its status line is up: fill colours exact, the title's glyphs
// near-white with the grey steps of anti-aliasing at their edges and only
// where the title stands, the status line and the bar's label written.
// For the checks that read the editor on a screen they do not drive
// themselves (a host's window found on the display).
#pragma once

#include "ScreenPicture.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace lx4test {

constexpr std::uint32_t kEditorBackground = 0x161920;
constexpr std::uint32_t kEditorBar = 0x2F3D4D;

inline bool isNearWhite(std::uint32_t p)
{
    return (p >> 16 & 0xFF) > 200 && (p >> 8 & 0xFF) > 200 && (p & 0xFF) > 200;
}

// Whether the status line has been drawn yet.
inline bool showsStatusLine(const Picture& picture)
{
    return picture.width >= 500 && picture.height >= 152 && countPixels(picture, 18, 46, 400, 68, isNearWhite) > 50;
}

// What differs from the known drawing, one text per fault; empty when none.
inline std::vector<std::string> editorDrawingFaults(const Picture& picture)
{
    if (picture.width < 500 || picture.height < 152)
        return {"the picture is " + std::to_string(picture.width) + " x " + std::to_string(picture.height)
                + ", smaller than the editor"};
    std::vector<std::string> faults;
    struct Fill {
        int x, y;
        std::uint32_t colour;
        const char* what;
    } fills[] = {
        {3, 3, kEditorBackground, "the background at the top left"},
        {250, 81, kEditorBar, "the bar at its top"},
        {480, 100, kEditorBar, "the bar at its right end"},
        {250, 140, kEditorBackground, "the background below the bar"},
        {497, 149, kEditorBackground, "the background at the bottom right"},
    };
    for (const Fill& f : fills)
        if (picture.at(f.x, f.y) != f.colour)
            faults.push_back(std::string(f.what) + " is not its colour");
    const auto between = [](std::uint32_t p) {
        const std::uint32_t red = p >> 16 & 0xFF;
        return p != kEditorBackground && red > 0x30 && red < 0xC0;
    };
    if (countPixels(picture, 18, 12, 290, 38, isNearWhite) <= 300)
        faults.push_back("no title");
    if (countPixels(picture, 18, 12, 290, 38, between) <= 100)
        faults.push_back("the title is not anti-aliased");
    if (countPixels(picture, 300, 12, 500, 38, isNearWhite) != 0)
        faults.push_back("the title runs past its place");
    if (!showsStatusLine(picture))
        faults.push_back("no status line");
    if (countPixels(picture, 26, 94, 400, 116, isNearWhite) <= 50)
        faults.push_back("no label on the bar");
    return faults;
}

} // namespace lx4test
