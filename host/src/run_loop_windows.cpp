// Waiting on the run loop on Windows: the thread's window messages and the
// next timer. Windows has no descriptors for user interfaces, so none can be
// watched; a plug-in's editor there drives itself with window timers, whose
// messages this loop dispatches along with all others.
#include "lx4host/run_loop.hpp"

#include <windows.h>

#include <algorithm>

namespace lx4host {

namespace {

// The wait for the time left until `until`: rounded up, so that the loop
// never wakes just before a timer is due and spins until it is.
DWORD waitMilliseconds(RunLoop::Clock::time_point now, RunLoop::Clock::time_point until)
{
    if (until <= now)
        return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    return static_cast<DWORD>(std::min<decltype(left)>(left, INFINITE - 1));
}

} // namespace

vst3::tresult RunLoop::registerEventHandler(vst3::IEventHandler* handler, vst3::FileDescriptor)
{
    if (handler == nullptr)
        return vst3::kInvalidArgument;
    return vst3::kNotImplemented;
}

void RunLoop::runOnce(Clock::time_point deadline)
{
    ++rounds_;
    Clock::time_point wakeUp = deadline;
    for (const auto& timer : timers_)
        wakeUp = std::min(wakeUp, timer->due);

    // MWMO_INPUTAVAILABLE: messages already in the queue end the wait too,
    // not only those that arrive during it.
    MsgWaitForMultipleObjectsEx(0, nullptr, waitMilliseconds(Clock::now(), wakeUp), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            stop();
            break;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    dispatchDueTimers();
}

} // namespace lx4host
