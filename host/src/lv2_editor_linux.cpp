/*
 * Runs an LV2 plug-in's X11 editor inside an EditorWindow. The constructor checks the features the
 * editor requires, loads its binary and finds its descriptor; attach() then creates the editor in
 * the window and starts a timer. Each tick calls idle(), which sends changed control values to the
 * editor and lets it do its own work. close() undoes attach() and is also run by the destructor.
 */
#include "lx4host/lv2_editor.hpp"

#include "lx4host/errors.hpp"
#include "lx4host/host_object.hpp"

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace lx4host {

namespace {

const LV2UI_Descriptor* descriptorOf(const void* descriptor) noexcept
{
    return static_cast<const LV2UI_Descriptor*>(descriptor);
}

// The features this host gives an editor, by URI.
const char* const kOfferedFeatures[] = {
    LV2_UI__parent, LV2_UI__resize, LV2_UI__idleInterface, LV2_INSTANCE_ACCESS_URI, LV2_URID__map, LV2_URID__unmap,
};

} // namespace

// Passes the run loop's ticks to idle(). It holds a bare reference to the editor, so close() has
// to unregister it before the editor goes.
class Lv2Editor::IdleTimer final : public HostObject<vst3::ITimerHandler> {
public:
    explicit IdleTimer(Lv2Editor& editor) : editor_(editor) {}
    void onTimer() override { editor_.idle(); }

private:
    ~IdleTimer() override = default;
    Lv2Editor& editor_;
};

Lv2Editor::Lv2Editor(Lv2Plugin& plugin) : plugin_(plugin), ui_(plugin.x11Ui())
{
    // Checked before the binary is loaded, so an editor that cannot work here is refused without
    // running any of its code.
    for (const std::string& feature : ui_.requiredFeatures) {
        const bool offered = std::any_of(std::begin(kOfferedFeatures), std::end(kOfferedFeatures),
                                         [&](const char* uri) { return feature == uri; });
        if (!offered)
            throw Error("the LV2 plug-in's editor requires a feature lx4-host does not offer: " + feature);
    }
    if (ui_.binary.empty())
        throw Error("the LV2 plug-in's editor " + ui_.uri + " names no binary");
    binary_ = std::make_unique<SharedLibrary>(ui_.binary);
    const auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(binary_->symbol("lv2ui_descriptor"));
    if (entry == nullptr)
        throw Error("the LV2 editor's binary " + ui_.binary + " exports no lv2ui_descriptor");
    // The binary lists its descriptors by index and ends the list with null.
    for (uint32_t index = 0;; ++index) {
        const LV2UI_Descriptor* const descriptor = entry(index);
        if (descriptor == nullptr)
            break;
        if (descriptor->URI != nullptr && ui_.uri == descriptor->URI) {
            // Points into the loaded library, so it is valid only as long as binary_ is.
            descriptor_ = descriptor;
            break;
        }
    }
    if (descriptor_ == nullptr)
        throw Error("the LV2 editor's binary " + ui_.binary + " has no descriptor for " + ui_.uri);
    // Marked as not yet sent, so the first tick reports each port even if its value is 0.
    for (const uint32_t port : ui_.notifiedPorts)
        notified_.push_back(Notified{port, false, 0.0f});
}

Lv2Editor::~Lv2Editor()
{
    close();
}

void Lv2Editor::attach(EditorWindow& window, const RefPtr<RunLoop>& loop)
{
    if (plugin_.handle() == nullptr)
        throw Error("the LV2 editor is attached to a made plug-in: make it first");
    const LV2UI_Descriptor* const descriptor = descriptorOf(descriptor_);
    // Set before instantiate, because the editor may ask for its size from within that call.
    window_ = &window;

    LV2UI_Resize resize{};
    resize.handle = this;
    // The lambda captures nothing, so it converts to the C function pointer LV2 wants; the object
    // comes back through the handle.
    resize.ui_resize = [](LV2UI_Feature_Handle handle, int width, int height) {
        return static_cast<Lv2Editor*>(handle)->resize(width, height);
    };
    // LV2 passes the parent's X11 window number itself as the data pointer.
    const LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(window.handle())};
    const LV2_Feature resizeFeature{LV2_UI__resize, &resize};
    const LV2_Feature idleFeature{LV2_UI__idleInterface, nullptr};
    const LV2_Feature instanceFeature{LV2_INSTANCE_ACCESS_URI, plugin_.handle()};
    const LV2_Feature mapFeature{LV2_URID__map, plugin_.uridMap()};
    const LV2_Feature unmapFeature{LV2_URID__unmap, plugin_.uridUnmap()};
    const LV2_Feature* const features[] = {&parentFeature, &resizeFeature, &idleFeature, &instanceFeature,
                                           &mapFeature,    &unmapFeature,  nullptr};
    // The plug-in has no control inputs, so nothing the editor writes has a
    // port to go to; writes are dropped.
    const LV2UI_Write_Function write = [](LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {};
    LV2UI_Widget widget = nullptr;
    std::string bundle = ui_.bundle;
    // LV2 wants the bundle path to end in a slash, so "/lib/a.lv2" becomes "/lib/a.lv2/".
    if (!bundle.empty() && bundle.back() != '/')
        bundle += '/';
    handle_ = descriptor->instantiate(descriptor, plugin_.uri().c_str(), bundle.c_str(), write, this, &widget,
                                      features);
    // After either of these errors close() still tidies up: it clears the window and cleans up an
    // editor that was made without a widget.
    if (handle_ == nullptr)
        throw Error("the LV2 editor's instantiate answered null");
    if (widget == nullptr)
        throw Error("the LV2 editor gave no widget");

    // An editor without the idle interface still gets the timer, since port values are sent from
    // there too.
    if (descriptor->extension_data != nullptr)
        idleInterface_ = descriptor->extension_data(LV2_UI__idleInterface);
    loop_ = loop;
    timer_ = RefPtr<vst3::ITimerHandler>::adopt(new IdleTimer(*this));
    loop_->registerTimer(timer_.get(), kIdleMilliseconds);
}

// The size asked while the editor is made is its first size; only later
// requests count as resizing.
int Lv2Editor::resize(int width, int height)
{
    // handle_ stays null until instantiate returns, which is how the first size is told apart.
    // Requests refused below are counted as well.
    if (handle_ != nullptr)
        ++resizeRequests_;
    if (width <= 0 || height <= 0 || window_ == nullptr)
        return 1;
    width_ = width;
    height_ = height;
    window_->resize(width, height);
    return 0;
}

// For a port that goes 0, 0, 0.5 over three ticks, the editor hears of it on the first and the
// third.
void Lv2Editor::idle()
{
    if (handle_ == nullptr)
        return;
    const LV2UI_Descriptor* const descriptor = descriptorOf(descriptor_);
    if (descriptor->port_event != nullptr) {
        for (Notified& port : notified_) {
            const float value = plugin_.controlValue(port.port);
            if (port.sent && value == port.value)
                continue;
            port.sent = true;
            port.value = value;
            // Format 0 means a single float, so the size passed is that of one float.
            descriptor->port_event(handle_, port.port, sizeof value, 0, &value);
        }
    }
    const auto* const idle = static_cast<const LV2UI_Idle_Interface*>(idleInterface_);
    // A non-zero answer means the editor has been closed. The loop is only stopped here; the
    // clean-up is left to close(), as the editor's own code has just been running.
    if (idle != nullptr && idle->idle != nullptr && idle->idle(handle_) != 0) {
        closeRequested_ = true;
        if (loop_)
            loop_->stop();
    }
}

// May be called more than once, as each part is cleared after it is released. The timer goes first
// so that no tick can reach an editor that has been cleaned up.
void Lv2Editor::close() noexcept
{
    if (loop_ && timer_)
        loop_->unregisterTimer(timer_.get());
    timer_ = nullptr;
    loop_ = nullptr;
    if (handle_ != nullptr) {
        const LV2UI_Descriptor* const descriptor = descriptorOf(descriptor_);
        if (descriptor->cleanup != nullptr)
            descriptor->cleanup(handle_);
        handle_ = nullptr;
    }
    window_ = nullptr;
}

} // namespace lx4host
