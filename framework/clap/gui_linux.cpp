// The CLAP editor's platform parts on Linux: the host's window is an X
// window, and the editor runs from the host's loop, which it offers through
// timer-support (the idle work every 16 ms) and posix-fd-support (the
// editor window's X connection).
#include "clap/plugin_instance.hpp"

#include "format/editor_embedding.hpp"
#include "format/refusal.hpp"

namespace DISTRHO {

const char* clapEditorApi() noexcept
{
    return clap::kWindowApiX11;
}

bool connectEditorHost(ClapInstance& instance, const char* call) noexcept
{
    const ClapHostExtensions& host = instance.extensions;
    const bool timers = host.timers != nullptr && host.timers->registerTimer != nullptr && host.timers->unregisterTimer != nullptr;
    const bool fds = host.fds != nullptr && host.fds->registerFd != nullptr && host.fds->unregisterFd != nullptr;
    if (!timers || !fds) {
        reportRefusal(call, "the host offers no timer-support and posix-fd-support; the editor cannot run");
        return false;
    }
    return true;
}

void startEditorIdle(ClapInstance& instance) noexcept
{
    ClapEditor& editor = instance.editor;
    const ClapHostExtensions& host = instance.extensions;
    if (!editor.ui || host.timers == nullptr || host.fds == nullptr)
        return;
    clap::Id timer = clap::kInvalidId;
    if (host.timers->registerTimer(instance.host, kEditorIdleMilliseconds, &timer))
        editor.timer = timer;
    else
        d_stderr2("gui set_parent: the host refused the editor's timer");
    const int fd = editorEventFd(*editor.ui);
    if (fd >= 0 && host.fds->registerFd(instance.host, fd, clap::kPosixFdRead | clap::kPosixFdError))
        editor.fd = fd;
    else
        d_stderr2("gui set_parent: the host refused to watch the editor window's connection");
}

void stopEditorIdle(ClapInstance& instance) noexcept
{
    ClapEditor& editor = instance.editor;
    const ClapHostExtensions& host = instance.extensions;
    if (editor.timer != clap::kInvalidId && host.timers != nullptr)
        host.timers->unregisterTimer(instance.host, editor.timer);
    if (editor.fd >= 0 && host.fds != nullptr)
        host.fds->unregisterFd(instance.host, editor.fd);
    editor.timer = clap::kInvalidId;
    editor.fd = -1;
}

} // namespace DISTRHO
