// The NanoVG context on Cairo, glyphs rasterised with FreeType.
#include "NanoVG.hpp"

#include "GraphicsBackend.hpp"
#include "Log.hpp"
#include "Resources.hpp"

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace DISTRHO {
namespace {

constexpr const char kSharedFontName[] = "__dpf_dejavusans_ttf__";
constexpr std::size_t kMaxStates = 32;

// What the next fill or text will use. Setters only record values here; they are applied to Cairo
// at the moment of drawing.
struct DrawState {
    Color fill{255, 255, 255, 255};
    float fontSize = 16.0f;
    // An index into PrivateData::fonts, where -1 or an index past the end makes text draw nothing.
    NanoVG::FontId font = 0;
    int align = NanoVG::ALIGN_LEFT | NanoVG::ALIGN_BASELINE;
    bool scissor = false;
    double scissorX = 0, scissorY = 0, scissorW = 0, scissorH = 0;
};

// One registered font: its data and a FreeType face of its own. Glyphs are
// rasterised here and reach Cairo only as alpha masks, so Cairo's own font
// caches never refer to our faces or our data (which, in a plug-in, may be
// unloaded while the host keeps using Cairo).
struct Font {
    std::string name;
    // Copies of a Font share these handles, and there is no destructor to release them. Exactly
    // one copy may be passed to releaseFont.
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // Set only when the context has to free the data; null for data the caller keeps alive.
    void* ownedData = nullptr;
    // Font units per em, which convert unscaled advances to drawing units.
    FT_UShort unitsPerEm = 0;
    // The ascender and the descender (negative) as fractions of the font
    // size, measured so that the two together make the size: the vertical
    // alignments use them.
    double ascender = 0;
    double descender = 0;
};

// Works on a partly built Font as well, since absent handles are skipped. The face goes before its
// library, and the data last, because a face opened from memory keeps reading that memory.
void releaseFont(Font& font) noexcept
{
    if (font.face != nullptr)
        FT_Done_Face(font.face);
    if (font.library != nullptr)
        FT_Done_FreeType(font.library);
    std::free(font.ownedData);
    font.face = nullptr;
    font.library = nullptr;
    font.ownedData = nullptr;
}

// Decodes UTF-8; false for malformed text (overlong forms, surrogates,
// truncated sequences, values past U+10FFFF).
bool decodeUtf8(const char* text, std::size_t length, std::vector<uint32_t>& codepoints)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* const end = p + length;
    while (p < end) {
        const unsigned char lead = *p++;
        uint32_t value;
        int more;
        uint32_t minimum;
        // ASCII bytes are complete by themselves. Otherwise the lead byte tells how many bytes
        // follow and the smallest value that needs this length.
        if (lead < 0x80) {
            codepoints.push_back(lead);
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            value = lead & 0x1F; more = 1; minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            value = lead & 0x0F; more = 2; minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            value = lead & 0x07; more = 3; minimum = 0x10000;
        } else {
            // A continuation byte without a lead, or a byte from 0xF8 up, cannot start a sequence.
            return false;
        }
        // Checked before the loop so that a truncated sequence is not read past the end.
        if (end - p < more)
            return false;
        for (int i = 0; i < more; ++i, ++p) {
            if ((*p & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC gives 2, then 130, then 8364, which
            // is U+20AC.
            value = (value << 6) | (*p & 0x3F);
        }
        // The minimum catches overlong forms: C0 80 decodes to 0, below 0x80, and is rejected.
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        codepoints.push_back(value);
    }
    return true;
}

void setSourceColor(cairo_t* cr, const Color& color)
{
    cairo_set_source_rgba(cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0);
}

// Clips to the scissor rectangle, keeping the current path.
void applyScissor(cairo_t* cr, const DrawState& state)
{
    if (!state.scissor)
        return;
    // cairo_clip intersects with the clip in force and consumes the current path. The path is
    // therefore copied first and put back afterwards, and callers wrap this in cairo_save and
    // cairo_restore to get the old clip back.
    cairo_path_t* const path = cairo_copy_path(cr);
    cairo_new_path(cr);
    // The rectangle is in user space, so the matrix must still be the one the scissor was given
    // under.
    cairo_rectangle(cr, state.scissorX, state.scissorY, state.scissorW, state.scissorH);
    cairo_clip(cr);
    if (path != nullptr) {
        if (path->status == CAIRO_STATUS_SUCCESS)
            cairo_append_path(cr, path);
        cairo_path_destroy(path);
    }
}

} // namespace

struct NanoVG::PrivateData {
    const bool antialias;
    std::vector<Font> fonts;
    // Never empty: it starts with one state, beginFrame resets it to one, and restore keeps the
    // last.
    std::vector<DrawState> states{DrawState{}};
    // Non-null exactly while a frame is open. It is borrowed from the caller of beginFrame, so no
    // reference is taken.
    cairo_t* cr = nullptr;
    float devicePixelRatio = 1.0f;

    explicit PrivateData(int flags) : antialias((flags & CREATE_ANTIALIAS) != 0) {}

    ~PrivateData()
    {
        for (Font& font : fonts)
            releaseFont(font);
    }

    DrawState& state() noexcept { return states.back(); }

    // Draws one glyph of `font` (already sized) with its origin at the device
    // position (x, y), as a mask in the current source.
    void drawGlyph(const Font& font, FT_UInt index, double x, double y);
};

// Expects the identity matrix on cr, as text sets it, because positions are in device pixels. A
// glyph that cannot be loaded or rendered is skipped without stopping the rest of the text.
void NanoVG::PrivateData::drawGlyph(const Font& font, FT_UInt index, double x, double y)
{
    // Hinting is off to match the unhinted advances used for layout. Embedded bitmaps are refused
    // because the shift below needs an outline.
    if (FT_Load_Glyph(font.face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
        return;
    const FT_GlyphSlot slot = font.face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE)
        return;
    // Whole pixels go into the mask's position, the fraction into the outline.
    const double left = std::floor(x);
    const double top = std::floor(y);
    // Outline units are 1/64 pixel and y points up, hence the minus sign. For (10.25, 20.75) the
    // mask is based at (10, 20) and the outline moves by 16 and -48.
    FT_Outline_Translate(&slot->outline, static_cast<FT_Pos>(std::lround((x - left) * 64.0)),
                         -static_cast<FT_Pos>(std::lround((y - top) * 64.0)));
    if (FT_Render_Glyph(slot, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0)
        return;
    const FT_Bitmap& bitmap = slot->bitmap;
    // Blank glyphs such as a space have no bitmap. Their width is already counted in the layout
    // done by text.
    if (bitmap.width == 0 || bitmap.rows == 0)
        return;

    const int width = static_cast<int>(bitmap.width);
    const int rows = static_cast<int>(bitmap.rows);
    cairo_surface_t* const mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, rows);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(mask);
        return;
    }
    // Cairo requires a flush before the pixels are accessed directly, and cairo_surface_mark_dirty
    // after they are changed.
    cairo_surface_flush(mask);
    unsigned char* const pixels = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    const int pitch = bitmap.pitch;
    for (int row = 0; row < rows; ++row) {
        // A positive pitch stores the top row first. With a negative pitch the rows are stored
        // from the bottom up, so the top one is the last in memory.
        const unsigned char* source = bitmap.buffer + (pitch >= 0 ? row * pitch : (rows - 1 - row) * -pitch);
        unsigned char* const target = pixels + row * stride;
        // Monochrome rows pack eight pixels to a byte, the leftmost in the highest bit: column 10
        // is bit 0x20 of byte 1.
        if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
            for (int column = 0; column < width; ++column)
                target[column] = (source[column >> 3] & (0x80 >> (column & 7))) != 0 ? 255 : 0;
        } else {
            // Coverage is stretched to 0..255. With 256 grey levels the bytes are copied; with 5
            // levels a value of 2 becomes 2 * 255 / 4 = 127.
            const int levels = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
            for (int column = 0; column < width; ++column)
                target[column] = static_cast<unsigned char>(levels == 255 ? source[column] : source[column] * 255 / levels);
        }
    }
    cairo_surface_mark_dirty(mask);
    // bitmap_top counts upwards from the baseline, so it is subtracted: a baseline at 20 and a
    // bitmap_top of 12 put the mask's first row at 8.
    cairo_mask_surface(cr, mask, left + slot->bitmap_left, top - slot->bitmap_top);
    cairo_surface_destroy(mask);
}

NanoVG::NanoVG(int flags) : pData(new PrivateData(flags)) {}

NanoVG::~NanoVG()
{
    // Undoes the cairo_save of an open frame, so that the caller's context is left balanced.
    if (pData->cr != nullptr)
        endFrame();
    delete pData;
}

void NanoVG::beginFrame(NativeGraphics context, unsigned int width, unsigned int height, float devicePixelRatio)
{
    // A frame still open is closed first, so its cairo_save gets its restore even when the new
    // context is a different one.
    if (pData->cr != nullptr)
        endFrame();
    pData->states.assign(1, DrawState{});
    pData->devicePixelRatio = devicePixelRatio > 0.0f ? devicePixelRatio : 1.0f;
    DISTRHO_SAFE_ASSERT_RETURN(context != nullptr, );
    // A context already in an error state ignores drawing. It is refused before cr is set, so no
    // frame opens and the drawing calls return early.
    DISTRHO_SAFE_ASSERT_RETURN(cairo_status(context) == CAIRO_STATUS_SUCCESS, );

    pData->cr = context;
    cairo_save(context);
    // A path left on the context would otherwise become part of the clip region below.
    cairo_new_path(context);
    cairo_rectangle(context, 0, 0, width, height);
    cairo_clip(context);
    cairo_set_antialias(context, pData->antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(context, CAIRO_FILL_RULE_WINDING);
}

void NanoVG::endFrame()
{
    cairo_t* const cr = pData->cr;
    if (cr == nullptr)
        return;
    // The path is not part of what cairo_save stores, so it has to be cleared separately or it
    // would stay on the caller's context.
    cairo_new_path(cr);
    cairo_restore(cr);
    pData->cr = nullptr;
}

bool NanoVG::isInFrame() const noexcept
{
    return pData->cr != nullptr;
}

float NanoVG::getDevicePixelRatio() const noexcept
{
    return pData->devicePixelRatio;
}

void NanoVG::save()
{
    // A full stack ignores the call.
    if (pData->states.size() < kMaxStates)
        pData->states.push_back(pData->state());
}

void NanoVG::restore()
{
    if (pData->states.size() > 1)
        pData->states.pop_back();
}

void NanoVG::reset()
{
    pData->state() = DrawState{};
}

void NanoVG::fillColor(const Color& color)
{
    pData->state().fill = color;
}

void NanoVG::beginPath()
{
    if (pData->cr != nullptr)
        cairo_new_path(pData->cr);
}

// Negative extents are turned round: x = 50 with w = -20 becomes x = 30 with w = 20.
void NanoVG::rect(float x, float y, float w, float h)
{
    cairo_t* const cr = pData->cr;
    if (cr == nullptr)
        return;
    // Always the same winding, so that shapes in one path add up.
    if (w < 0) { x += w; w = -w; }
    if (h < 0) { y += h; h = -h; }
    cairo_rectangle(cr, x, y, w, h);
}

void NanoVG::roundedRect(float x, float y, float w, float h, float r)
{
    cairo_t* const cr = pData->cr;
    if (cr == nullptr)
        return;
    if (w < 0) { x += w; w = -w; }
    if (h < 0) { y += h; h = -h; }
    // The radius is limited to half the shorter side, so that opposite corners cannot overlap: a
    // 100 x 20 rectangle with r = 15 gets 10.
    const double radius = std::fmin(static_cast<double>(r), std::fmin(w, h) * 0.5);
    // A negative or barely visible radius gives a plain rectangle.
    if (!(radius >= 0.1)) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    const double quarter = M_PI / 2.0;
    // Without a new sub-path, Cairo would draw a line from the current point to the first arc.
    cairo_new_sub_path(cr);
    // The arcs run from the top right corner clockwise on screen, the same winding as
    // cairo_rectangle. Cairo joins them with the straight sides.
    cairo_arc(cr, x + w - radius, y + radius, radius, -quarter, 0.0);
    cairo_arc(cr, x + w - radius, y + h - radius, radius, 0.0, quarter);
    cairo_arc(cr, x + radius, y + h - radius, radius, quarter, 2.0 * quarter);
    cairo_arc(cr, x + radius, y + radius, radius, 2.0 * quarter, 3.0 * quarter);
    cairo_close_path(cr);
}

void NanoVG::fill()
{
    cairo_t* const cr = pData->cr;
    if (cr == nullptr)
        return;
    // Confines the scissor's clip and the colour to this one fill. The path is outside the saved
    // state, and the preserving fill keeps it for further calls.
    cairo_save(cr);
    applyScissor(cr, pData->state());
    setSourceColor(cr, pData->state().fill);
    cairo_fill_preserve(cr);
    cairo_restore(cr);
}

void NanoVG::scissor(float x, float y, float w, float h)
{
    DrawState& state = pData->state();
    state.scissor = true;
    state.scissorX = x;
    state.scissorY = y;
    // Negative extents become 0, which clips everything away.
    state.scissorW = std::fmax(0.0f, w);
    state.scissorH = std::fmax(0.0f, h);
}

void NanoVG::resetScissor()
{
    pData->state().scissor = false;
}

NanoVG::FontId NanoVG::createFontFromMemory(const char* name, const unsigned char* data, std::size_t dataSize, bool freeData)
{
    Font font;
    // Set before the first check, so that releaseFont frees an owned buffer on each failing exit.
    font.ownedData = freeData ? const_cast<unsigned char*>(data) : nullptr;
    if (name == nullptr || name[0] == '\0' || data == nullptr || dataSize == 0 || findFont(name) >= 0) {
        releaseFont(font);
        return -1;
    }
    if (FT_Init_FreeType(&font.library) != 0) {
        // After a failed initialisation there is no library to close, so releaseFont must see
        // null.
        font.library = nullptr;
        releaseFont(font);
        d_stderr("Cannot initialise FreeType for font \"%s\"", name);
        return -1;
    }
    // The order matters: the face may be read only once it has opened. Requiring the ascender to
    // exceed the descender keeps the height below positive, and the units per em are a divisor in
    // text.
    if (FT_New_Memory_Face(font.library, data, static_cast<FT_Long>(dataSize), 0, &font.face) != 0
        || !FT_IS_SCALABLE(font.face) || font.face->units_per_EM == 0
        || font.face->ascender <= font.face->descender) {
        releaseFont(font);
        d_stderr("Font \"%s\" is not a usable scalable font", name);
        return -1;
    }
    // With an ascender of 1600 and a descender of -400 the height is 2000, giving fractions of 0.8
    // and -0.2.
    const double height = static_cast<double>(font.face->ascender) - font.face->descender;
    font.unitsPerEm = font.face->units_per_EM;
    font.ascender = font.face->ascender / height;
    font.descender = font.face->descender / height;
    try {
        font.name = name;
        // The list's copy takes over the handles; the local one is simply dropped. If the list
        // cannot grow, the local copy is still the owner and is released.
        pData->fonts.push_back(font);
    } catch (...) {
        releaseFont(font);
        return -1;
    }
    return static_cast<FontId>(pData->fonts.size() - 1);
}

NanoVG::FontId NanoVG::findFont(const char* name) const noexcept
{
    if (name == nullptr)
        return -1;
    // createFontFromMemory refuses names already taken, so at most one entry matches.
    for (std::size_t i = 0; i < pData->fonts.size(); ++i)
        if (pData->fonts[i].name == name)
            return static_cast<FontId>(i);
    return -1;
}

void NanoVG::fontSize(float size)
{
    pData->state().fontSize = size;
}

void NanoVG::fontFace(const char* name)
{
    pData->state().font = findFont(name);
}

void NanoVG::fontFaceId(FontId font)
{
    pData->state().font = font;
}

void NanoVG::textAlign(int align)
{
    pData->state().align = align;
}

// Decodes the text, lays it out in drawing units, then rasterises glyph by glyph in device space.
// The current path survives, since applyScissor puts it back and masks do not use it.
float NanoVG::text(float x, float y, const char* string, const char* end)
{
    cairo_t* const cr = pData->cr;
    if (cr == nullptr || string == nullptr)
        return x;
    const std::size_t length = end != nullptr ? (end > string ? static_cast<std::size_t>(end - string) : 0) : std::strlen(string);
    if (length == 0)
        return x;
    const DrawState& state = pData->state();
    if (state.font < 0 || static_cast<std::size_t>(state.font) >= pData->fonts.size() || !(state.fontSize > 0.0f))
        return x;
    const Font& font = pData->fonts[static_cast<std::size_t>(state.font)];

    std::vector<uint32_t> codepoints;
    // A single malformed sequence suppresses the whole text, not just the bad character.
    if (!decodeUtf8(string, length, codepoints))
        return x;

    // Layout in drawing units, from the unhinted advances.
    std::vector<FT_UInt> glyphs(codepoints.size());
    std::vector<double> offsets(codepoints.size());
    // At size 16 with 2048 units per em, an advance of 1024 units becomes 8.
    const double unitsToSize = static_cast<double>(state.fontSize) / font.unitsPerEm;
    double advance = 0.0;
    for (std::size_t i = 0; i < codepoints.size(); ++i) {
        // A character the font lacks yields index 0, the font's missing-glyph shape, and is still
        // laid out and drawn.
        glyphs[i] = FT_Get_Char_Index(font.face, codepoints[i]);
        // The offset is taken before the glyph's own advance is added, so the first glyph sits at
        // 0.
        offsets[i] = advance;
        FT_Fixed units = 0;
        if (FT_Get_Advance(font.face, glyphs[i], FT_LOAD_NO_SCALE, &units) == 0)
            advance += units * unitsToSize;
    }

    double startX = x;
    // For x = 100 and an advance of 40, centred text starts at 80 and right-aligned text at 60.
    if (state.align & ALIGN_CENTER)
        startX = x - advance * 0.5;
    else if (state.align & ALIGN_RIGHT)
        startX = x - advance;
    double baseline = y;
    if (state.align & ALIGN_TOP)
        baseline = y + font.ascender * state.fontSize;
    else if (state.align & ALIGN_MIDDLE)
        baseline = y + (font.ascender + font.descender) * 0.5 * state.fontSize;
    else if (state.align & ALIGN_BOTTOM)
        baseline = y + font.descender * state.fontSize;

    // Glyphs are rasterised at the device's resolution (a scaled context,
    // as with automatic scaling, gets sharp text) and placed in device space.
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    // Only the horizontal scale is considered. When it is zero, as under a quarter turn, the font
    // size is used unscaled.
    const double scale = std::fabs(matrix.xx) > 0.0 ? std::fabs(matrix.xx) : 1.0;
    // FreeType takes sizes in 1/64 point, and at 72 dpi a point is a pixel: size 16 at scale 1.5
    // gives 24 pixels, or 1536. The size is set on each call because the face is shared by texts
    // of different sizes.
    const FT_F26Dot6 deviceSize = static_cast<FT_F26Dot6>(std::lround(state.fontSize * scale * 64.0));
    if (deviceSize > 0 && FT_Set_Char_Size(font.face, 0, deviceSize, 72, 72) == 0) {
        cairo_save(cr);
        // Must come before the identity matrix, since the scissor is in drawing units.
        applyScissor(cr, state);
        setSourceColor(cr, state.fill);
        cairo_identity_matrix(cr);
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            double deviceX = startX + offsets[i];
            double deviceY = baseline;
            // Applies the matrix read earlier, as the context's own is now the identity.
            cairo_matrix_transform_point(&matrix, &deviceX, &deviceY);
            pData->drawGlyph(font, glyphs[i], deviceX, deviceY);
        }
        cairo_restore(cr);
    }
    // The end of the text, not x plus its width: centred text returns x plus half the advance. It
    // is returned even if no size could be set and nothing was drawn.
    return static_cast<float>(startX + advance);
}

bool NanoVG::loadSharedResources()
{
    if (findFont(kSharedFontName) >= 0)
        return true;
    // The embedded data stays with the program, hence no ownership is passed.
    return createFontFromMemory(kSharedFontName, Resources::dejavusans_ttf, Resources::dejavusans_ttf_size, false) >= 0;
}

namespace graphics {

// Cairo keeps saved states on its own stack, so the token is a constant that restoreScaled
// ignores. Calls must therefore be nested properly.
unsigned long saveScaled(NativeGraphics context, double factor)
{
    cairo_save(context);
    if (factor != 1.0)
        cairo_scale(context, factor, factor);
    return 0;
}

void restoreScaled(NativeGraphics context, unsigned long)
{
    cairo_restore(context);
}

NativeImage renderToImage(unsigned int width, unsigned int height, const std::function<void(NativeGraphics)>& draw)
{
    cairo_surface_t* const image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                                              static_cast<int>(height));
    // If the surface cannot be created, draw is not called and the surface in its error state is
    // returned; the caller destroys it in the same way.
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        cairo_t* const cr = cairo_create(image);
        draw(cr);
        cairo_destroy(cr);
        // Completes pending drawing, so that the caller can read the pixels directly.
        cairo_surface_flush(image);
    }
    return image;
}

} // namespace graphics
} // namespace DISTRHO
