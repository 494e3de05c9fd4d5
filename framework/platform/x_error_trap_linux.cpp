/*
 * Keeps one process-wide list of trapped X connections, each with its error count, and installs
 * countError as Xlib's handler while that list has entries. The handler looks up the failing
 * connection and either counts the error there or forwards it to the handler saved at
 * installation. One mutex guards the list, the counts and the saved handler.
 */
#include "platform/x_error_trap_linux.hpp"

#include <X11/Xlib.h>

#include <mutex>
#include <vector>

namespace lx4platform {

namespace {

struct ErrorTrap {
    std::mutex mutex;
    struct Entry {
        Display* display;
        unsigned long errors;
    };
    std::vector<Entry> entries;
    XErrorHandler previous = nullptr;
};

ErrorTrap& errorTrap()
{
    static ErrorTrap* const trap = new ErrorTrap; // may be needed while the process exits
    return *trap;
}

int countError(Display* display, XErrorEvent* event)
{
    ErrorTrap& trap = errorTrap();
    XErrorHandler previous;
    {
        std::lock_guard<std::mutex> lock(trap.mutex);
        // The first entry of a display takes the error, and trappedXErrors reads that same entry,
        // so the two agree for a display trapped twice.
        for (ErrorTrap::Entry& entry : trap.entries)
            if (entry.display == display) {
                ++entry.errors;
                return 0;
            }
        previous = trap.previous;
    }
    return previous != nullptr ? previous(display, event) : 0;
}

} // namespace

void trapXErrors(Display* display)
{
    ErrorTrap& trap = errorTrap();
    std::lock_guard<std::mutex> lock(trap.mutex);
    if (trap.entries.empty()) {
        const XErrorHandler previous = XSetErrorHandler(countError);
        // countError may still be installed here; saving it as previous would make it call itself
        // without end.
        if (previous != countError)
            trap.previous = previous;
    }
    trap.entries.push_back({display, 0});
}

void releaseXErrors(Display* display)
{
    ErrorTrap& trap = errorTrap();
    std::lock_guard<std::mutex> lock(trap.mutex);
    auto it = trap.entries.begin();
    while (it != trap.entries.end() && it->display != display)
        ++it;
    if (it == trap.entries.end())
        return;
    trap.entries.erase(it);
    if (trap.entries.empty()) {
        const XErrorHandler current = XSetErrorHandler(trap.previous);
        // A handler installed over countError goes back in place. It may still forward to
        // countError, so trap.previous stays set.
        if (current != countError)
            XSetErrorHandler(current);
    }
}

unsigned long trappedXErrors(Display* display)
{
    ErrorTrap& trap = errorTrap();
    std::lock_guard<std::mutex> lock(trap.mutex);
    for (const ErrorTrap::Entry& entry : trap.entries)
        if (entry.display == display)
            return entry.errors;
    return 0;
}

} // namespace lx4platform
