// How every format's wrapper tells of a host's call it refuses: one
// diagnostic line through d_stderr2, naming the call and why. The format
// then answers the call its own way (an error code, false, null).
#pragma once

#include "Log.hpp"

#include <atomic>
#include <cstdint>

namespace DISTRHO {

inline void reportRefusal(const char* call, const char* reason) noexcept
{
    d_stderr2("%s: %s", call, reason);
}

// For refusals a host may repeat many times: misuse on the audio thread, or
// a probe during negotiation. Reports the first of each kind only (one bit of
// `reported` per kind), so a host's processing loop or its probing cannot
// flood the log.
inline void reportRefusalOnce(std::atomic<uint32_t>& reported, uint32_t kind, const char* call,
                              const char* reason) noexcept
{
    if ((reported.fetch_or(kind) & kind) == 0)
        d_stderr2("%s: %s (reported once)", call, reason);
}

} // namespace DISTRHO
