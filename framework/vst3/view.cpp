/*
 * Runs the plug-in's editor inside a host window and passes state changes both ways between it and
 * the controller. The host creates the view through Controller::createView and then calls
 * attached, which prepares the platform, embeds the editor and starts its idle work; removed
 * undoes this in reverse. In between, editor changes leave through sendStateToController and the
 * controller's arrive through notify. The pointer ui_ marks whether an editor is open, and most
 * entries branch on it.
 */
#include "view.hpp"

#include "DistrhoPluginInfo.h"
#include "UIExporter.hpp"
#include "component.hpp"
#include "controller.hpp"
#include "format/editor_embedding.hpp"
#include "message.hpp"

#include <cstring>
#include <new>
#include <string>

namespace DISTRHO {

using namespace vst3;

namespace {

int32 unscaled(unsigned int pixels, double factor) noexcept
{
    return static_cast<int32>(pixels / factor);
}

} // namespace

// Returns null when the view cannot be allocated.
IPlugView* Controller::createView(FIDString) noexcept
{
    // Any view name: the editor is the only view.
    return new (std::nothrow) EditorView(this, component_);
}

EditorView::EditorView(Controller* controller, Component* component) noexcept
    : controller_(controller), component_(component)
{
    controller_->addRef();
    // If the controller refuses, the link stays null: the editor can still open, but its state
    // changes are dropped with a diagnostic.
    if (controller_->connect(this) == kResultOk)
        controllerLink_ = controller_;
}

EditorView::~EditorView()
{
    // The editor goes first, while the link can still carry "close". The controller's reference
    // goes last, because it also keeps component_ alive.
    removed();
    if (controllerLink_ != nullptr)
        controller_->disconnect(this);
    if (frame_ != nullptr)
        frame_->release();
    controller_->release();
}

tresult EditorView::isPlatformTypeSupported(FIDString type) noexcept
{
    return type != nullptr && std::strcmp(type, platformType()) == 0 ? kResultTrue : kResultFalse;
}

tresult EditorView::attached(void* parent, FIDString type) noexcept
{
    if (parent == nullptr)
        return refuse(kInvalidArgument, "view attached", "null parent window");
    if (isPlatformTypeSupported(type) != kResultTrue)
        return refuse(kResultFalse, "view attached", "unsupported platform type");
    if (ui_)
        return refuse(kResultFalse, "view attached", "already attached");
    PluginExporter* plugin = component_->plugin();
    if (plugin == nullptr)
        return refuse(kNotInitialized, "view attached", "the component is not initialized");

    // Must come before the editor is made. If embedding then fails, stopIdle gives back what was
    // taken here.
    const tresult host = connectHost();
    if (host != kResultOk)
        return host;

    EditorEmbedding embedding;
    embedding.instance = plugin->getPluginInstancePointer();
    embedding.parent = reinterpret_cast<uintptr_t>(parent);
    embedding.scaleFactor = editorScaleFactor(embedding.parent, 0.0);
    // The callback holds a bare this pointer, which works because the view owns the editor and
    // destroys it before itself. It does not touch ui_, so it can also run while the editor is
    // still being built.
    embedding.setState = [this](const char* key, const char* value) { sendStateToController(key, value); };
    ui_ = embedEditor(embedding, "view attached");
    if (!ui_) {
        stopIdle();
        return kResultFalse;
    }

    startIdle();

    // Sent only now that ui_ is set: a "state-set" arriving in answer would otherwise find no
    // editor in notify and be lost.
    if (controllerLink_ != nullptr)
        sendMessage(controllerLink_, "init", {});

    // Without a frame (Windows hosts need not give one) nobody can be asked.
    if (sizeAskedBeforeAttach_ && !sizeSetByHost_ && frame_ != nullptr) {
        // getSize now reports the real editor, correcting the default size the host was told
        // before attaching.
        ViewRect rect{};
        getSize(&rect);
        frame_->resizeView(this, &rect);
    }
    return kResultOk;
}

tresult EditorView::removed() noexcept
{
    // Makes repeated calls harmless to the sequence below; the destructor also calls this after a
    // host's own removal.
    if (!ui_)
        return kResultOk;
    // Idle work stops before the editor is destroyed, and "close" goes out while it still exists.
    stopIdle();
    if (controllerLink_ != nullptr)
        sendMessage(controllerLink_, "close", {});
    ui_.reset();
    return kResultOk;
}

// kResultFalse tells the host that the event was not used here, leaving it free to handle the key
// or wheel itself.
tresult EditorView::onWheel(float) noexcept { return kResultFalse; }
tresult EditorView::onKeyDown(char16, int16, int16) noexcept { return kResultFalse; }
tresult EditorView::onKeyUp(char16, int16, int16) noexcept { return kResultFalse; }
tresult EditorView::onFocus(TBool) noexcept { return kResultOk; }

tresult EditorView::getSize(ViewRect* size) noexcept
{
    if (size == nullptr)
        return refuse(kInvalidArgument, "view getSize", "null rectangle");
    if (!ui_) {
        // Remembered so that attached can ask for a resize if the host laid out its window from
        // these defaults.
        sizeAskedBeforeAttach_ = true;
        *size = ViewRect{0, 0, DISTRHO_UI_DEFAULT_WIDTH, DISTRHO_UI_DEFAULT_HEIGHT};
        return kResultOk;
    }
    const double factor = ui_->getScaleFactor();
    *size = ViewRect{0, 0, unscaled(ui_->getWidth(), factor), unscaled(ui_->getHeight(), factor)};
    return kResultOk;
}

tresult EditorView::onSize(ViewRect* newSize) noexcept
{
    if (newSize == nullptr)
        return refuse(kInvalidArgument, "view onSize", "null rectangle");
    // Set even without an editor: once the host has chosen a size, attached no longer asks for
    // another.
    sizeSetByHost_ = true;
    if (ui_) {
        const double factor = ui_->getScaleFactor();
        const int32 width = newSize->right - newSize->left;
        const int32 height = newSize->bottom - newSize->top;
        if (width <= 0 || height <= 0)
            return refuse(kInvalidArgument, "view onSize", "empty rectangle");
        try {
            // The inverse of getSize: a width of 600 at factor 1.5 becomes 900 window pixels. The
            // handler is needed because this entry is noexcept.
            ui_->setWindowSize(static_cast<unsigned int>(width * factor), static_cast<unsigned int>(height * factor));
        } catch (...) {
            return refuse(kInternalError, "view onSize", "the editor window could not be resized");
        }
    }
    return kResultOk;
}

tresult EditorView::setFrame(IPlugFrame* frame) noexcept
{
    // The new frame is referenced before the old one is released, so passing the same frame again
    // cannot destroy it in between. Null just drops the old one.
    replaceReference(frame_, frame);
    return kResultOk;
}

tresult EditorView::canResize() noexcept
{
    return kResultFalse;
}

tresult EditorView::checkSizeConstraint(ViewRect* rect) noexcept
{
    if (rect == nullptr)
        return refuse(kInvalidArgument, "view checkSizeConstraint", "null rectangle");
    return kResultTrue;
}

tresult EditorView::connect(IConnectionPoint* other) noexcept
{
    if (other == nullptr)
        return refuse(kInvalidArgument, "view connect", "null connection point");
    // No reference is taken, so the other side must stay alive until disconnect. An earlier link
    // is simply replaced.
    controllerLink_ = other;
    return kResultOk;
}

tresult EditorView::disconnect(IConnectionPoint* other) noexcept
{
    if (other == nullptr || other != controllerLink_)
        return refuse(kInvalidArgument, "view disconnect", "not connected to that point");
    controllerLink_ = nullptr;
    return kResultOk;
}

tresult EditorView::notify(IMessage* message) noexcept
{
    if (message == nullptr || message->getMessageID() == nullptr)
        return refuse(kInvalidArgument, "view notify", "null message");
    // Other identifiers are not an error, just not handled here.
    if (std::strcmp(message->getMessageID(), "state-set") != 0)
        return kResultFalse;
    std::string key, value;
    if (!readString(message, "key", key) || !readString(message, "value", value))
        return refuse(kInvalidArgument, "view notify", "\"state-set\" without a key and a value");
    // With no editor open the change is accepted and dropped.
    if (ui_)
        ui_->stateChanged(key.c_str(), value.c_str());
    return kResultOk;
}

void EditorView::sendStateToController(const char* key, const char* value) noexcept
{
    if (key == nullptr || key[0] == '\0') {
        d_stderr2("editor setState: dropping a state with an empty key");
        return;
    }
    if (controllerLink_ == nullptr) {
        d_stderr2("editor setState: dropping \"%s\": the view has no connection to the controller", key);
        return;
    }
    sendMessage(controllerLink_, "state-set", {{"key", key}, {"value", value != nullptr ? value : ""}});
}

void EditorView::onFDIsSet(FileDescriptor) noexcept
{
    // The host may still deliver an event or tick when no editor is open, hence the test here and
    // in onTimer.
    if (ui_)
        ui_->processEvents();
}

void EditorView::onTimer() noexcept
{
    if (ui_)
        ui_->idle();
}

} // namespace DISTRHO
