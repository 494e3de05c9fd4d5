// The NanoVG context on GDI+ (Windows), through its flat API. Fonts are
// loaded from memory into a private font collection of their own, so the
// embedded font never becomes visible to the rest of the system. Text is
// drawn anti-aliased in the exact fill colour; shapes are anti-aliased where
// GDI+ does it (Windows; Wine fills them without).
#include "NanoVG.hpp"

#include "GdiplusSession.hpp"
#include "GraphicsBackend.hpp"
#include "Log.hpp"
#include "NanoVGState.hpp"
#include "platform/utf_windows.hpp"

#include <windows.h>
#include <gdiplus.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace DISTRHO {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

struct GdiplusProcess {
    std::mutex mutex;
    unsigned int sessions = 0;
    ULONG_PTR token = 0;
};

GdiplusProcess& gdiplusProcess()
{
    static GdiplusProcess* const process = new GdiplusProcess; // outlives every session
    return *process;
}

struct Font {
    std::string name;
    GpFontCollection* collection = nullptr;
    GpFontFamily* family = nullptr; // belongs to the collection
    // The cell's ascent as a fraction of the em size: from the baseline to
    // the top of the box GDI+ lays text out in.
    double cellAscent = 0;
};

void releaseFont(Font& font) noexcept
{
    if (font.collection != nullptr)
        GdipDeletePrivateFontCollection(&font.collection);
    font.collection = nullptr;
    font.family = nullptr;
}

ARGB argbOf(const Color& color) noexcept
{
    return (static_cast<ARGB>(color.alpha) << 24) | (static_cast<ARGB>(color.red) << 16)
         | (static_cast<ARGB>(color.green) << 8) | static_cast<ARGB>(color.blue);
}

// UTF-16 for GDI+; false for no text and for malformed UTF-8, which Cairo
// does not draw either.
bool toUtf16(const char* text, std::size_t length, std::wstring& wide)
{
    const std::string_view utf8(text, length);
    if (utf8.empty() || utf8.size() > 0x7fffffff || !lx4platform::isValidUtf8(utf8))
        return false;
    wide = lx4platform::utf8ToWide(utf8);
    return true;
}

} // namespace

GdiplusSession::GdiplusSession() noexcept
{
    GdiplusProcess& process = gdiplusProcess();
    std::lock_guard<std::mutex> lock(process.mutex);
    if (process.sessions == 0) {
        GdiplusStartupInput input;
        if (GdiplusStartup(&process.token, &input, nullptr) != Ok) {
            d_stderr("GDI+ did not start: the editor cannot draw");
            return;
        }
    }
    ++process.sessions;
    valid_ = true;
}

GdiplusSession::~GdiplusSession()
{
    if (!valid_)
        return;
    GdiplusProcess& process = gdiplusProcess();
    std::lock_guard<std::mutex> lock(process.mutex);
    if (--process.sessions == 0)
        GdiplusShutdown(process.token);
}

struct NanoVG::PrivateData : NanoVGState {
    // Declared first: GDI+ stays up until every font and format below is gone.
    GdiplusSession session;
    std::vector<Font> fonts;
    GpGraphics* graphics = nullptr;
    GraphicsState frameState = 0;
    GpPath* path = nullptr;
    // Lays text out from its origin, without the padding GDI+ adds by default,
    // measuring trailing spaces too, as the advances do.
    GpStringFormat* format = nullptr;

    PrivateData()
    {
        if (!session.isValid())
            return;
        GdipCreatePath(FillModeWinding, &path);
        GpStringFormat* typographic = nullptr;
        if (GdipStringFormatGetGenericTypographic(&typographic) == Ok
            && GdipCloneStringFormat(typographic, &format) == Ok) {
            GdipSetStringFormatFlags(format, StringFormatFlagsNoWrap | StringFormatFlagsNoClip
                                                 | StringFormatFlagsMeasureTrailingSpaces);
        }
    }

    ~PrivateData() override
    {
        for (Font& font : fonts)
            releaseFont(font);
        if (format != nullptr)
            GdipDeleteStringFormat(format);
        if (path != nullptr)
            GdipDeletePath(path);
    }

