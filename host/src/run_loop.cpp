/*
 * Keeps lists of timers and watched handlers and runs rounds of waiting and dispatching until a
 * deadline or a stop request. Entries are shared pointers, so a round can work on a copy of a list
 * while handlers change the list itself.
 */
#include "lx4host/run_loop.hpp"

#include <algorithm>

namespace lx4host {

namespace {

template <class Entry, class Handler>
bool unregisterAll(std::vector<std::shared_ptr<Entry>>& entries, Handler* handler)
{
    bool found = false;
    for (auto it = entries.begin(); it != entries.end();) {
        // One handler may have several entries, and all of them go. The flag is cleared because a
        // round in progress may still hold the entry in its copy.
        if ((*it)->handler.get() == handler) {
            (*it)->registered = false;
            it = entries.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    return found;
}

} // namespace

RefPtr<RunLoop> RunLoop::create()
{
    return RefPtr<RunLoop>::adopt(new RunLoop());
}

vst3::tresult RunLoop::unregisterEventHandler(vst3::IEventHandler* handler)
{
    if (handler == nullptr)
        return vst3::kInvalidArgument;
    return unregisterAll(watches_, handler) ? vst3::kResultOk : vst3::kResultFalse;
}

vst3::tresult RunLoop::registerTimer(vst3::ITimerHandler* handler, vst3::TimerInterval milliseconds)
{
    if (handler == nullptr)
        return vst3::kInvalidArgument;
    auto timer = std::make_shared<Timer>();
    timer->handler = RefPtr<vst3::ITimerHandler>::share(handler);
    // At least 1 ms: with a zero interval the timer would be due again at once and the loop would
    // never wait.
    timer->interval = std::chrono::milliseconds(std::max<vst3::TimerInterval>(milliseconds, 1));
    timer->due = Clock::now() + timer->interval;
    timers_.push_back(std::move(timer));
    return vst3::kResultOk;
}

vst3::tresult RunLoop::unregisterTimer(vst3::ITimerHandler* handler)
{
    if (handler == nullptr)
        return vst3::kInvalidArgument;
    return unregisterAll(timers_, handler) ? vst3::kResultOk : vst3::kResultFalse;
}

bool RunLoop::runUntil(Clock::time_point deadline)
{
    // A stop requested before this call is dropped; only one made during the rounds counts.
    stopRequested_ = false;
    while (!stopRequested_ && Clock::now() < deadline)
        runOnce(deadline);
    const bool stopped = stopRequested_;
    stopRequested_ = false;
    return !stopped;
}

void RunLoop::dispatchDueTimers()
{
    const Clock::time_point now = Clock::now();
    const std::vector<std::shared_ptr<Timer>> snapshot = timers_;
    for (const auto& timer : snapshot) {
        if (!timer->registered || timer->due > now)
            continue;
        // Keeps the timer on its grid; after a stall it starts again from
        // now rather than firing once for every interval it missed.
        timer->due += timer->interval;
        // With an interval of 10 and due at 100: at 105 the next is 110, at 125 it is 135.
        if (timer->due <= now)
            timer->due = now + timer->interval;
        timer->handler->onTimer();
    }
}

} // namespace lx4host
