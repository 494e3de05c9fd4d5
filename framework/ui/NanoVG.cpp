// The NanoVG context's state and font bookkeeping, the same on every drawing
// backend (NanoVG_cairo.cpp, NanoVG_gdiplus.cpp draw).
#include "NanoVG.hpp"

#include "Log.hpp"
#include "NanoVGState.hpp"
#include "Resources.hpp"

#include <cstdlib>
#include <cstring>

namespace DISTRHO {
namespace {

constexpr const char kSharedFontName[] = "__dpf_dejavusans_ttf__";
// Counts the base state too, so 31 saves fit above it.
constexpr std::size_t kMaxStates = 32;

} // namespace

// Leaves exactly one default state, which drops saves left open by the previous frame and keeps
// state() valid. A ratio that is zero, negative or NaN becomes 1.
void NanoVGState::startFrame(float ratio)
{
    states.assign(1, NanoVGDrawState{});
    devicePixelRatio = ratio > 0.0f ? ratio : 1.0f;
}

// The outputs are meaningful only when this returns true. An end at or before string counts as
// empty text, and a font of -1, as fontFace sets for an unknown name, draws nothing.
bool NanoVGState::textToDraw(const char* string, const char* end, std::size_t& length, std::size_t& font) const noexcept
{
    if (!inFrame() || string == nullptr)
        return false;
    length = end != nullptr ? (end > string ? static_cast<std::size_t>(end - string) : 0) : std::strlen(string);
    if (length == 0)
        return false;
    const NanoVGDrawState& current = state();
    if (current.font < 0 || static_cast<std::size_t>(current.font) >= fontCount() || !(current.fontSize > 0.0f))
        return false;
    font = static_cast<std::size_t>(current.font);
    return true;
}

// With several flags set, centre wins over right, and top over middle over bottom; with none, x
// and y stay as they are. For an ascender of 0.8, a descender of -0.2, size 20 and y = 50, the
// baseline is 66 for top, 56 for middle and 46 for bottom.
NanoVGTextPlacement NanoVGState::alignText(double x, double y, double advance, const NanoVGFontMetrics& font) const noexcept
{
    const NanoVGDrawState& current = state();
    NanoVGTextPlacement placement{x, y};
    if (current.align & NanoVG::ALIGN_CENTER)
        placement.x = x - advance * 0.5;
    else if (current.align & NanoVG::ALIGN_RIGHT)
        placement.x = x - advance;
    if (current.align & NanoVG::ALIGN_TOP)
        placement.baseline = y + font.ascender * current.fontSize;
    else if (current.align & NanoVG::ALIGN_MIDDLE)
        placement.baseline = y + (font.ascender + font.descender) * 0.5 * current.fontSize;
    else if (current.align & NanoVG::ALIGN_BOTTOM)
        placement.baseline = y + font.descender * current.fontSize;
    return placement;
}

NanoVG::~NanoVG()
{
    // Gives an open context back while the backend's data still exists.
    endFrame();
    // The backend's PrivateData, through NanoVGState's virtual destructor.
    delete &sharedState();
}

void NanoVG::beginFrame(NativeGraphics context, unsigned int width, unsigned int height, float devicePixelRatio)
{
    endFrame();
    NanoVGState& shared = sharedState();
    // Runs before the context check, so even a null context leaves a fresh state, with no frame
    // open.
    shared.startFrame(devicePixelRatio);
    DISTRHO_SAFE_ASSERT_RETURN(context != nullptr, );
    shared.openFrame(context, width, height);
}

void NanoVG::endFrame()
{
    NanoVGState& shared = sharedState();
    // The check makes a repeated or unmatched endFrame harmless.
    if (shared.inFrame())
        shared.closeFrame();
}

bool NanoVG::isInFrame() const noexcept
{
    return sharedState().inFrame();
}

float NanoVG::getDevicePixelRatio() const noexcept
{
    return sharedState().devicePixelRatio;
}

// Pushes a copy of the current state, so drawing goes on unchanged until something is set. At the
// limit the call is ignored.
void NanoVG::save()
{
    NanoVGState& shared = sharedState();
    if (shared.states.size() < kMaxStates)
        shared.states.push_back(shared.state());
}

void NanoVG::restore()
{
    NanoVGState& shared = sharedState();
    // The base state is never popped, because state() needs an element.
    if (shared.states.size() > 1)
        shared.states.pop_back();
}

void NanoVG::reset()
{
    // Resets only the top state; saved ones keep their values.
    sharedState().state() = NanoVGDrawState{};
}

void NanoVG::fillColor(const Color& color)
{
    sharedState().state().fill = color;
}

void NanoVG::scissor(float x, float y, float w, float h)
{
    NanoVGDrawState& state = sharedState().state();
    state.scissor = true;
    state.scissorX = x;
    state.scissorY = y;
    // A negative or NaN extent becomes 0, an empty rectangle that lets nothing through. A new
    // scissor replaces the former one and is not intersected with it.
    state.scissorW = w > 0.0f ? w : 0.0f;
    state.scissorH = h > 0.0f ? h : 0.0f;
}

void NanoVG::resetScissor()
{
    sharedState().state().scissor = false;
}

NanoVG::FontId NanoVG::createFontFromMemory(const char* name, const unsigned char* data, std::size_t dataSize, bool freeData)
{
    void* const ownedData = freeData ? const_cast<unsigned char*>(data) : nullptr;
    if (name == nullptr || name[0] == '\0' || data == nullptr || dataSize == 0 || findFont(name) >= 0) {
        // With freeData the buffer belongs to the context from the call on, so a refused font is
        // freed as well. Past this point addFont takes care of it, whether it succeeds or not.
        std::free(ownedData);
        return -1;
    }
    NanoVGState& shared = sharedState();
    return shared.addFont(name, data, dataSize, ownedData) ? static_cast<FontId>(shared.fontCount() - 1) : -1;
}

NanoVG::FontId NanoVG::findFont(const char* name) const noexcept
{
    if (name == nullptr)
        return -1;
    const NanoVGState& shared = sharedState();
    for (std::size_t i = 0; i < shared.fontCount(); ++i)
        if (shared.fontMetrics(i).name == name)
            return static_cast<FontId>(i);
    return -1;
}

void NanoVG::fontSize(float size)
{
    sharedState().state().fontSize = size;
}

void NanoVG::fontFace(const char* name)
{
    // An unknown name stores -1, and text draws nothing until a valid font is set.
    sharedState().state().font = findFont(name);
}

void NanoVG::fontFaceId(FontId font)
{
    // Not checked here; textToDraw tests the range when text is drawn.
    sharedState().state().font = font;
}

void NanoVG::textAlign(int align)
{
    sharedState().state().align = align;
}

bool NanoVG::loadSharedResources()
{
    if (findFont(kSharedFontName) >= 0)
        return true;
    // The font data is embedded in the program, so it must not be freed. If no font was registered
    // before, this one gets index 0 and is the default.
    return createFontFromMemory(kSharedFontName, Resources::dejavusans_ttf, Resources::dejavusans_ttf_size, false) >= 0;
}

} // namespace DISTRHO
