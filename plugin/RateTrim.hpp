// The rate trim the renderer plays with, by the law the engine was made
// with: the proportional law (RateControl), or the locked loop (RateLock).
#pragma once

#include "RateControl.hpp"
#include "RateLock.hpp"

#include <cstdint>
#include <optional>

namespace DISTRHO {

enum class RateControlMode : std::uint8_t;

enum class RateLaw {
    Proportional, // RateControl: the default
    Locked,       // RateLock: no fill offset under drift
};

// The law of that name, as the rate-control setting names its choices
// ("proportional", "locked"), exactly; none for any other name, or for no
// name.
std::optional<RateLaw> rateLawNamed(const char* name) noexcept;
// The law the setting chooses.
RateLaw rateLawFor(RateControlMode mode) noexcept;

class RateTrim {
public:
    // `stages` are the proportional law's smoothing stages (RateControl).
    RateTrim(RateLaw law, unsigned stages) noexcept : law_(law), proportional_(stages) {}

    RateLaw law() const noexcept { return law_; }

    void reset() noexcept
    {
        if (law_ == RateLaw::Locked)
            locked_.reset();
        else
            proportional_.reset();
    }
    void update(uint32_t fill, uint32_t target, uint32_t frames, double hostRate) noexcept
    {
        if (law_ == RateLaw::Locked)
            locked_.update(fill, target, frames, hostRate);
        else
            proportional_.update(fill, target, frames, hostRate);
    }
    // The renderer starts playing, after a reset or after waiting for its
    // start level.
    void starting() noexcept
    {
        if (law_ == RateLaw::Locked)
            locked_.starting();
    }
    // The renderer skipped ahead to the target while playing.
    void skipped() noexcept
    {
        if (law_ == RateLaw::Locked)
            locked_.starting();
    }
    // The ring ran dry in the middle of a block.
    void ranDry() noexcept
    {
        if (law_ == RateLaw::Locked)
            locked_.ranDry();
    }
    double rateTrim() const noexcept { return law_ == RateLaw::Locked ? locked_.rateTrim() : proportional_.rateTrim(); }

    // Whether a block's trim change is spread over the block in short pieces:
    // where the trim is smoothed for a band-limiting kernel.
    bool ramped() const noexcept { return proportional_.stages() > 1; }
    // Whether a renderer that starts playing drops what the ring holds
    // beyond the start level. The locked loop holds the fill where it
    // starts until it has learnt the drift, so a start above the level would
    // stay above it or be drained at a pitch off by more than the drift.
    bool startsAtLevel() const noexcept { return law_ == RateLaw::Locked; }
    // Frames a renderer waits for beyond the start level. The locked loop
    // starts that much higher and moves the fill down to the target at a
    // bounded pitch: room for the fill to fall while it learns a drift, at
    // large blocks where the target leaves little.
    uint32_t startMargin() const noexcept { return law_ == RateLaw::Locked ? RateLock::kStartMargin : 0; }

    const RateControl& proportional() const noexcept { return proportional_; }
    const RateLock& locked() const noexcept { return locked_; }

private:
    RateLaw law_;
    RateControl proportional_;
    RateLock locked_;

    friend struct CaptureTestAccess;
};

} // namespace DISTRHO
