// What a real-time test can see of the timing of the programs around the
// plug-in, to tell a disturbance from outside it from one of its own: the
// host's wake-ups (HostTiming, from lx4-host's report) and the server's
// deliveries to an independent client of its own (DeliveryWatch). Times on the steady clock
// are CLOCK_MONOTONIC, which every process on the machine reads alike.
#pragma once

#include "e2e_support.hpp"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lx4e2e {

// The server's deliveries of a device's audio as an independent client
// (parec, asking for 5 ms fragments) receives them, for as long as the
// watch lives: every arrival timed on the steady clock, and the samples.
class DeliveryWatch {
public:
    // Throws std::runtime_error when parec cannot be started.
    DeliveryWatch(const PrivatePulseServer& server, const std::string& device, int rate);
    ~DeliveryWatch();
    DeliveryWatch(const DeliveryWatch&) = delete;
    DeliveryWatch& operator=(const DeliveryWatch&) = delete;

    // Ends the recording; what follows reads what it got.
    void stop();

    // Gaps between two arrivals longer than `seconds`, after the stream's
    // first half second: when the later one came (steady clock), and how
    // long the gap was.
    struct Gap {
        double atClockSeconds;
        double seconds;
    };
    std::vector<Gap> gapsOver(double seconds) const;
    // The longest gap after the first half second (0 when none).
    double longestGapSeconds() const;
    // Where the recorded sine of `hertz` breaks (toneBreaks with a threshold
    // of 0.01: a tone made and carried at the recording's rate leaves only
    // float rounding) or falls silent for kDropoutFrames or more, after the
    // first half second, on the steady clock.
    std::vector<double> toneBreaksAt(double hertz) const;
    // The recording's channels and when its first bytes arrived.
    std::vector<float> channel(int index) const;
    double firstArrivalClockSeconds() const;
    double recordedSeconds() const;
    int rate() const noexcept { return rate_; }

private:
    void read();
    void requireStopped() const;

    int rate_;
    pid_t child_ = -1;
    int pipe_ = -1;
    std::string bytes_;
    struct Arrival {
        double clockSeconds;
        std::size_t bytes;
    };
    std::vector<Arrival> arrivals_;
    std::thread reader_;
    bool running_ = false;
};

// How late the host or the server must have been for a disturbance of the
// output to be theirs: a host wake-up later than hostLateMs, a gap between
// deliveries longer than deliveryGapMs, found from `beforeSeconds` before
// the disturbance to `afterSeconds` after it (a late delivery shows in the
// output once the ring's fill is used up; a late host, once it catches up).
// With sourceToneHertz, a break in the watched recording of the device's
// tone counts too: the device's own audio broke before the plug-in got it.
struct CauseLimits {
    double hostLateMs;
    double deliveryGapMs;
    double beforeSeconds = 0.3;
    double afterSeconds = 0.1;
    double sourceToneHertz = 0;
};

// The cause outside the plug-in of a disturbance at `atSeconds` of the
// run's output, named with what was measured ("late server cycle: 38.2 ms
// between deliveries at 4.31 s (limit 21 ms)"), or nothing when neither the
// host's timing nor the watch (when given) shows one near it.
std::optional<std::string> outsideCauseOf(double atSeconds, const HostTiming& host, const DeliveryWatch* watch,
                                          const CauseLimits& limits);

} // namespace lx4e2e
