/*
 * Embeds a CLAP plug-in's own editor in a host window and lets a VST3 run loop drive the plug-in's
 * timers and descriptors. The constructor creates the gui, attach() parents and shows it, and
 * close() undoes this, also from the destructor. Small handler objects translate run loop
 * callbacks into calls on the plug-in instance. Whenever the plug-in changes its timers or
 * descriptors, the registrations are rebuilt from the instance's lists, which are the authority.
 * The instance is held by reference and must outlive the editor.
 */
#include "lx4host/clap_editor.hpp"

#include "lx4host/errors.hpp"
#include "lx4host/host_object.hpp"

#include <cstring>

namespace lx4host {

class ClapEditor::TimerHandler final : public HostObject<vst3::ITimerHandler> {
public:
    TimerHandler(ClapPluginInstance& instance, clap::Id id) : instance_(instance), id_(id) {}
    void onTimer() override { instance_.fireTimer(id_); }

private:
    ~TimerHandler() override = default;
    ClapPluginInstance& instance_;
    clap::Id id_;
};

class ClapEditor::FdHandler final : public HostObject<vst3::IEventHandler> {
public:
    FdHandler(ClapPluginInstance& instance, int fd) : instance_(instance), fd_(fd) {}
    void onFDIsSet(vst3::FileDescriptor) override { instance_.fdReady(fd_, clap::kPosixFdRead); }

private:
    ~FdHandler() override = default;
    ClapPluginInstance& instance_;
    int fd_;
};

ClapEditor::ClapEditor(ClapPluginInstance& instance) : instance_(instance)
{
    gui_ = instance_.extension<clap::PluginGui>(clap::kExtGui);
    if (gui_ == nullptr)
        throw Error("the plug-in offers no editor (no gui extension)");
    const char* const api = EditorWindow::clapWindowApi();
    if (!gui_->isApiSupported(&instance_.plugin(), api, false))
        throw Error(std::string("the plug-in's editor cannot be embedded in this host's window (\"") + api + "\")");
    if (!gui_->create(&instance_.plugin(), api, false))
        throw ClapCallError("gui create");
    // Reached only after create succeeded. If the constructor throws earlier, no destructor runs
    // and there is no gui to destroy.
    created_ = true;
}

ClapEditor::~ClapEditor()
{
    close();
}

void ClapEditor::size(uint32_t& width, uint32_t& height) const
{
    width = height = 0;
    if (!gui_->getSize(&instance_.plugin(), &width, &height))
        throw ClapCallError("gui get_size");
}

void ClapEditor::attach(EditorWindow& window, RunLoop& loop)
{
    loop_ = RefPtr<RunLoop>::share(&loop);
    // Installed before set_parent and show, so timers or descriptors the plug-in adds during those
    // calls reach the loop too.
    instance_.onLoopChanged([this] { registerWithLoop(); });
    instance_.onResizeRequest([&window](uint32_t width, uint32_t height) {
        window.resize(static_cast<int>(width), static_cast<int>(height));
        return true;
    });
    const clap::Window parent = window.clapParent();
    if (!gui_->setParent(&instance_.plugin(), &parent))
        throw ClapCallError("gui set_parent");
    // Picks up what the plug-in registered before the callback above existed, for example during
    // its init or gui create.
    registerWithLoop();
    if (!gui_->show(&instance_.plugin()))
        throw ClapCallError("gui show");
    shown_ = true;
}

void ClapEditor::registerWithLoop()
{
    if (!loop_)
        return;
    // Starts from nothing instead of comparing lists, so no handler is registered twice. This may
    // run inside one of these handlers; the loop's dispatch snapshot keeps that handler alive
    // until the dispatch is over.
    unregisterFromLoop();
    for (const ClapPluginInstance::Timer& timer : instance_.timers()) {
        auto handler = RefPtr<vst3::ITimerHandler>::adopt(new TimerHandler(instance_, timer.id));
        loop_->registerTimer(handler.get(), timer.periodMs);
        // Kept here as well as in the loop, because unregistering needs the same handler pointer.
        timers_.push_back(handler);
    }
    for (const ClapPluginInstance::WatchedFd& watched : instance_.watchedFds()) {
        auto handler = RefPtr<vst3::IEventHandler>::adopt(new FdHandler(instance_, watched.fd));
        loop_->registerEventHandler(handler.get(), watched.fd);
        fds_.push_back(handler);
    }
}

void ClapEditor::unregisterFromLoop() noexcept
{
    for (const auto& handler : timers_)
        loop_->unregisterTimer(handler.get());
    for (const auto& handler : fds_)
        loop_->unregisterEventHandler(handler.get());
    timers_.clear();
    fds_.clear();
}

void ClapEditor::close() noexcept
{
    if (!created_)
        return;
    if (shown_)
        gui_->hide(&instance_.plugin());
    shown_ = false;
    // The callbacks are still installed here, so timers the plug-in drops while destroying its gui
    // leave the loop at once. Whatever remains is unregistered below, after the callbacks are
    // cleared.
    gui_->destroy(&instance_.plugin());
    created_ = false;
    instance_.onLoopChanged({});
    instance_.onResizeRequest({});
    if (loop_) {
        unregisterFromLoop();
        loop_ = nullptr;
    }
}

} // namespace lx4host
