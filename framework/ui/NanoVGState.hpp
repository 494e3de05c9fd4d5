// The part of a NanoVG context that every drawing backend keeps alike: the
// state stack, the device pixel ratio, and of each font what finding it and
// placing text need. Each backend's NanoVG::PrivateData derives from
// NanoVGState; NanoVG.cpp implements on it whatever does not draw.
#pragma once

#include "NanoVG.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace DISTRHO {

struct NanoVGDrawState {
    Color fill{255, 255, 255, 255};
    float fontSize = 16.0f;
    NanoVG::FontId font = 0;
    int align = NanoVG::ALIGN_LEFT | NanoVG::ALIGN_BASELINE;
    bool scissor = false;
    float scissorX = 0, scissorY = 0, scissorW = 0, scissorH = 0;
};

// A registered font as the backend-independent code sees it.
struct NanoVGFontMetrics {
    std::string name;
    // The ascender and the descender (negative) as fractions of the font
    // size, measured so that the two together make the size: the vertical
    // alignments use them.
    double ascender = 0;
    double descender = 0;
};

// Where text() puts its first glyph's origin.
struct NanoVGTextPlacement {
    double x;
    double baseline;
};

class NanoVGState {
public:
    explicit NanoVGState(int flags) noexcept : antialias((flags & NanoVG::CREATE_ANTIALIAS) != 0) {}
    virtual ~NanoVGState() = default;

    NanoVGState(const NanoVGState&) = delete;
    NanoVGState& operator=(const NanoVGState&) = delete;

    // Per backend: whether a frame is open; taking over a valid context
    // for a frame of width x height, and giving it back.
    virtual bool inFrame() const noexcept = 0;
    virtual void openFrame(NativeGraphics context, unsigned int width, unsigned int height) = 0;
    virtual void closeFrame() noexcept = 0;
    virtual std::size_t fontCount() const noexcept = 0;
    virtual const NanoVGFontMetrics& fontMetrics(std::size_t index) const noexcept = 0;
    // Registers a font under a name not yet taken, from data that is not
    // empty; takes ownership of ownedData (malloc'ed or null) either way.
    virtual bool addFont(const char* name, const unsigned char* data, std::size_t dataSize, void* ownedData) = 0;

    NanoVGDrawState& state() noexcept { return states.back(); }
    const NanoVGDrawState& state() const noexcept { return states.back(); }

    // A frame starts from the default state.
    void startFrame(float ratio);

    // The text's length (up to end, or its terminating NUL) and the index of
    // the font to draw it in; false when text() draws nothing: outside a
    // frame, for empty text, or without a usable font or size.
    bool textToDraw(const char* string, const char* end, std::size_t& length, std::size_t& font) const noexcept;

    // Places text `advance` wide, anchored at (x, y), as the current
    // alignment says.
    NanoVGTextPlacement alignText(double x, double y, double advance, const NanoVGFontMetrics& font) const noexcept;

    const bool antialias;
    std::vector<NanoVGDrawState> states{NanoVGDrawState{}};
    float devicePixelRatio = 1.0f;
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
