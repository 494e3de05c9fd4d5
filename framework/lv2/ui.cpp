/*
 * Opens the plug-in's editor inside a window of the host and ties it to the Instance running in
 * the same process. instantiateEntry checks the host's features, recovers the Instance from the
 * handle they carry and has Editor::embed build the UI. From then on the editor runs from
 * idleEntry, and its state changes go directly to Instance::setStateFromEditor, not through the
 * host's write function. cleanupEntry ends it.
 */
#include "ui.hpp"

#include "Log.hpp"
#include "UIExporter.hpp"
#include "format/editor_embedding.hpp"
#include "identity.hpp"
#include "plugin.hpp"

#include <lv2/instance-access/instance-access.h>

#include <cstring>
#include <memory>
#include <new>

namespace DISTRHO {
namespace lv2 {

namespace {

// Null stands both for a missing feature and for one whose data is null. The callers treat the two
// alike, so they need one test.
const void* featureData(const LV2_Feature* const* features, const char* uri) noexcept
{
    if (features == nullptr)
        return nullptr;
    for (const LV2_Feature* const* f = features; *f != nullptr; ++f)
        if ((*f)->URI != nullptr && std::strcmp((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

// Owns the UI; its address is the handle the host holds between instantiate and cleanup.
class Editor {
public:
    static constexpr uint32_t kTag = 0x4C563255; // "LV2U": recognises our handles

    // The editor for `instance` in the host's window `parent`, with the
    // scale factor the shared rule gives (the host tells none); null (with
    // one diagnostic line) when it or its window cannot be made.
    static std::unique_ptr<Editor> embed(Instance& instance, uintptr_t parent) noexcept
    {
        // embed is noexcept, so the allocation reports failure as null instead of throwing. The
        // plain new is needed because the constructor is private and std::make_unique could not
        // reach it.
        std::unique_ptr<Editor> editor(new (std::nothrow) Editor);
        if (!editor) {
            d_stderr2("editor instantiate: out of memory");
            return nullptr;
        }
        EditorEmbedding embedding;
        embedding.instance = instance.plugin().getPluginInstancePointer();
        embedding.parent = parent;
        embedding.scaleFactor = editorScaleFactor(parent, 0.0);
        Instance* const target = &instance;
        // The callback keeps a bare pointer to the plug-in's instance, so that instance must
        // outlive the editor.
        embedding.setState = [target](const char* key, const char* value) { target->setStateFromEditor(key, value); };
        editor->ui_ = embedEditor(embedding, "editor instantiate");
        // Returning here destroys the half-made Editor, so one without a UI never leaves this
        // function.
        if (!editor->ui_)
            return nullptr;
        return editor;
    }

    // The tag differs from Instance's in its last byte, 55 against 4C, so a plug-in handle passed
    // to an editor function is refused.
    static Editor* from(void* handle, const char* call) noexcept
    {
        Editor* const editor = static_cast<Editor*>(handle);
        if (editor == nullptr) {
            d_stderr2("%s: null editor handle", call);
            return nullptr;
        }
        if (editor->tag_ != kTag) {
            d_stderr2("%s: the handle is not an editor of this plug-in", call);
            return nullptr;
        }
        return editor;
    }

    // May dereference without a test because embed hands out an Editor only once ui_ is set.
    UIExporter& ui() noexcept { return *ui_; }

private:
    Editor() = default;

    const uint32_t tag_ = kTag;
    std::unique_ptr<UIExporter> ui_;
};

// Everything the host must supply is checked before the editor is made, so a refusal leaves
// nothing to undo and `widget` untouched. The bundle path, write function and controller are
// unused.
LV2UI_Handle instantiateEntry(const LV2UI_Descriptor* descriptor, const char* pluginUri, const char*,
                              LV2UI_Write_Function, LV2UI_Controller, LV2UI_Widget* widget,
                              const LV2_Feature* const* features) noexcept
{
    if (descriptor != uiDescriptor()) {
        d_stderr2("editor instantiate: not this editor's descriptor");
        return nullptr;
    }
    if (pluginUri == nullptr || std::strcmp(pluginUri, kPluginUri) != 0) {
        d_stderr2("editor instantiate: the editor is for %s, not for %s", kPluginUri, pluginUri != nullptr ? pluginUri : "(null)");
        return nullptr;
    }
    if (widget == nullptr) {
        d_stderr2("editor instantiate: the host gives no place for the editor's widget");
        return nullptr;
    }
    // The window's identifier travels in the data pointer itself and is not something it points
    // to, hence the cast to an integer and the test against 0.
    const uintptr_t parent = reinterpret_cast<uintptr_t>(featureData(features, LV2_UI__parent));
    if (parent == 0) {
        d_stderr2("editor instantiate: the host gives no parent window (%s); the editor only embeds", LV2_UI__parent);
        return nullptr;
    }
    // The data is the handle that the plug-in's instantiate returned. The const is cast away
    // because the instance will be called to change its state.
    void* const handle = const_cast<void*>(featureData(features, LV2_INSTANCE_ACCESS_URI));
    if (handle == nullptr) {
        d_stderr2("editor instantiate: the host gives no instance access (%s), which the editor requires",
                  LV2_INSTANCE_ACCESS_URI);
        return nullptr;
    }
    Instance* const instance = Instance::from(handle, "editor instantiate");
    if (instance == nullptr)
        return nullptr;

    std::unique_ptr<Editor> editor = Editor::embed(*instance, parent);
    if (!editor)
        return nullptr;
    // The native window handle goes back the same way, as a number carried in the widget pointer.
    const uintptr_t window = editor->ui().getNativeWindowHandle();
    *widget = reinterpret_cast<LV2UI_Widget>(window);

    // The host sizes its window to the editor's.
    if (const auto* const resize = static_cast<const LV2UI_Resize*>(featureData(features, LV2_UI__resize));
        resize != nullptr && resize->ui_resize != nullptr)
        resize->ui_resize(resize->handle, static_cast<int>(editor->ui().getWidth()), static_cast<int>(editor->ui().getHeight()));
    // The host owns the editor from here until it calls cleanupEntry.
    return editor.release();
}

// A refused handle comes back as null, which delete ignores.
void cleanupEntry(LV2UI_Handle handle) noexcept
{
    delete Editor::from(handle, "editor cleanup");
}

// The editor follows the plug-in by polling it; port values tell it nothing.
void portEventEntry(LV2UI_Handle, uint32_t, uint32_t, uint32_t, const void*) noexcept {}

// A nonzero result asks the host to stop calling, as happens for a handle that is not an editor.
// An exception from the UI is logged and 0 is still returned, so idle calls go on.
int idleEntry(LV2UI_Handle handle) noexcept
{
    Editor* const editor = Editor::from(handle, "editor idle");
    if (editor == nullptr)
        return 1; // the host stops calling
    try {
        editor->ui().idle();
    } catch (...) {
        d_stderr2("editor idle: the editor failed");
    }
    return 0;
}

const LV2UI_Idle_Interface kIdleInterface = {idleEntry};

// Hands out a static table, so the pointer stays valid for as long as the binary is loaded.
const void* extensionDataEntry(const char* uri) noexcept
{
    if (uri != nullptr && std::strcmp(uri, LV2_UI__idleInterface) == 0)
        return &kIdleInterface;
    return nullptr;
}

const LV2UI_Descriptor kDescriptor = {kUiUri, instantiateEntry, cleanupEntry, portEventEntry, extensionDataEntry};

} // namespace

const LV2UI_Descriptor* uiDescriptor() noexcept
{
    return &kDescriptor;
}

} // namespace lv2
} // namespace DISTRHO
