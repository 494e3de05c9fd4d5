// The NanoVG context on Cairo, glyphs rasterised with FreeType.
#include "NanoVG.hpp"

#include "GraphicsBackend.hpp"
#include "Log.hpp"
#include "NanoVGState.hpp"

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace DISTRHO {
namespace {

// One registered font: its data and a FreeType face of its own. Glyphs are
// rasterised here and reach Cairo only as alpha masks, so Cairo's own font
// caches never refer to our faces or our data (which, in a plug-in, may be
// unloaded while the host keeps using Cairo).
struct Font {
    std::string name;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    FT_UShort unitsPerEm = 0;
};

// Font has no destructor and copies share the same handles, so each font is released by hand,
// once. The face goes first because FT_Done_FreeType also destroys the faces of its library. Null
// handles are skipped, which lets addFont call this on a half-built font.
void releaseFont(Font& font) noexcept
{
    if (font.face != nullptr)
        FT_Done_Face(font.face);
    if (font.library != nullptr)
        FT_Done_FreeType(font.library);
    font.face = nullptr;
    font.library = nullptr;
}

// Decodes UTF-8; false for malformed text (overlong forms, surrogates,
// truncated sequences, values past U+10FFFF).
bool decodeUtf8(const char* text, std::size_t length, std::vector<uint32_t>& codepoints)
{
    // Read as unsigned bytes: where char is signed, a lead byte such as 0xC3 would be negative and
    // pass the test for ASCII.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* const end = p + length;
    while (p < end) {
        const unsigned char lead = *p++;
        uint32_t value;
        int more;
        uint32_t minimum;
        if (lead < 0x80) {
            codepoints.push_back(lead);
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            // minimum is the smallest value that needs this many bytes. The bytes C3 A9 give 0x03
            // here, then (0x03 << 6) | 0x29 = 0xE9, which is above 0x80 and accepted.
            value = lead & 0x1F; more = 1; minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            value = lead & 0x0F; more = 2; minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            value = lead & 0x07; more = 3; minimum = 0x10000;
        } else {
            // A continuation byte (0x80 to 0xBF) in lead position ends up here, as do 0xF8 and
            // above.
            return false;
        }
        // Checked before the loop so that it never reads past end.
        if (end - p < more)
            return false;
        for (int i = 0; i < more; ++i, ++p) {
            if ((*p & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (*p & 0x3F);
        }
        // C0 80 decodes to 0, below its minimum of 0x80, and is refused as overlong.
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        codepoints.push_back(value);
    }
    return true;
}

void setSourceColor(cairo_t* cr, const Color& color)
{
    // Cairo takes channels from 0 to 1: 255 becomes 1.0 and 51 becomes 0.2.
    cairo_set_source_rgba(cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0);
}

} // namespace

struct NanoVG::PrivateData : NanoVGState {
    std::vector<Font> fonts;
    // Borrowed from the caller of openFrame and set only until closeFrame. The drawing methods
    // take null to mean "no frame" and do nothing.
    cairo_t* cr = nullptr;


    ~PrivateData() override
    {
        for (Font& font : fonts)
            releaseFont(font);
    }

    bool inFrame() const noexcept override { return cr != nullptr; }
    void openFrame(NativeGraphics context, unsigned int width, unsigned int height) override;
    void closeFrame() noexcept override;
    std::size_t fontCount() const noexcept override { return fonts.size(); }
    const std::string& fontName(std::size_t index) const noexcept override { return fonts[index].name; }
    bool addFont(const char* name, const unsigned char* data, std::size_t dataSize) override;

    // Draws one glyph of `font` (already sized) with its origin at the device
    // position (x, y), as a mask in the current source.
    void drawGlyph(const Font& font, FT_UInt index, double x, double y);
};

void NanoVG::PrivateData::drawGlyph(const Font& font, FT_UInt index, double x, double y)
{
    // Without hinting the shapes match the unhinted advances that text lays out with.
    // FT_LOAD_NO_BITMAP keeps embedded bitmaps out, since only an outline can be shifted by a
    // fraction of a pixel.
    if (FT_Load_Glyph(font.face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
        return;
    const FT_GlyphSlot slot = font.face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE)
        return;
    // Whole pixels go into the mask's position, the fraction into the outline.
    const double left = std::floor(x);
    const double top = std::floor(y);
    // FreeType counts in 1/64 pixel with y pointing up, hence the minus. For x = 10.25 and y =
    // 20.5 the outline moves by 16 and -32 units, and the mask is placed from (10, 20).
    FT_Outline_Translate(&slot->outline, static_cast<FT_Pos>(std::lround((x - left) * 64.0)),
                         -static_cast<FT_Pos>(std::lround((y - top) * 64.0)));
    // Rendering replaces the slot's outline with a bitmap and sets bitmap_left and bitmap_top from
    // the shifted outline, so the translation has to come first.
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
        return;
    const FT_Bitmap& bitmap = slot->bitmap;
    // A space has no pixels and leaves here; its advance was already counted in text.
    if (bitmap.width == 0 || bitmap.rows == 0 || bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
        return;

    const int width = static_cast<int>(bitmap.width);
    const int rows = static_cast<int>(bitmap.rows);
    cairo_surface_t* const mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, rows);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(mask);
        return;
    }
    cairo_surface_flush(mask);
    unsigned char* const pixels = cairo_image_surface_get_data(mask);
    // Cairo pads its rows, so the stride can exceed the width and rows must be stepped by it.
    const int stride = cairo_image_surface_get_stride(mask);
    const int pitch = bitmap.pitch;
    // The highest grey level. With 256 greys the bytes are copied as they are; with 17 greys,
    // level 8 becomes 8 * 255 / 16 = 127.
    const int levels = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
    for (int row = 0; row < rows; ++row) {
        // A negative pitch means the bottom row is stored first. With 3 rows and a pitch of -8,
        // row 0 is read from offset 16 and row 2 from offset 0.
        const unsigned char* source = bitmap.buffer + (pitch >= 0 ? row * pitch : (rows - 1 - row) * -pitch);
        unsigned char* const target = pixels + row * stride;
        for (int column = 0; column < width; ++column)
            target[column] = static_cast<unsigned char>(levels == 255 ? source[column] : source[column] * 255 / levels);
    }
    // Tells Cairo that the pixels were changed behind its back; it must precede the use as a mask.
    cairo_surface_mark_dirty(mask);
    // bitmap_top is the distance from the baseline up to the top row, so it is subtracted. The
    // context must have an identity matrix here, as text sets, for mask pixels to fall on device
    // pixels.
    cairo_mask_surface(cr, mask, left + slot->bitmap_left, top - slot->bitmap_top);
    cairo_surface_destroy(mask);
}

NanoVG::NanoVG() : pData(new PrivateData) {}

NanoVGState& NanoVG::sharedState() const noexcept
{
    return *pData;
}

void NanoVG::PrivateData::openFrame(NativeGraphics context, unsigned int width, unsigned int height)
{
    DISTRHO_SAFE_ASSERT_RETURN(cairo_status(context) == CAIRO_STATUS_SUCCESS, );

    // Stored only after the status check, so a context already in error leaves the frame closed.
    cr = context;
    cairo_save(context);
    // The path is not part of what cairo_save keeps, so a leftover one would otherwise join the
    // clip rectangle. cairo_clip then consumes the rectangle, and the frame starts with an empty
    // path.
    cairo_new_path(context);
    cairo_rectangle(context, 0, 0, width, height);
    cairo_clip(context);
    cairo_set_antialias(context, CAIRO_ANTIALIAS_GRAY);
    cairo_set_fill_rule(context, CAIRO_FILL_RULE_WINDING);
}

void NanoVG::PrivateData::closeFrame() noexcept
{
    // cairo_restore undoes the clip and the settings but not the path, which is therefore cleared
    // separately.
    cairo_new_path(cr);
    cairo_restore(cr);
    cr = nullptr;
}

void NanoVG::beginPath()
{
    if (pData->cr != nullptr)
        cairo_new_path(pData->cr);
}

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
    // A negative size extends to the other side: x = 100, w = -40 becomes x = 60, w = 40.
    if (w < 0) { x += w; w = -w; }
    if (h < 0) { y += h; h = -h; }
    // Limited to half the shorter side, so that opposite corners never overlap: a 100 x 20 box
    // with r = 15 gets a radius of 10.
    const double radius = std::fmin(static_cast<double>(r), std::fmin(w, h) * 0.5);
    // Written as a negation so that a NaN radius also takes the plain rectangle.
    if (!(radius >= 0.1)) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    const double quarter = M_PI / 2.0;
    // Without a new sub-path, the first arc would be joined by a line to the end of the previous
    // shape.
    cairo_new_sub_path(cr);
    // From the top right corner clockwise on screen, the same winding as cairo_rectangle.
    // cairo_arc itself draws the straight edge from the end of the previous arc.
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
    cairo_save(cr);
    setSourceColor(cr, pData->state.fill);
    // Keeps the path, so the same shape can be filled again until beginPath clears it.
    cairo_fill_preserve(cr);
    cairo_restore(cr);
}

bool NanoVG::PrivateData::addFont(const char* name, const unsigned char* data, std::size_t dataSize)
{
    Font font;
    if (FT_Init_FreeType(&font.library) != 0) {
        // Keeps releaseFont from handing FreeType a library that was never set up.
        font.library = nullptr;
        releaseFont(font);
        d_stderr("Cannot initialise FreeType for font \"%s\"", name);
        return false;
    }
    // FreeType reads the data in place, so the buffer must outlive the face. The face is examined
    // only once it has opened, and units_per_EM must not be zero because text divides by it.
    if (FT_New_Memory_Face(font.library, data, static_cast<FT_Long>(dataSize), 0, &font.face) != 0
        || !FT_IS_SCALABLE(font.face) || font.face->units_per_EM == 0
        || font.face->ascender <= font.face->descender) {
        releaseFont(font);
        d_stderr("Font \"%s\" is not a usable scalable font", name);
        return false;
    }
    font.unitsPerEm = font.face->units_per_EM;
    return appendFont(fonts, font, name, releaseFont);
}

// Draws on the baseline y with the first registered font and returns the x where the next text
// would start, in drawing units. Malformed UTF-8 draws nothing and returns x unchanged.
float NanoVG::text(float x, float y, const char* string, const char* end)
{
    std::size_t length = 0;
    if (!pData->textToDraw(string, end, length))
        return x;
    cairo_t* const cr = pData->cr;
    const NanoVGDrawState& state = pData->state;
    const Font& font = pData->fonts.front();

    std::vector<uint32_t> codepoints;
    if (!decodeUtf8(string, length, codepoints))
        return x;

    // Layout in drawing units, from the unhinted advances.
    std::vector<FT_UInt> glyphs(codepoints.size());
    std::vector<double> offsets(codepoints.size());
    // At size 16 with 2048 units per em, an advance of 1024 units adds 8.
    const double unitsToSize = static_cast<double>(state.fontSize) / font.unitsPerEm;
    double advance = 0.0;
    for (std::size_t i = 0; i < codepoints.size(); ++i) {
        // A character the font lacks gives index 0, the font's missing-glyph shape, which is laid
        // out and drawn like any other.
        glyphs[i] = FT_Get_Char_Index(font.face, codepoints[i]);
        offsets[i] = advance;
        FT_Fixed units = 0;
        if (FT_Get_Advance(font.face, glyphs[i], FT_LOAD_NO_SCALE, &units) == 0)
            advance += units * unitsToSize;
    }

    // Glyphs are rasterised at the device's resolution (a scaled context,
    // as with automatic scaling, gets sharp text) and placed in device space.
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    const double scale = std::fabs(matrix.xx) > 0.0 ? std::fabs(matrix.xx) : 1.0;
    // In 1/64 pixel: size 14 in a context scaled by 2 gives 28 * 64 = 1792. At 72 dpi a point
    // equals a pixel.
    const FT_F26Dot6 deviceSize = static_cast<FT_F26Dot6>(std::lround(state.fontSize * scale * 64.0));
    if (deviceSize > 0 && FT_Set_Char_Size(font.face, 0, deviceSize, 72, 72) == 0) {
        cairo_save(cr);
        setSourceColor(cr, state.fill);
        // The glyphs are already rasterised at device size, so the scale must not apply again. The
        // copy in matrix still turns each origin into device coordinates.
        cairo_identity_matrix(cr);
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            double deviceX = x + offsets[i];
            double deviceY = y;
            cairo_matrix_transform_point(&matrix, &deviceX, &deviceY);
            pData->drawGlyph(font, glyphs[i], deviceX, deviceY);
        }
        cairo_restore(cr);
    }
    return static_cast<float>(x + advance);
}

namespace graphics {

unsigned long saveScaled(NativeGraphics context, double factor)
{
    // Saves even for a factor of 1, because restoreScaled restores unconditionally. The returned 0
    // is a placeholder that restoreScaled ignores.
    cairo_save(context);
    if (factor != 1.0)
        cairo_scale(context, factor, factor);
    return 0;
}

void restoreScaled(NativeGraphics context, unsigned long)
{
    cairo_restore(context);
}

// The caller owns the image and must destroy it. If it cannot be created, draw is not called and
// the result is a surface in an error state, not null.
NativeImage renderToImage(unsigned int width, unsigned int height, const std::function<void(NativeGraphics)>& draw)
{
    cairo_surface_t* const image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                                              static_cast<int>(height));
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        cairo_t* const cr = cairo_create(image);
        draw(cr);
        cairo_destroy(cr);
        cairo_surface_flush(image);
    }
    return image;
}

} // namespace graphics
} // namespace DISTRHO
