// lx4_click BUS SOURCE SECONDS FILE
//
// Clicks in a virtual LX-4 for SECONDS (ClickProbe.hpp: the player plays
// into the sink BUS, the reference stream records the source SOURCE, on the
// server PULSE_SERVER names), then writes to FILE one line per click that
// arrived:
//
//   CLICK ARRIVAL
//
// both in microseconds of the monotonic clock (CLOCK_MONOTONIC, as
// g_get_monotonic_time and Ardour's Lua ARDOUR.LuaAPI.monotonic_time count
// it). Prints "started" once it plays, and at the end the number of clicks
// and the largest delivery. Exit status 0 when at least one click arrived, 1
// otherwise, 2 on wrong usage.
#include "ClickProbe.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <exception>
#include <thread>

int main(int argc, char** argv)
{
    using namespace lx4click;
    if (argc != 5) {
        std::fprintf(stderr, "usage: lx4_click BUS SOURCE SECONDS FILE\n");
        return 2;
    }
    const double seconds = std::atof(argv[3]);
    if (!(seconds > 0.0)) {
        std::fprintf(stderr, "lx4_click: SECONDS must be above 0, not %s\n", argv[3]);
        return 2;
    }
    try {
        ClickProbe probe(argv[1], argv[2]);
        probe.start();
        std::printf("started\n");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        probe.stop();
        std::FILE* out = std::fopen(argv[4], "w");
        if (out == nullptr) {
            std::fprintf(stderr, "lx4_click: cannot write %s\n", argv[4]);
            return 1;
        }
        const auto micros = [](Clock::time_point at) {
            return static_cast<long long>(
                std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count());
        };
        const std::vector<Clock::time_point> arrivals = probe.arrivals();
        int arrived = 0;
        for (const Clock::time_point& click : probe.clicks()) {
            if (const auto arrival = firstAfter(arrivals, click, 0.25)) {
                std::fprintf(out, "%lld %lld\n", micros(click), micros(*arrival));
                ++arrived;
            }
        }
        std::fclose(out);
        std::uint32_t largest = 0;
        for (const Delivery& delivery : probe.deliveries())
            largest = std::max(largest, delivery.frames);
        std::printf("clicks arrived: %d; largest delivery: %u frames\n", arrived, largest);
        return arrived > 0 ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lx4_click: %s\n", error.what());
        return 1;
    }
}
