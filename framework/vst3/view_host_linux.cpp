// The editor view's platform parts on Linux: the host's window is an X
// window, and the editor runs from the host's run loop, which the host
// offers through the plug-in frame.
#include "view.hpp"

#include "UIExporter.hpp"
#include "format/editor_embedding.hpp"

namespace DISTRHO {

using namespace vst3;

namespace {

constexpr const char* kPlatformType = kPlatformTypeX11EmbedWindowID;

} // namespace

const char* EditorView::platformType() noexcept
{
    return kPlatformType;
}

tresult EditorView::connectHost() noexcept
{
    void* loop = nullptr;
    if (frame_ == nullptr || frame_->queryInterface(uidChars(iid::IRunLoop), &loop) != kResultOk || loop == nullptr)
        return refuse(kResultFalse, "view attached",
                      "the host offers no run loop (IRunLoop through the plug-in frame); the editor cannot run");
    runLoop_ = static_cast<IRunLoop*>(loop);
    return kResultOk;
}

void EditorView::startIdle() noexcept
{
    if (runLoop_ == nullptr || !ui_)
        return;
    if (runLoop_->registerEventHandler(this, editorEventFd(*ui_)) != kResultOk)
        d_stderr2("view attached: the host's run loop refused the editor's event handler");
    if (runLoop_->registerTimer(this, kEditorIdleMilliseconds) != kResultOk)
        d_stderr2("view attached: the host's run loop refused the editor's timer");
}

void EditorView::stopIdle() noexcept
{
    if (runLoop_ == nullptr)
        return;
    runLoop_->unregisterTimer(this);
    runLoop_->unregisterEventHandler(this);
    runLoop_->release();
    runLoop_ = nullptr;
}

} // namespace DISTRHO
