#include "RateTrim.hpp"

#include "Settings.hpp"

namespace DISTRHO {

// The laws stand in the order of the rate-control setting's choices.
static_assert(static_cast<int>(RateLaw::Proportional) == static_cast<int>(RateControlMode::proportional));
static_assert(static_cast<int>(RateLaw::Locked) == static_cast<int>(RateControlMode::locked));

std::optional<RateLaw> rateLawNamed(const char* name) noexcept
{
    const int choice = name != nullptr ? choiceIndex(definitionOf(SettingKey::rateControl), name) : -1;
    if (choice < 0)
        return std::nullopt;
    return static_cast<RateLaw>(choice);
}

RateLaw rateLawFor(RateControlMode mode) noexcept
{
    return static_cast<RateLaw>(mode);
}

} // namespace DISTRHO
