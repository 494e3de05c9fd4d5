// What the editor and toolkit tests share: access to the editor's fields,
// an editor driven through UIExporter with a simulated clock and a recorded
// setState path, and pixel access to rendered images.
#pragma once

#include "Editor.hpp"
#include "CaptureTestAccess.hpp"
#include "InputTestAccess.hpp"
#include "UIExporter.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace DISTRHO {

struct EditorTestAccess {
    static View& snapshot(Editor& editor) { return editor.snapshot; }
    static int64_t nextPoll(const Editor& editor) { return editor.nextPoll; }
    static std::string label(const Editor& editor) { return editor.barLabel(); }
};

inline std::ostream& operator<<(std::ostream& out, const Color& color)
{
    return out << '(' << int(color.red) << ", " << int(color.green) << ", " << int(color.blue) << ", "
               << int(color.alpha) << ')';
}

} // namespace DISTRHO

namespace lx4test {

using DISTRHO::CaptureTestAccess;
using DISTRHO::Color;
using DISTRHO::Editor;
using DISTRHO::EditorTestAccess;
using DISTRHO::Input;
using DISTRHO::InputTestAccess;
using DISTRHO::PluginExporter;
using DISTRHO::Source;
using DISTRHO::UIExporter;
using DISTRHO::UIOptions;
using DISTRHO::View;
using DISTRHO::Widget;

constexpr int64_t kMillisecond = 1000000;

inline const Color kBackground(22, 25, 32);
inline const Color kBar(47, 61, 77);
inline const Color kTitle(245, 245, 245);
inline const Color kLabel(255, 255, 255);

inline Widget::MouseEvent mouseAt(double x, double y, uint32_t button = 1, bool press = true)
{
    Widget::MouseEvent event;
    event.button = button;
    event.press = press;
    event.pos = DISTRHO::Point<double>(x, y);
    event.absolutePos = event.pos;
    return event;
}

// The editor as the VST3 view will run it: created through createUI by a
// UIExporter, optionally with a self-test plug-in instance, with a clock the
// test moves and the setState pairs recorded (and, if asked, passed on to
// the instance as the framework does).
class EditorRig {
public:
    explicit EditorRig(bool withInstance = true, double scaleFactor = 1.0, uintptr_t parentWindow = 0)
    {
        if (withInstance)
            instance = DISTRHO::makeInstance(false, true);
        UIOptions options;
        options.instance = instance ? instance->getPluginInstancePointer() : nullptr;
        options.setStateCallback = [this](const char* key, const char* value) {
            sent.emplace_back(key, value);
            if (forwardToInstance && instance)
                InputTestAccess::setState(input(), key, value);
        };
        options.scaleFactor = scaleFactor;
        options.parentWindowHandle = parentWindow;
        options.clock = [this] { return now; };
        ui.reset(new UIExporter(options));
    }

    EditorRig(const EditorRig&) = delete;
    EditorRig& operator=(const EditorRig&) = delete;

    Editor& editor() const { return dynamic_cast<Editor&>(ui->getUI()); }
    Input& input() const { return DISTRHO::inputOf(*instance); }

    // Sets the engine's live view, as the device manager would.
    void setEngineView(const View& view) const
    {
        CaptureTestAccess::setView(InputTestAccess::capture(input()), view);
    }

    View engineView() const { return input().view(); }

    // One idle tick at the current time.
    void tick() const { ui->idle(); }

    // Moves the clock past the next poll and ticks once.
    void pollNow()
    {
        const int64_t due = EditorTestAccess::nextPoll(editor());
        if (now < due)
            now = due;
        tick();
    }

    bool press(double x, double y, uint32_t button = 1, bool isPress = true) const
    {
        return ui->mouseEvent(mouseAt(x, y, button, isPress));
    }

    std::unique_ptr<PluginExporter> instance;
    std::unique_ptr<UIExporter> ui;
    std::vector<std::pair<std::string, std::string>> sent;
    bool forwardToInstance = false;
    int64_t now = 5000 * kMillisecond;
};

inline View makeView(std::vector<Source> sources, std::string selectedId, std::string status = "")
{
    View view;
    view.sources = std::move(sources);
    view.selectedId = std::move(selectedId);
    view.status = std::move(status);
    return view;
}

// Read access to a rendered ARGB32 image (or any pixel source).
class Pixels {
public:
    Pixels(int width, int height, std::function<Color(int, int)> read)
        : width_(width), height_(height), read_(std::move(read)) {}

    // Takes ownership of an image surface.
    explicit Pixels(cairo_surface_t* image)
        : width_(cairo_image_surface_get_width(image)), height_(cairo_image_surface_get_height(image))
    {
        cairo_surface_flush(image);
        std::shared_ptr<cairo_surface_t> owned(image, cairo_surface_destroy);
        const unsigned char* const data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        read_ = [owned, data, stride](int x, int y) {
            const uint32_t pixel = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
            const int alpha = static_cast<int>(pixel >> 24);
            auto component = [alpha](uint32_t value) {
                // Premultiplied to straight; every editor pixel is opaque.
                return alpha == 0 ? 0 : static_cast<int>((value * 255 + alpha / 2) / alpha);
            };
            return Color(component((pixel >> 16) & 0xFF), component((pixel >> 8) & 0xFF), component(pixel & 0xFF),
                         alpha);
        };
    }

    int width() const { return width_; }
    int height() const { return height_; }
    Color at(int x, int y) const { return read_(x, y); }

    struct Box {
        int count = 0;
        int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
    };

    // The pixels in [x0, x1) x [y0, y1) for which `match` holds.
    Box find(int x0, int y0, int x1, int y1, const std::function<bool(const Color&)>& match) const
    {
        Box box;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (match(at(x, y))) {
                    ++box.count;
                    box.minX = std::min(box.minX, x);
                    box.minY = std::min(box.minY, y);
                    box.maxX = std::max(box.maxX, x);
                    box.maxY = std::max(box.maxY, y);
                }
        return box;
    }

    // How many pixels in [x0, x1) x [y0, y1) differ from those of `other`.
    int countDifferences(const Pixels& other, int x0, int y0, int x1, int y1) const
    {
        int differing = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                differing += at(x, y) != other.at(x, y);
        return differing;
    }

private:
    int width_;
    int height_;
    std::function<Color(int, int)> read_;
};

// A pixel that is nearly the text colour: drawn text, not background.
inline bool isLight(const Color& color)
{
    return color.red >= 200 && color.green >= 200 && color.blue >= 200;
}

inline bool sameRgb(const Color& a, const Color& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

inline bool strictlyBetween(int value, int a, int b)
{
    return value > std::min(a, b) && value < std::max(a, b);
}

} // namespace lx4test
