// The status line's texts and the rule that picks one. The device manager
// shows them; `lx4-host devices` tells from a listing which one a user will see.
#pragma once

#include <cstddef>

namespace DISTRHO {

namespace status {
constexpr const char* kUnavailable = "Audio capture unavailable";
constexpr const char* kWaiting = "Waiting for LX-4";
constexpr const char* kSelect = "Select an LX-4";
constexpr const char* kSelectedUnavailable = "Selected LX-4 unavailable";
constexpr const char* kCannotOpen = "Cannot open LX-4. Check input permission.";
constexpr const char* kReceiving = "Receiving USB audio";
} // namespace status

// What a device manager's cycle knows once it has listed and acted, with
// the audio service reached (without it the status is kUnavailable).
struct StatusFacts {
    std::size_t matching = 0; // matching devices listed
    bool selected = false;    // a device is selected, listed or not
    bool openFailed = false;  // opening the selected, listed device failed
    bool streamOpen = false;
};

const char* statusFor(const StatusFacts& facts) noexcept;

// While active, the device manager selects a lone listed LX-4 by itself.
constexpr bool selectsByItself(std::size_t matching, bool selected) noexcept
{
    return matching == 1 && !selected;
}

} // namespace DISTRHO
