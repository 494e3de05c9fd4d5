// The CLAP editor's platform parts on Windows: the host's window is an
// HWND, and the editor drives itself (format/editor_embedding_windows.cpp):
// nothing is asked of the host's loop.
#include "clap/plugin_instance.hpp"

namespace DISTRHO {

const char* clapEditorApi() noexcept
{
    return clap::kWindowApiWin32;
}

bool connectEditorHost(ClapInstance&, const char*) noexcept
{
    return true;
}

void startEditorIdle(ClapInstance&) noexcept {}

void stopEditorIdle(ClapInstance&) noexcept {}

} // namespace DISTRHO
