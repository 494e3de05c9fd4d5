// The NanoVG context's state and font bookkeeping, the same on every drawing
// backend (NanoVG_cairo.cpp, NanoVG_gdiplus.cpp draw).
#include "NanoVG.hpp"

#include "Log.hpp"
#include "NanoVGState.hpp"
#include "Resources.hpp"

#include <cstring>

namespace DISTRHO {
namespace {

constexpr const char kSharedFontName[] = "__dpf_dejavusans_ttf__";

} // namespace

// length is meaningful only when this returns true.
bool NanoVGState::textToDraw(const char* string, const char* end, std::size_t& length) const noexcept
{
    if (!inFrame() || string == nullptr)
        return false;
    // With end given, string needs no terminating NUL. An end at or before string counts as empty
    // text.
    length = end != nullptr ? (end > string ? static_cast<std::size_t>(end - string) : 0) : std::strlen(string);
    return length > 0 && fontCount() > 0 && state.fontSize > 0.0f;
}

NanoVG::~NanoVG()
{
    // The frame must be closed while the backend's state still exists, so this comes before the
    // delete.
    endFrame();
    // The backend's PrivateData, through NanoVGState's virtual destructor.
    delete &sharedState();
}

void NanoVG::beginFrame(NativeGraphics context, unsigned int width, unsigned int height)
{
    // A frame left open is closed first, so its context is given back before another is taken. The
    // state is reset even when context turns out to be null, in which case no frame is open
    // afterwards.
    endFrame();
    NanoVGState& shared = sharedState();
    shared.state = NanoVGDrawState{};
    DISTRHO_SAFE_ASSERT_RETURN(context != nullptr, );
    shared.openFrame(context, width, height);
}

void NanoVG::endFrame()
{
    NanoVGState& shared = sharedState();
    if (shared.inFrame())
        shared.closeFrame();
}

bool NanoVG::isInFrame() const noexcept
{
    return sharedState().inFrame();
}

void NanoVG::fillColor(const Color& color)
{
    sharedState().state.fill = color;
}

NanoVG::FontId NanoVG::createFontFromMemory(const char* name, const unsigned char* data, std::size_t dataSize)
{
    // Refusing a taken name keeps names unique, so findFont has at most one match.
    if (name == nullptr || name[0] == '\0' || data == nullptr || dataSize == 0 || findFont(name) >= 0)
        return -1;
    NanoVGState& shared = sharedState();
    // The new font's id is the last index, which relies on addFont appending to the list.
    return shared.addFont(name, data, dataSize) ? static_cast<FontId>(shared.fontCount() - 1) : -1;
}

NanoVG::FontId NanoVG::findFont(const char* name) const noexcept
{
    if (name == nullptr)
        return -1;
    const NanoVGState& shared = sharedState();
    for (std::size_t i = 0; i < shared.fontCount(); ++i)
        if (shared.fontName(i) == name)
            return static_cast<FontId>(i);
    return -1;
}

void NanoVG::fontSize(float size)
{
    sharedState().state.fontSize = size;
}

bool NanoVG::loadSharedResources()
{
    // Needed for repeated calls: createFontFromMemory returns -1 for a taken name, which would
    // read as a failure here.
    if (findFont(kSharedFontName) >= 0)
        return true;
    return createFontFromMemory(kSharedFontName, Resources::dejavusans_ttf, Resources::dejavusans_ttf_size) >= 0;
}

} // namespace DISTRHO
