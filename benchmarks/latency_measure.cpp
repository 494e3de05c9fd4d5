// How long the LX-4's sound takes through the audio server and through the
// plug-in, measured end to end in real time on a private server:
//
//   lx4_latency [--server=pulseaudio|pipewire] [--quantum=Q] [--rate=HZ]
//               [--block=FRAMES] [--seconds=S] [--latency=standard|low]
//               [--resampler=linear|sinc] [--report=no|yes] [--clicks=FILE]
//               [--pulse-minimum=FRAMES/RATE]
//
// A virtual LX-4 for clicks on a private server of its own (a null sink,
// "the bus", and a source over its monitor named as an LX-4), clicked and
// listened to by a ClickProbe (tests/support/ClickProbe.hpp: when each step
// was played, and when it reached a capture stream opened as the plug-in
// opens its own with latency = low). The built bundle runs in a host thread
// paced on the same clock with the given settings, output frame n standing
// for the first block's deadline plus n / rate; the step is found in the
// output where its level crosses 0.35, between samples. Per step:
//
//   server share    arrival - click: the player's buffer, the server, the
//                   delivery to the capture stream
//   plug-in share   output - arrival: the ring's fill and the kernel
//
// From the 5th second on, it prints their means and ranges, the plug-in's
// bound (one block, the largest delivery the capture stream got, the
// kernel's delay and a millisecond), the periods the server grants a stream
// asking as latency = standard and latency = low do, the deliveries' sizes
// and how far their times stray from a steady pace, the gaps (runs of 8 or
// more frames of exact silence), and what the plug-in reports to the host
// (0 unless --report=yes). --pulse-minimum sets PipeWire's PulseAudio
// server's least delivery (tests/pipewire/pipewire-server.sh). --clicks
// writes one line per step: click, arrival and output times in seconds from
// the first block. Exit status 1 when the run could not be made.
#include "ClickProbe.hpp"
#include "e2e_support.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using lx4click::Clock;
using lx4click::ClickProbe;
using lx4click::Delivery;
using lx4click::firstAfter;
using lx4click::secondsBetween;
using lx4click::StepFinder;

constexpr double kStreamRate = lx4click::kStreamRate;
constexpr double kSettleSeconds = 5.0;

struct Options {
    lx4e2e::AudioServer server = lx4e2e::AudioServer::PulseAudio;
    int quantum = 0;
    double rate = 48000.0;
    std::int32_t block = 256;
    double seconds = 60.0;
    std::string latency = "low";
    std::string resampler = "linear";
    std::string clicksFile;
    std::string pulseMinimum;
    std::string report = "no";
};

[[noreturn]] void usage(const std::string& problem)
{
    std::fprintf(stderr, "lx4_latency: %s\nusage: lx4_latency [--server=pulseaudio|pipewire] [--quantum=Q] "
                         "[--rate=HZ] [--block=FRAMES] [--seconds=S] [--latency=standard|low] "
                         "[--resampler=linear|sinc] [--report=no|yes] [--clicks=FILE] [--pulse-minimum=FRAMES/RATE]\n",
                 problem.c_str());
    std::exit(2);
}

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const std::size_t equals = argument.find('=');
        if (argument.rfind("--", 0) != 0 || equals == std::string::npos)
            usage("unknown argument " + argument);
        const std::string key = argument.substr(0, equals);
        const std::string value = argument.substr(equals + 1);
        if (key == "--server" && (value == "pulseaudio" || value == "pipewire"))
            options.server = value == "pipewire" ? lx4e2e::AudioServer::PipeWire : lx4e2e::AudioServer::PulseAudio;
        else if (key == "--quantum")
            options.quantum = std::atoi(value.c_str());
        else if (key == "--rate")
            options.rate = std::atof(value.c_str());
        else if (key == "--block")
            options.block = std::atoi(value.c_str());
        else if (key == "--seconds")
            options.seconds = std::atof(value.c_str());
        else if (key == "--latency" && (value == "standard" || value == "low"))
            options.latency = value;
        else if (key == "--resampler" && (value == "linear" || value == "sinc"))
            options.resampler = value;
        else if (key == "--clicks")
            options.clicksFile = value;
        else if (key == "--pulse-minimum")
            options.pulseMinimum = value;
        else if (key == "--report" && (value == "no" || value == "yes"))
            options.report = value;
        else
            usage("bad argument " + argument);
    }
    if (options.rate < 8000.0 || options.block < 1 || options.seconds <= kSettleSeconds + 1.0)
        usage("--rate, --block or --seconds out of range (--seconds must exceed 6)");
    return options;
}


struct Spread {
    std::vector<double> values;
    void add(double value) { values.push_back(value); }
    double mean() const
    {
        double sum = 0.0;
        for (double v : values)
            sum += v;
        return values.empty() ? 0.0 : sum / values.size();
    }
    double lowest() const { return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end()); }
    double highest() const { return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end()); }
};

