/*
 * Picks the editor's scale factor and creates the editor inside the host's window. A failure is
 * logged and comes back as null, with no exception reaching the caller.
 */
#include "format/editor_embedding.hpp"

#include "Log.hpp"

#include <cstdlib>
#include <exception>

namespace DISTRHO {

double editorScaleFactor(uintptr_t parent, double hostFactor) noexcept
{
    // An empty DPF_SCALE_FACTOR counts as unset, so the host's factor still gets its turn.
    const char* const forced = std::getenv("DPF_SCALE_FACTOR");
    if (forced != nullptr && forced[0] != '\0')
        return getDesktopScaleFactor();
    if (hostFactor > 0.0)
        return hostFactor;
    return platformScaleFactor(parent);
}

std::unique_ptr<UIExporter> embedEditor(const EditorEmbedding& embedding, const char* call) noexcept
{
    std::unique_ptr<UIExporter> editor;
    try {
        UIOptions options;
        options.instance = embedding.instance;
        options.parentWindowHandle = embedding.parent;
        options.scaleFactor = embedding.scaleFactor;
        options.setStateCallback = embedding.setState;
        editor.reset(new UIExporter(options));
    } catch (const std::exception& e) {
        d_stderr2("%s: the editor could not be created: %s", call, e.what());
    } catch (...) {
        d_stderr2("%s: the editor could not be created", call);
    }
    // Covers both an exception above and an editor made without a window; returning null destroys
    // the latter.
    if (!editor || editor->getNativeWindowHandle() == 0) {
        d_stderr2("%s: no editor window", call);
        return nullptr;
    }
    return editor;
}

} // namespace DISTRHO
