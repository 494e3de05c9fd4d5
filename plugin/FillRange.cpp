/*
 * Folds each block's fill into two successive windows and keeps the widest swing found across
 * both.
 */
#include "FillRange.hpp"

#include <algorithm>

namespace DISTRHO {

void FillRange::reset() noexcept
{
    restart();
    largest_ = 0;
}

void FillRange::restart() noexcept
{
    current_ = Window{};
    previous_ = Window{};
    currentSeconds_ = 0.0;
}

void FillRange::observe(uint32_t fill, uint32_t frames, double hostRate) noexcept
{
    current_.lowest = std::min(current_.lowest, fill);
    current_.highest = std::max(current_.highest, fill);
    // An empty window changes neither bound, and current_ already holds `fill`, so the difference
    // cannot wrap.
    const uint32_t lowest = std::min(current_.lowest, previous_.lowest);
    const uint32_t highest = std::max(current_.highest, previous_.highest);
    largest_ = std::max(largest_, highest - lowest);
    currentSeconds_ += frames / hostRate;
    if (currentSeconds_ >= kWindowSeconds) {
        // Kept so that a swing straddling the boundary still counts whole.
        previous_ = current_;
        current_ = Window{};
        currentSeconds_ = 0.0;
    }
}

} // namespace DISTRHO
