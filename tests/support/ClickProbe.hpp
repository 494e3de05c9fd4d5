// A click in a virtual LX-4, and when it reaches a client of the audio
// server: a player that plays into the device's bus a level of 0.1 that
// steps to 0.6 for 20 ms twice a second (each step starting a playback
// callback, whose time is the click's), and a reference capture stream on
// the device, opened as the plug-in opens its own with latency = low, that
// notes when each delivery lands. A step's arrival is the landing of its
// delivery moved by its place in it, from the delivery's middle, at 44100
// frames a second: over a stream that a fill policy holds, each frame's wait
// in the plug-in's ring then averages what the policy holds. The level
// crosses 0.35 at a step, which is where steps are found, between samples.
//
// For the measuring programs: lx4_latency (benchmarks/latency_measure.cpp)
// and lx4_click (tests/support/click_tool.cpp, the Ardour check's).
#pragma once

#include "MiniaudioConfig.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lx4click {

using Clock = std::chrono::steady_clock;

constexpr double kStreamRate = 44100.0;
constexpr float kThreshold = 0.35f;
// Steps closer than this to the one before are its ringing.
constexpr double kDebounceSeconds = 0.1;
// What a virtual LX-4 for clicks is called.
inline constexpr const char* kDescription = "Tarnik Tendra LX-4 (click)";

double secondsBetween(Clock::time_point from, Clock::time_point to);

// Where a series of samples crosses the threshold upwards, between samples,
// at most once per debounce time.
class StepFinder {
public:
    explicit StepFinder(double rate) : debounce_(kDebounceSeconds * rate) {}

    // `count` samples whose first stands at position `first`, `stride`
    // floats apart; calls found(position) for each step.
    template <class Found>
    void scan(const float* samples, std::size_t count, std::size_t stride, double first, Found found)
    {
        for (std::size_t k = 0; k < count; ++k) {
            const float value = samples[k * stride];
            const double position = first + static_cast<double>(k);
            if (previous_ < kThreshold && value >= kThreshold && position - 1.0 - last_ >= debounce_) {
                const double at = position - 1.0 + (kThreshold - previous_) / (value - previous_);
                last_ = at;
                found(at);
            }
            previous_ = value;
        }
    }

private:
    double debounce_;
    float previous_ = 1.0f;
    double last_ = -1e300;
};

struct Delivery {
    Clock::time_point at;
    std::uint32_t frames;
};

// The player and the reference capture stream on a virtual LX-4 of the
// server this process's PulseAudio clients reach.
class ClickProbe {
public:
    // `bus` is the sink the player plays into, `source` the LX-4's id.
    // Throws std::runtime_error when either is not listed.
    ClickProbe(const std::string& bus, const std::string& source);
    ~ClickProbe();
    ClickProbe(const ClickProbe&) = delete;
    ClickProbe& operator=(const ClickProbe&) = delete;

    // The period the server grants a capture stream asking as the plug-in
    // does with latency = low, or standard; 0 when it cannot be opened.
    ma_uint32 grantedPeriod(bool low);

    // Starts playing and recording; throws std::runtime_error.
    void start();
    void stop();

    // The clicks' times so far.
    std::vector<Clock::time_point> clicks() const;
    // The reference stream's deliveries and the steps' arrivals so far.
    std::vector<Delivery> deliveries() const;
    std::vector<Clock::time_point> arrivals() const;
    // Gaps in what the device delivered (runs of 8 or more frames of exact
    // silence) that began at `from` or later.
    std::size_t gapsSince(Clock::time_point from) const;

private:
    static constexpr std::size_t kMostGaps = 1024;
    struct Callback {
        Clock::time_point at;
        std::uint32_t frames;
        double step; // position of a step in this callback's frames, or -1
    };

    ma_device_config captureConfig(bool low);
    static void play(ma_device* device, void* output, const void* input, ma_uint32 frames);
    static void record(ma_device* device, void* output, const void* input, ma_uint32 frames);
    std::vector<Callback> callbacks() const;
    static std::vector<std::pair<std::size_t, std::size_t>> deliveriesOf(const std::vector<Callback>& all);
    static std::vector<Delivery> deliveriesIn(const std::vector<Callback>& all);

    ma_context context_;
    bool contextMade_ = false;
    ma_device_id busId_{};
    ma_device_id sourceId_{};
    ma_device player_;
    ma_device recorder_;
    bool playerOpen_ = false;
    bool recorderOpen_ = false;

    std::uint64_t sinceClick_ = 0;
    std::vector<Clock::time_point> clicks_;
    std::atomic<std::size_t> clickCount_{0};
    StepFinder finder_{kStreamRate};
    std::uint64_t recorded_ = 0;
    std::vector<Callback> callbacks_;
    std::atomic<std::size_t> callbackCount_{0};
    std::uint32_t silentRun_ = 0;
    Clock::time_point gapTimes_[kMostGaps] = {};
    std::atomic<std::size_t> gapCount_{0};
};

// The first time of `times` in (after, after + window], if any.
std::optional<Clock::time_point> firstAfter(const std::vector<Clock::time_point>& times, Clock::time_point after,
                                            double window);

} // namespace lx4click