// The bus's rate. PulseAudio's null sink times its blocks in whole
// microseconds: at the 0.73 ms its clients ask for with latency = low, its
// 44100 Hz blocks run some 0.15 % fast, in bursts that catch up, where 29
// frames at 40000 Hz last exactly 725 us (the server converts to the
// streams' 44100 Hz). PipeWire's runs at its graph's rate.
int busRate(lx4e2e::AudioServer server)
{
    return server == lx4e2e::AudioServer::PipeWire ? 48000 : 40000;
}

void addDevice(const lx4e2e::PrivatePulseServer& server, const std::string& name)
{
    const std::vector<std::string> environment = lx4e2e::environmentWith(server.clientEnvironment());
    const auto load = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> command{"/usr/bin/pactl", "load-module"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const lx4e2e::CommandResult result = lx4e2e::runCommand(command, environment);
        if (result.exitCode != 0)
            throw std::runtime_error("pactl load-module " + arguments.front() + ": " + result.describe());
    };
    load({"module-null-sink", "sink_name=" + name + "_bus", "format=float32le",
          "rate=" + std::to_string(busRate(server.kind())), "channels=2", "channel_map=front-left,front-right"});
    load({"module-remap-source", "master=" + name + "_bus.monitor", "source_name=" + name,
          "source_properties=\"device.description='" + std::string(lx4click::kDescription) + "'\""});
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    try {
        if (!options.pulseMinimum.empty())
            ::setenv("LX4_PIPEWIRE_PULSE_MINIMUM", options.pulseMinimum.c_str(), 1);
        // At the priority desktops give it (PipeWire takes it by itself).
        ::setenv("LX4_PULSE_HIGH_PRIORITY", "yes", 1);
        lx4e2e::PrivatePulseServer server(options.server);
        server.useInThisProcess();
        if (options.server == lx4e2e::AudioServer::PipeWire && options.quantum > 0)
            server.forceQuantum(options.quantum);
        // The settings this run measures, and no user's file.
        ::setenv("XDG_CONFIG_HOME", (server.dir() + "/no-settings").c_str(), 1);
        ::setenv("LX4_LATENCY", options.latency.c_str(), 1);
        ::setenv("LX4_RESAMPLER", options.resampler.c_str(), 1);
        ::setenv("LX4_REPORT_LATENCY", options.report.c_str(), 1);
        ::setenv("LX4_RATE_CONTROL", "proportional", 1);

        const std::string name = lx4e2e::uniqueDeviceName();
        addDevice(server, name);
        ClickProbe probe(name + "_bus", name);
        const ma_uint32 standardPeriod = probe.grantedPeriod(false);
        const ma_uint32 lowPeriod = probe.grantedPeriod(true);
        probe.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));

        lx4e2e::PacedHost host(options.rate, options.block);
        const std::uint64_t total = host.framesFor(options.seconds);
        if (!host.waitForFrames(total, std::chrono::milliseconds(static_cast<int>(options.seconds * 1000) + 20000)))
            throw std::runtime_error("the host did not process the whole run: " + host.failure());
        const std::uint32_t reported = host.latencySamples();
        probe.stop();
        const std::optional<Clock::time_point> started = host.startedAt();
        if (!started)
            throw std::runtime_error("the host never started");
        const std::uint64_t settle = host.framesFor(kSettleSeconds);
        const std::size_t gaps = host.dropoutsBetween(settle, total);

        // The output's steps, on the host's clock.
        const std::vector<float> left = host.leftBetween(0, total);
        std::vector<Clock::time_point> outputs;
        StepFinder finder(options.rate);
        finder.scan(left.data(), left.size(), 1, 0.0, [&](double at) {
            outputs.push_back(*started + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(at / options.rate)));
        });
        const std::vector<Clock::time_point> arrivals = probe.arrivals();
        const std::vector<Delivery> deliveries = probe.deliveries();
        const Clock::time_point measuredFrom = *started + std::chrono::seconds(static_cast<int>(kSettleSeconds));
        const std::size_t deviceGaps = probe.gapsSince(measuredFrom);

        Spread serverShare, plugin, whole;
        std::FILE* clicks = options.clicksFile.empty() ? nullptr : std::fopen(options.clicksFile.c_str(), "w");
        for (const Clock::time_point& click : probe.clicks()) {
            if (click < measuredFrom)
                continue;
            const std::optional<Clock::time_point> arrival = firstAfter(arrivals, click, 0.25);
            if (!arrival)
                continue;
            const std::optional<Clock::time_point> output = firstAfter(outputs, *arrival, 0.25);
            if (!output)
                continue;
            serverShare.add(secondsBetween(click, *arrival) * 1e3);
            plugin.add(secondsBetween(*arrival, *output) * 1e3);
            whole.add(secondsBetween(click, *output) * 1e3);
            if (clicks != nullptr)
                std::fprintf(clicks, "%.6f %.6f %.6f\n", secondsBetween(*started, click),
                             secondsBetween(*started, *arrival), secondsBetween(*started, *output));
        }
        if (clicks != nullptr)
            std::fclose(clicks);

        // The deliveries from the 5th second on: the largest, and how far
        // their times stray from a steady pace at the rate they came at.
        std::vector<Delivery> counted;
        for (const Delivery& d : deliveries)
            if (d.at >= measuredFrom)
                counted.push_back(d);
        std::uint32_t largest = 0;
        double straying = 0.0;
        double pace = 0.0;
        if (counted.size() > 2) {
            std::uint64_t before = 0;
            for (std::size_t i = 0; i + 1 < counted.size(); ++i)
                before += counted[i].frames;
            pace = before / secondsBetween(counted.front().at, counted.back().at);
            double earliest = 0.0, latest = 0.0;
            std::uint64_t due = 0;
            for (const Delivery& d : counted) {
                const double late = secondsBetween(counted.front().at, d.at) - due / pace;
                earliest = std::min(earliest, late);
                latest = std::max(latest, late);
                due += d.frames;
                largest = std::max(largest, d.frames);
            }
            straying = latest - earliest;
        }

        const double blockMs = options.block / options.rate * 1e3;
        const double kernelMs = options.resampler == "sinc" ? 41.0 / kStreamRate * 1e3 : 0.0;
        const double deliveryMs = largest / kStreamRate * 1e3;
        const double bound = blockMs + deliveryMs + kernelMs + 1.0;
        std::printf("server %s%s, host %.0f Hz / %d, latency = %s, resampler %s, %.0f s\n",
                    options.server == lx4e2e::AudioServer::PipeWire ? "pipewire" : "pulseaudio",
                    options.quantum > 0 ? (" quantum " + std::to_string(options.quantum)).c_str() : "",
                    options.rate, options.block, options.latency.c_str(), options.resampler.c_str(),
                    options.seconds);
        std::printf("  periods granted: %u frames (asked 128 of 44100 Hz), %u frames (asked 32, low)\n",
                    standardPeriod, lowPeriod);
        std::printf("  deliveries from 5 s on: %zu, largest %u frames (%.2f ms), times straying over %.2f ms, "
                    "%.1f frames a second (the device's clock %+.0f ppm off the host's)\n",
                    counted.size(), largest, deliveryMs, straying * 1e3, pace, (pace / kStreamRate - 1.0) * 1e6);
        std::printf("  steps measured: %zu (played %zu, arrived %zu, out %zu)\n", plugin.values.size(),
                    probe.clicks().size(), arrivals.size(), outputs.size());
        std::printf("  server share:  mean %.2f ms, %.2f to %.2f\n", serverShare.mean(), serverShare.lowest(),
                    serverShare.highest());
        std::printf("  plug-in share: mean %.2f ms, %.2f to %.2f; bound %.2f ms (block %.2f + delivery %.2f + "
                    "kernel %.2f + 1)\n",
                    plugin.mean(), plugin.lowest(), plugin.highest(), bound, blockMs, deliveryMs, kernelMs);
        std::printf("  whole:         mean %.2f ms, %.2f to %.2f\n", whole.mean(), whole.lowest(), whole.highest());
        std::printf("  reported to the host: %u samples (%.2f ms)\n", reported, reported / options.rate * 1e3);
        std::printf("  gaps from 5 s on: %zu in the plug-in's output, %zu in what the device delivered\n", gaps,
                    deviceGaps);
        std::printf("RESULT server=%s quantum=%d block=%d latency=%s resampler=%s steps=%zu server_ms=%.2f "
                    "plugin_ms=%.2f plugin_min_ms=%.2f plugin_max_ms=%.2f bound_ms=%.2f delivery=%u "
                    "straying_ms=%.2f device_ppm=%.0f granted_standard=%u granted_low=%u reported_ms=%.2f gaps=%zu "
                    "device_gaps=%zu\n",
                    options.server == lx4e2e::AudioServer::PipeWire ? "pipewire" : "pulseaudio", options.quantum,
                    options.block, options.latency.c_str(), options.resampler.c_str(), plugin.values.size(),
                    serverShare.mean(), plugin.mean(), plugin.lowest(), plugin.highest(), bound, largest,
                    straying * 1e3, (pace / kStreamRate - 1.0) * 1e6, standardPeriod, lowPeriod,
                    reported / options.rate * 1e3, gaps, deviceGaps);
        host.terminate(std::chrono::seconds(10));
        return plugin.values.empty() ? 1 : 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lx4_latency: %s\n", error.what());
        return 1;
    }
}