    bool inFrame() const noexcept override { return graphics != nullptr; }
    void openFrame(NativeGraphics context, unsigned int width, unsigned int height) override;
    void closeFrame() noexcept override;
    std::size_t fontCount() const noexcept override { return fonts.size(); }
    const std::string& fontName(std::size_t index) const noexcept override { return fonts[index].name; }
    bool addFont(const char* name, const unsigned char* data, std::size_t dataSize) override;
};

NanoVG::NanoVG() : pData(new PrivateData) {}

NanoVGState& NanoVG::sharedState() const noexcept
{
    return *pData;
}

void NanoVG::PrivateData::openFrame(NativeGraphics context, unsigned int width, unsigned int height)
{
    DISTRHO_SAFE_ASSERT_RETURN(path != nullptr, );

    if (GdipSaveGraphics(context, &frameState) != Ok)
        return;
    graphics = context;
    GdipResetPath(path);
    GdipSetClipRect(context, 0, 0, static_cast<REAL>(width), static_cast<REAL>(height), CombineModeIntersect);
    GdipSetSmoothingMode(context, SmoothingModeAntiAlias);
    // Pixel centres at half coordinates, as in the Cairo backend: a rectangle
    // on whole coordinates covers whole pixels.
    GdipSetPixelOffsetMode(context, PixelOffsetModeHalf);
    GdipSetTextRenderingHint(context, TextRenderingHintAntiAlias);
}

void NanoVG::PrivateData::closeFrame() noexcept
{
    GdipResetPath(path);
    GdipRestoreGraphics(graphics, frameState);
    graphics = nullptr;
}

void NanoVG::beginPath()
{
    if (pData->graphics != nullptr)
        GdipResetPath(pData->path);
}

void NanoVG::rect(float x, float y, float w, float h)
{
    if (pData->graphics == nullptr)
        return;
    // Always the same winding, so that shapes in one path add up.
    if (w < 0) { x += w; w = -w; }
    if (h < 0) { y += h; h = -h; }
    GdipAddPathRectangle(pData->path, x, y, w, h);
}

void NanoVG::roundedRect(float x, float y, float w, float h, float r)
{
    if (pData->graphics == nullptr)
        return;
    if (w < 0) { x += w; w = -w; }
    if (h < 0) { y += h; h = -h; }
    float radius = r < w * 0.5f ? r : w * 0.5f;
    if (radius > h * 0.5f)
        radius = h * 0.5f;
    if (!(radius >= 0.1f)) {
        GdipAddPathRectangle(pData->path, x, y, w, h);
        return;
    }
    // Clockwise from the top edge's right end, as the Cairo backend goes.
    const float d = radius * 2.0f;
    GpPath* const path = pData->path;
    GdipStartPathFigure(path);
    GdipAddPathArc(path, x + w - d, y, d, d, 270.0f, 90.0f);
    GdipAddPathArc(path, x + w - d, y + h - d, d, d, 0.0f, 90.0f);
    GdipAddPathArc(path, x, y + h - d, d, d, 90.0f, 90.0f);
    GdipAddPathArc(path, x, y, d, d, 180.0f, 90.0f);
    GdipClosePathFigure(path);
}

void NanoVG::fill()
{
    GpGraphics* const graphics = pData->graphics;
    if (graphics == nullptr)
        return;
    GpSolidFill* brush = nullptr;
    if (GdipCreateSolidFill(argbOf(pData->state.fill), &brush) != Ok)
        return;
    GdipFillPath(graphics, brush, pData->path);
    GdipDeleteBrush(brush);
}

