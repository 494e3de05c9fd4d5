// The editor view's platform parts on Windows: the host's window is an HWND,
// and the editor drives itself (format/editor_embedding_windows.cpp), so
// there is nothing to take from the host and nothing to start or stop here.
#include "view.hpp"

namespace DISTRHO {

using namespace vst3;

const char* EditorView::platformType() noexcept
{
    return kPlatformTypeHWND;
}

tresult EditorView::connectHost() noexcept
{
    return kResultOk;
}

void EditorView::startIdle() noexcept {}

void EditorView::stopIdle() noexcept {}

} // namespace DISTRHO
