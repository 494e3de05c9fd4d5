// What every format does to show the editor in a window of the host's: the
// editor made in a child window of it, at the scale factor the platform's
// rule gives, and what must keep it running. The format wrappers differ
// only in how the host hands them its window and its idle machinery.
//
// Per platform (editor_embedding_linux.cpp, editor_embedding_windows.cpp):
// - Linux: the editor's window has an X connection of its own, which the
//   host's event loop must watch (editorEventFd, then processEvents on the
//   exporter), and the host's timer must run the idle work every
//   kEditorIdleMilliseconds (idle on the exporter). A host that offers
//   neither cannot run the editor.
// - Windows: the window gets its events through the host's message loop and
//   runs its idle work from a timer of its own; the host drives nothing.
#pragma once

#include "NativeWindow.hpp"
#include "UIExporter.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace DISTRHO {

// How often the editor's idle work runs.
constexpr unsigned int kEditorIdleMilliseconds = NativeWindow::kIdleMilliseconds;

// Whether the host's loop must drive the editor on this platform.
bool editorIdlesFromTheHost() noexcept;

// The editor's scale factor in the host's window `parent`: DPF_SCALE_FACTOR
// (at least 1) when it is set, otherwise `hostFactor` when the host gave one
// (0 when it did not), otherwise the platform's own rule (on Windows the DPI
// of the window over 96, on Linux 1).
double editorScaleFactor(uintptr_t parent, double hostFactor) noexcept;
// The platform's own rule alone.
double platformScaleFactor(uintptr_t parent) noexcept;

struct EditorEmbedding {
    // The plug-in instance for direct access (PluginExporter::getPluginInstancePointer).
    void* instance = nullptr;
    // The host's window: an X window id, or an HWND.
    uintptr_t parent = 0;
    double scaleFactor = 1.0;
    // Each UI::setState pair of the editor, to reach the plug-in.
    std::function<void(const char* key, const char* value)> setState;
};

// The editor in a child window of the host's, or null when it or its window
// cannot be made: then a line starting with `call` says "no editor window",
// after one that says why, where the editor itself failed.
std::unique_ptr<UIExporter> embedEditor(const EditorEmbedding& embedding, const char* call) noexcept;

// Linux: the descriptor of the editor window's X connection, -1 without a
// window; on Windows always -1 (nothing to watch).
int editorEventFd(const UIExporter& editor) noexcept;

} // namespace DISTRHO