bool NanoVG::PrivateData::addFont(const char* name, const unsigned char* data, std::size_t dataSize)
{
    Font font;
    if (dataSize > 0x7fffffff || !session.isValid()) {
        releaseFont(font);
        return false;
    }
    INT found = 0;
    UINT16 em = 0, ascent = 0, descent = 0;
    if (GdipNewPrivateFontCollection(&font.collection) != Ok) {
        font.collection = nullptr;
        releaseFont(font);
        d_stderr("Cannot make a font collection for font \"%s\"", name);
        return false;
    }
    if (GdipPrivateAddMemoryFont(font.collection, data, static_cast<INT>(dataSize)) != Ok
        || GdipGetFontCollectionFamilyList(font.collection, 1, &font.family, &found) != Ok || found != 1
        || GdipGetEmHeight(font.family, FontStyleRegular, &em) != Ok
        || GdipGetCellAscent(font.family, FontStyleRegular, &ascent) != Ok
        || GdipGetCellDescent(font.family, FontStyleRegular, &descent) != Ok || em == 0 || ascent + descent == 0) {
        releaseFont(font);
        d_stderr("Font \"%s\" is not a usable scalable font", name);
        return false;
    }
    font.cellAscent = static_cast<double>(ascent) / em;
    return appendFont(fonts, font, name, releaseFont);
}

float NanoVG::text(float x, float y, const char* string, const char* end)
{
    std::size_t length = 0;
    if (pData->format == nullptr || !pData->textToDraw(string, end, length))
        return x;
    GpGraphics* const graphics = pData->graphics;
    const NanoVGDrawState& state = pData->state;
    const Font& font = pData->fonts.front();

    std::wstring wide;
    if (!toUtf16(string, length, wide))
        return x;

    // The size in drawing units: UnitPixel follows the world transform, so a
    // scaled context gets larger, still sharp, text.
    GpFont* gpFont = nullptr;
    if (GdipCreateFont(font.family, state.fontSize, FontStyleRegular, UnitPixel, &gpFont) != Ok)
        return x;
    const RectF origin(0.0f, 0.0f, 0.0f, 0.0f);
    RectF bounds(0.0f, 0.0f, 0.0f, 0.0f);
    const INT count = static_cast<INT>(wide.size());
    double advance = 0.0;
    if (GdipMeasureString(graphics, wide.c_str(), count, gpFont, &origin, pData->format, &bounds, nullptr, nullptr) == Ok)
        advance = bounds.Width;

    GpSolidFill* brush = nullptr;
    if (GdipCreateSolidFill(argbOf(state.fill), &brush) == Ok) {
        const RectF layout(x, static_cast<REAL>(y - font.cellAscent * state.fontSize), 0.0f, 0.0f);
        GdipDrawString(graphics, wide.c_str(), count, gpFont, &layout, pData->format, brush);
    }
    if (brush != nullptr)
        GdipDeleteBrush(brush);
    GdipDeleteFont(gpFont);
    return static_cast<float>(x + advance);
}

namespace graphics {

unsigned long saveScaled(NativeGraphics context, double factor)
{
    GraphicsState state = 0;
    GdipSaveGraphics(context, &state);
    if (factor != 1.0)
        GdipScaleWorldTransform(context, static_cast<REAL>(factor), static_cast<REAL>(factor), MatrixOrderPrepend);
    return static_cast<unsigned long>(state);
}

void restoreScaled(NativeGraphics context, unsigned long token)
{
    GdipRestoreGraphics(context, static_cast<GraphicsState>(token));
}

NativeImage renderToImage(unsigned int width, unsigned int height, const std::function<void(NativeGraphics)>& draw)
{
    // The UI's own drawing context holds a session as well, so GDI+ stays up
    // after this one ends, for as long as the caller may use the image.
    GdiplusSession session;
    if (!session.isValid() || width == 0 || height == 0)
        return nullptr;
    GpBitmap* image = nullptr;
    if (GdipCreateBitmapFromScan0(static_cast<INT>(width), static_cast<INT>(height), 0, PixelFormat32bppARGB, nullptr,
                                  &image) != Ok)
        return nullptr;
    GpGraphics* graphics = nullptr;
    if (GdipGetImageGraphicsContext(image, &graphics) == Ok) {
        draw(graphics);
        GdipDeleteGraphics(graphics);
    }
    return image;
}

} // namespace graphics
} // namespace DISTRHO
