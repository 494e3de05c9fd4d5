// Waiting on the run loop where user interfaces speak through file
// descriptors (X11): poll() on the watched descriptors and the next timer.
#include "lx4host/run_loop.hpp"

#include <poll.h>

#include <algorithm>
#include <climits>

namespace lx4host {

namespace {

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

} // namespace lx4host
