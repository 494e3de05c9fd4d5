// The part of a NanoVG context that every drawing backend keeps alike: the
// drawing state and the fonts' names. Each backend's
// NanoVG::PrivateData derives from NanoVGState; NanoVG.cpp implements on it
// whatever does not draw.
#pragma once

#include "NanoVG.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace DISTRHO {

struct NanoVGDrawState {
    Color fill{255, 255, 255, 255};
    float fontSize = 16.0f;
};

class NanoVGState {
public:
    NanoVGState() noexcept = default;
    virtual ~NanoVGState() = default;

    NanoVGState(const NanoVGState&) = delete;
    NanoVGState& operator=(const NanoVGState&) = delete;

    // Per backend: whether a frame is open; taking over a valid context
    // for a frame of width x height, and giving it back.
    virtual bool inFrame() const noexcept = 0;
    virtual void openFrame(NativeGraphics context, unsigned int width, unsigned int height) = 0;
    virtual void closeFrame() noexcept = 0;
    virtual std::size_t fontCount() const noexcept = 0;
    virtual const std::string& fontName(std::size_t index) const noexcept = 0;
    // Registers a font under a name not yet taken, from data that is not
    // empty and outlives the context.
    virtual bool addFont(const char* name, const unsigned char* data, std::size_t dataSize) = 0;

    // The text's length (up to end, or its terminating NUL); false when
    // text() draws nothing: outside a frame, for empty text, or without a
    // font or a usable size. Text is drawn in font 0, the default font.
    bool textToDraw(const char* string, const char* end, std::size_t& length) const noexcept;

    NanoVGDrawState state;
};

// Appends a loaded font under its name; releases it when the list cannot grow.
template <class Font, class Release>
bool appendFont(std::vector<Font>& fonts, Font& font, const char* name, Release release) noexcept
{
    try {
        font.name = name;
        fonts.push_back(font);
        return true;
    } catch (...) {
        release(font);
        return false;
    }
}

} // namespace DISTRHO
