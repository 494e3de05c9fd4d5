#include "lx4host/run_loop.hpp"

#include <poll.h>

#include <algorithm>
#include <climits>

namespace lx4host {

namespace {

template <class Entry, class Handler>
bool unregisterAll(std::vector<std::shared_ptr<Entry>>& entries, Handler* handler)
{
    bool found = false;
    for (auto it = entries.begin(); it != entries.end();) {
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

// poll()'s timeout for the time left until `until`: rounded up, so that the
// loop never wakes just before a timer is due and spins until it is.
int pollTimeout(RunLoop::Clock::time_point now, RunLoop::Clock::time_point until)
{
    if (until <= now)
        return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    return static_cast<int>(std::min<decltype(left)>(left, INT_MAX));
}

} // namespace

RefPtr<RunLoop> RunLoop::create()
{
    return RefPtr<RunLoop>::adopt(new RunLoop());
}

vst3::tresult RunLoop::registerEventHandler(vst3::IEventHandler* handler, vst3::FileDescriptor fd)
{
    if (handler == nullptr || fd < 0)
        return vst3::kInvalidArgument;
    auto watch = std::make_shared<Watch>();
    watch->handler = RefPtr<vst3::IEventHandler>::share(handler);
    watch->fd = fd;
    watches_.push_back(std::move(watch));
    return vst3::kResultOk;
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
    stopRequested_ = false;
    while (!stopRequested_ && Clock::now() < deadline)
        runOnce(deadline);
    const bool stopped = stopRequested_;
    stopRequested_ = false;
    return !stopped;
}

void RunLoop::runOnce(Clock::time_point deadline)
{
    ++rounds_;
    Clock::time_point wakeUp = deadline;
    for (const auto& timer : timers_)
        wakeUp = std::min(wakeUp, timer->due);

    std::vector<std::shared_ptr<Watch>> polled;
    std::vector<pollfd> descriptors;
    for (const auto& watch : watches_) {
        if (!watch->pollable)
            continue;
        polled.push_back(watch);
        descriptors.push_back(pollfd{watch->fd, POLLIN, 0});
    }

    const int ready = ::poll(descriptors.data(), descriptors.size(), pollTimeout(Clock::now(), wakeUp));
    if (ready > 0) {
        std::vector<short> events;
        for (const pollfd& descriptor : descriptors)
            events.push_back(descriptor.revents);
        dispatchReady(polled, events);
    }
    // A signal (ready < 0, EINTR) only cuts the wait short; timers are still
    // looked at, and the caller's loop waits again.
    dispatchDueTimers();
}

void RunLoop::dispatchReady(const std::vector<std::shared_ptr<Watch>>& polled, const std::vector<short>& events)
{
    for (std::size_t i = 0; i < polled.size(); ++i) {
        Watch& watch = *polled[i];
        if (events[i] & POLLNVAL) {
            watch.pollable = false;
            continue;
        }
        // An earlier handler of this round may have unregistered this one.
        if (watch.registered && (events[i] & (POLLIN | POLLHUP | POLLERR)) != 0)
            watch.handler->onFDIsSet(watch.fd);
    }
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
        if (timer->due <= now)
            timer->due = now + timer->interval;
        timer->handler->onTimer();
    }
}

} // namespace lx4host
