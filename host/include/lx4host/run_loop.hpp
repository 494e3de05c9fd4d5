// The Linux run loop a host offers its plug-ins' editors (IRunLoop): file
// descriptors watched with poll() and timers, all dispatched on the thread
// that runs the loop, which is the host's UI thread.
#pragma once

#include "lx4host/host_object.hpp"
#include "lx4host/ref_ptr.hpp"
#include "vst3/interfaces.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace lx4host {

class RunLoop final : public HostObject<vst3::IRunLoop> {
public:
    using Clock = std::chrono::steady_clock;

    static RefPtr<RunLoop> create();

    // Each registration holds a reference to its handler until it is
    // unregistered (or the loop goes). A handler may watch several
    // descriptors and own several timers; unregistering removes them all.
    // Intervals below 1 ms count as 1 ms.
    vst3::tresult registerEventHandler(vst3::IEventHandler* handler, vst3::FileDescriptor fd) override;
    vst3::tresult unregisterEventHandler(vst3::IEventHandler* handler) override;
    vst3::tresult registerTimer(vst3::ITimerHandler* handler, vst3::TimerInterval milliseconds) override;
    vst3::tresult unregisterTimer(vst3::ITimerHandler* handler) override;

    // Dispatches until `deadline`, sleeping in poll() between events. Returns
    // false when stop() ended it earlier.
    bool runUntil(Clock::time_point deadline);
    bool runFor(Clock::duration duration) { return runUntil(Clock::now() + duration); }

    // One round: waits for a watched descriptor, the next timer or
    // `deadline`, whichever comes first, then calls the handlers of the
    // descriptors that are ready and the timers that are due.
    void runOnce(Clock::time_point deadline);

    // Makes the current (or next) runUntil return; meant for handlers.
    void stop() noexcept { stopRequested_ = true; }

    std::size_t eventHandlerCount() const noexcept { return watches_.size(); }
    std::size_t timerCount() const noexcept { return timers_.size(); }
    // How many times runOnce has waited: a loop that spins shows here.
    std::uint64_t rounds() const noexcept { return rounds_; }

private:
    struct Watch {
        RefPtr<vst3::IEventHandler> handler;
        vst3::FileDescriptor fd;
        bool registered = true;
        // Cleared when poll() calls the descriptor invalid (closed behind
        // our back), so that it cannot make every later poll() return at once.
        bool pollable = true;
    };
    struct Timer {
        RefPtr<vst3::ITimerHandler> handler;
        Clock::duration interval;
        Clock::time_point due;
        bool registered = true;
    };

    RunLoop() = default;
    ~RunLoop() override = default;

    void dispatchReady(const std::vector<std::shared_ptr<Watch>>& polled, const std::vector<short>& events);
    void dispatchDueTimers();

    // Shared with the snapshots a dispatch works on, so a handler that
    // unregisters itself (or another) while being called stays alive until
    // that dispatch is over.
    std::vector<std::shared_ptr<Watch>> watches_;
    std::vector<std::shared_ptr<Timer>> timers_;
    std::atomic<bool> stopRequested_{false};
    std::uint64_t rounds_ = 0;
};

} // namespace lx4host
