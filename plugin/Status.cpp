/*
 * Picks the status text by precedence: an open stream outranks a failed open, and the selection
 * counts only once devices match.
 */
#include "Status.hpp"

namespace DISTRHO {

const char* statusFor(const StatusFacts& facts) noexcept
{
    if (facts.streamOpen)
        return status::kReceiving;
    if (facts.openFailed)
        return status::kCannotOpen;
    if (facts.matching == 0)
        return status::kWaiting;
    return facts.selected ? status::kSelectedUnavailable : status::kSelect;
}

} // namespace DISTRHO
