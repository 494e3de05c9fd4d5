// A NanoVG-style vector drawing context, and the widget template that gives
// a widget one. The platform's drawing backend does the drawing: Cairo with
// FreeType text (NanoVG_cairo.cpp), or GDI+ (NanoVG_gdiplus.cpp).
//
// Paths, fills and text are drawn anti-aliased into the context given to
// beginFrame. Fonts are TrueType files registered by name; text is drawn in
// the first one registered, the default font, anchored at the left end of
// its baseline. A font size is the em size in drawing units.
#pragma once

#include "Color.hpp"
#include "UIBackend.hpp"
#include "Widget.hpp"

#include <cstddef>
#include <utility>

namespace DISTRHO {

class NanoVGState;

class NanoVG {
public:
    typedef int FontId;

    NanoVG();
    virtual ~NanoVG();

    NanoVG(const NanoVG&) = delete;
    NanoVG& operator=(const NanoVG&) = delete;

    // Frames. beginFrame resets the drawing state (white fill, size 16) and
    // clips drawing to width x height. Drawing outside a frame does nothing.
    void beginFrame(NativeGraphics context, unsigned int width, unsigned int height);
    void endFrame();
    bool isInFrame() const noexcept;

    // Paint.
    void fillColor(const Color& color);

    // Paths. A path stays until the next beginPath; fill does not clear it.
    void beginPath();
    void rect(float x, float y, float w, float h);
    void roundedRect(float x, float y, float w, float h, float r);
    void fill();

    // Fonts. createFontFromMemory returns the new font's index, or -1 when
    // the name is empty or taken or the data is not a font. The data must
    // outlive the context and every text drawn with it.
    FontId createFontFromMemory(const char* name, const unsigned char* data, std::size_t dataSize);
    FontId findFont(const char* name) const noexcept;
    void fontSize(float size);

    // Draws text with the left end of its baseline at (x, y), in the current
    // fill colour and size, from string up to end (or its terminating NUL).
    // Returns the x position after the text. Empty or invalid text draws
    // nothing and returns x.
    float text(float x, float y, const char* string, const char* end = nullptr);

    // Registers the embedded DejaVu Sans as "__dpf_dejavusans_ttf__" unless a
    // font of that name exists. Returns whether the font is available.
    bool loadSharedResources();

private:
    struct PrivateData;
    PrivateData* const pData;

    // pData as the backend-independent code sees it; each backend defines it.
    NanoVGState& sharedState() const noexcept;
};

// A widget with its own drawing context: every paint is one frame of the
// widget's current size, in which onNanoDisplay draws.
template <class BaseWidget>
class NanoBaseWidget : public BaseWidget, public NanoVG {
public:
    template <typename... Args>
    explicit NanoBaseWidget(Args&&... args)
        : BaseWidget(std::forward<Args>(args)...) {}

protected:
    virtual void onNanoDisplay() = 0;

private:
    void onDisplay() override
    {
        beginFrame(BaseWidget::getGraphicsContext().handle, BaseWidget::getWidth(), BaseWidget::getHeight());
        onNanoDisplay();
        endFrame();
    }
};

typedef NanoBaseWidget<TopLevelWidget> NanoTopLevelWidget;

} // namespace DISTRHO
