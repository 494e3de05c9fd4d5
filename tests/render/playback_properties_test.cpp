// What playing must always be, over many seeded scenarios in simulated time
// (StreamSimulation.hpp judges every call): no frame of a stream that may
// not play, a start at the start level, a skip only above the margin, the
// trim within its clamp, the late allowance bounded. And what steady
// deliveries get: no underrun at any block size and rate, and a fill that
// settles where the proportional law puts it.
#include "StreamSimulation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace DISTRHO {
namespace render_test {
namespace {

// Scenarios per group of the random ones. Under a sanitizer each call costs
// some ten times as much: fewer scenarios there, the same kinds.
#if LX4_SANITIZED
constexpr uint64_t kScenariosPerGroup = 6;
#else
constexpr uint64_t kScenariosPerGroup = 40;
#endif

std::string settingName(const HostSetting& h) { return std::to_string(static_cast<long>(h.rate)) + "Hz_" + std::to_string(h.block); }

std::string deliveryName(const DeliverySetting& d)
{
    char text[96];
    std::snprintf(text, sizeof(text), ", drift %+.0f ppm, lateness %.2f, backlog %u", d.drift * 1e6, d.lateness, d.backlog);
    return (d.quantum == 0 ? std::string("periods") : "cycles of " + std::to_string(d.quantum)) + text;
}

// ---------------------------------------------------------------------------
// Random scenarios: a host setting, a way of delivering, and a dozen things
// that happen to the stream in 8 seconds.

const HostSetting kHosts[] = {
    {48000.0, 256}, {48000.0, 128}, {44100.0, 64}, {44100.0, 512}, {96000.0, 1024}, {88200.0, 333},
    {192000.0, 64}, {22050.0, 100}, {48000.0, 2048}, {8000.0, 64},
};
const uint32_t kQuanta[] = {0, 0, 0, 256, 512, 1024, 2048};

// A simulation set up with what will happen, where deliveries stop or the
// host calls late, and the story told when something fails.
struct Scenario {
    HostSetting host;
    DeliverySetting delivery;
    bool onTime = false;
    std::vector<Window> late;
    std::string story;
    std::unique_ptr<Simulation> sim;
};

Scenario randomScenario(uint64_t seed)
{
    std::mt19937_64 random(seed);
    auto uniform = [&](double from, double to) { return std::uniform_real_distribution<double>(from, to)(random); };
    auto pick = [&](size_t count) { return static_cast<size_t>(random() % count); };

    Scenario s;
    s.host = kHosts[pick(std::size(kHosts))];
    s.delivery.quantum = kQuanta[pick(std::size(kQuanta))];
    s.delivery.drift = uniform(-300e-6, 300e-6);
    // Half of the scenarios deliver on time but for what happens to them;
    // the others deliver each period or cycle a little late.
    s.onTime = seed % 2 == 0;
    const double lateness = s.delivery.quantum == 0 ? uniform(0.0, 0.5) : uniform(0.0, 0.25);
    s.delivery.lateness = s.onTime ? 0.0 : lateness;
    s.delivery.backlog = pick(3) == 0 ? static_cast<uint32_t>(uniform(0.0, 2000.0)) : 0;
    s.sim = std::make_unique<Simulation>(s.host, s.delivery, seed);
    Simulation& sim = *s.sim;
    sim.lastCallbackAtClose(pick(2) == 0);

    // A window in which deliveries stop or the host makes no call.
    auto lateWindow = [&](void (Simulation::*add)(Window), double at, double length, const char* what, char (&line)[96]) {
        const Window w{at, at + length};
        (sim.*add)(w);
        s.late.push_back(w);
        std::snprintf(line, sizeof(line), "%s %.3f-%.3f", what, w.from, w.to);
    };
    const int events = 6 + static_cast<int>(pick(7));
    for (int e = 0; e < events; ++e) {
        const double at = uniform(0.3, 7.5);
        char line[96];
        switch (pick(9)) {
        case 0:
            sim.selectAnother(at);
            std::snprintf(line, sizeof(line), "another device at %.3f", at);
            break;
        case 1:
            sim.selectTheSame(at);
            std::snprintf(line, sizeof(line), "the same device again at %.3f", at);
            break;
        case 2: {
            const double off = uniform(0.01, 0.4);
            sim.deactivate(at, off);
            std::snprintf(line, sizeof(line), "off at %.3f for %.3f", at, off);
            break;
        }
        case 3:
            sim.streamGoesQuiet(at);
            std::snprintf(line, sizeof(line), "stream closed as quiet at %.3f", at);
            break;
        case 4:
            lateWindow(&Simulation::stall, at, uniform(0.005, 0.06), "stall", line);
            break;
        case 5:
            lateWindow(&Simulation::outage, at, uniform(0.05, 0.6), "outage", line);
            break;
        case 6:
            lateWindow(&Simulation::pause, at, uniform(0.02, 1.0), "host pause", line);
            break;
        case 7: {
            const double by = uniform(0.005, 0.05);
            sim.lateCall(at, by);
            // The late call may skip what piled up, and the next one comes
            // on time, a block later: a host that runs the ring dry itself.
            s.late.push_back(Window{at, at + by + 2 * s.host.block / s.host.rate});
            std::snprintf(line, sizeof(line), "host call late by %.3f at %.3f", by, at);
            break;
        }
        default:
            sim.raceAt(at);
            sim.selectAnother(at);
            std::snprintf(line, sizeof(line), "another device at %.3f, and another while it opens", at);
            break;
        }
        s.story += std::string(line) + "; ";
    }
    return s;
}

// Where the ring may run dry, or the renderer stop with frames at hand, in a
// scenario whose deliveries are on time but for what happens to them: while
// a stall, an outage, a host's pause or late call lasts, and for 2 s after
// it (the levels it raised are reached at the trim's pace); for a stream in
// server cycles, twice within its first half second of playing, while its
// bursts are learnt; and once more in a stream, where the device's clock,
// slipping against the host's, brings a delivery later than the fill
// allowed for: that gap raises the target by what was missing, so the same
// lateness makes no second one. Nowhere else.
::testing::AssertionResult gapsOnlyWhereExplained(const Scenario& s, const Simulation& sim)
{
    std::map<uint32_t, double> firstPlayed;
    std::map<uint32_t, int> learning, late;
    for (const Simulation::Call& c : sim.calls()) {
        if (c.played && firstPlayed.count(c.stream) == 0)
            firstPlayed[c.stream] = c.time;
        if (!c.ranDry && !c.restarted)
            continue;
        if (std::any_of(s.late.begin(), s.late.end(), [&](const Window& w) { return c.time >= w.from && c.time <= w.to + 2.0; }))
            continue;
        const double playing = c.time - firstPlayed[c.stream];
        if (s.delivery.quantum != 0 && playing <= 0.5 && ++learning[c.stream] <= 2)
            continue;
        if (++late[c.stream] <= 1)
            continue;
        return ::testing::AssertionFailure() << (c.ranDry ? "the ring ran dry" : "the renderer stopped") << " at " << c.time
                                             << " s, " << playing << " s into stream " << c.stream
                                             << ", a second time with the deliveries on time";
    }
    return ::testing::AssertionSuccess();
}

class RandomScenarios : public ::testing::TestWithParam<uint64_t> {};

TEST_P(RandomScenarios, EveryCallPlaysOnlyWhatItMayAndStopsOnlyWhereDeliveriesDo)
{
    int streams = 0, skips = 0, starts = 0, rises = 0, gaps = 0, staleStarts = 0, quickReplacements = 0;
    for (uint64_t n = 0; n < kScenariosPerGroup; ++n) {
        const uint64_t seed = GetParam() * 1000 + n;
        const Scenario s = randomScenario(seed);
        Simulation* sim = s.sim.get();
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + settingName(s.host) + ", " + deliveryName(s.delivery) + "; " + s.story);
        sim->run(8.0);
        ASSERT_EQ(sim->failureCount(), 0u) << sim->summary();
        if (s.onTime) {
            ASSERT_TRUE(gapsOnlyWhereExplained(s, *sim));
        }
        for (const Simulation::Call& c : sim->calls())
            gaps += c.ranDry || c.restarted;
        streams += sim->streamsOpened();
        skips += sim->skips();
        starts += sim->starts();
        rises += sim->allowanceRises();
        staleStarts += sim->staleStarts();
        quickReplacements += sim->quickReplacements();
    }
    RecordProperty("streams", streams);
    RecordProperty("skips", skips);
    RecordProperty("gaps", gaps);
    // The scenarios went through what they are there for.
    EXPECT_GT(streams, static_cast<int>(2 * kScenariosPerGroup));
    EXPECT_GT(starts, streams);
    EXPECT_GT(skips, 0);
    EXPECT_GT(gaps, 0);
    EXPECT_GT(rises, 0);
    EXPECT_GT(staleStarts, 0);
    EXPECT_GT(quickReplacements, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomScenarios, ::testing::Values(1u, 2u, 3u, 4u),
                         [](const ::testing::TestParamInfo<uint64_t>& info) { return "Group" + std::to_string(info.param); });

// ---------------------------------------------------------------------------
// Steady deliveries, a little late each, at many host settings, for 20 s:
// no gap ever for a stream in device periods, and for one in server cycles
// none after its first half second. The levels: a stream in periods gets
// the block's own from its start (it starts exactly at the target); one in
// cycles gets a target that holds the largest delivery between two host
// calls and at most a period more, besides what late cycles earned.

struct SteadyCase {
    HostSetting host;
    DeliverySetting delivery;
    double seconds = 20.0;
};

std::string steadyName(const SteadyCase& c)
{
    std::string name = settingName(c.host) + (c.delivery.quantum == 0 ? "_periods" : "_cycles" + std::to_string(c.delivery.quantum));
    const long ppm = std::lround(c.delivery.drift * 1e6);
    return name + (ppm < 0 ? "_slow" : "_fast") + std::to_string(std::labs(ppm)) + "ppm";
}

void PrintTo(const SteadyCase& c, std::ostream* out) { *out << steadyName(c); }

// Each period up to a quarter period late (a block's own target leaves 64
// frames beyond a block and a period), each cycle up to a quarter cycle (a
// raised target leaves half a burst).
const SteadyCase kSteadyCases[] = {
    {{44100.0, 32}, {0, -100e-6, 0.25}},  {{44100.0, 64}, {0, 200e-6, 0.25}},   {{44100.0, 512}, {0, -100e-6, 0.25}},
    {{48000.0, 64}, {0, 100e-6, 0.25}},   {{48000.0, 128}, {0, -200e-6, 0.25}}, {{48000.0, 256}, {0, 0.0, 0.25}},
    {{48000.0, 1024}, {0, 100e-6, 0.25}}, {{48000.0, 2048}, {0, 50e-6, 0.25}},  {{88200.0, 333}, {0, -100e-6, 0.25}},
    {{96000.0, 512}, {0, 200e-6, 0.25}},  {{96000.0, 1024}, {0, -100e-6, 0.25}}, {{192000.0, 256}, {0, 100e-6, 0.25}},
    {{22050.0, 100}, {0, -200e-6, 0.25}}, {{8000.0, 64}, {0, 100e-6, 0.25}},
    {{48000.0, 256}, {256, 0.0, 0.25}},   {{48000.0, 256}, {1024, 100e-6, 0.25}}, {{48000.0, 256}, {2048, -100e-6, 0.25}},
    {{44100.0, 64}, {2048, 50e-6, 0.25}}, {{96000.0, 128}, {2048, 0.0, 0.25}},  {{48000.0, 128}, {512, -100e-6, 0.25}},
    {{96000.0, 512}, {1024, 100e-6, 0.25}}, {{192000.0, 64}, {1024, 0.0, 0.25}}, {{22050.0, 100}, {512, 100e-6, 0.25}},
};

class SteadyDeliveries : public ::testing::TestWithParam<SteadyCase> {};

TEST_P(SteadyDeliveries, NeverRunTheRingDry)
{
    const SteadyCase& c = GetParam();
    Simulation sim(c.host, c.delivery, 7);
    sim.run(c.seconds);
    ASSERT_EQ(sim.failureCount(), 0u) << sim.summary();

    const bool periods = c.delivery.quantum == 0;
    const uint32_t own = targetFor(c.host.block, c.host.rate);
    double firstPlayed = -1.0;
    uint32_t fillBefore = 0;
    int gaps = 0;
    for (const Simulation::Call& call : sim.calls()) {
        if (call.played && firstPlayed < 0.0) {
            firstPlayed = call.time;
            if (periods) {
                EXPECT_GE(call.fill, own);
                EXPECT_LT(fillBefore, own) << "did not start at the block's own target";
            }
        }
        fillBefore = call.fill;
        if (firstPlayed < 0.0)
            continue;
        if (periods) {
            EXPECT_EQ(call.target, own) << "at " << call.time << " s";
        }
        if (call.time - firstPlayed > (periods ? 0.0 : 0.5)) {
            gaps += !call.full;
        }
    }
    EXPECT_GE(firstPlayed, 0.0) << "never played";
    EXPECT_EQ(gaps, 0);
    // Beyond what the late allowance adds (what a cycle that came late in
    // the first half second earned), the target holds the largest delivery
    // and at most a period more.
    const uint32_t target = sim.calls().back().target - CaptureTestAccess::lateAllowance(sim.rig().capture());
    if (!periods) {
        EXPECT_GE(target, sim.largestDelivery()) << "the target does not hold the largest delivery";
        const uint32_t reads = static_cast<uint32_t>(std::ceil(kSourceRate / c.host.rate * c.host.block));
        const uint32_t largest = sim.largestDelivery();
        EXPECT_LE(target, std::max({own, largest + kPeriod, largest / 2 + reads + kPeriod}));
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, SteadyDeliveries, ::testing::ValuesIn(kSteadyCases),
                         [](const ::testing::TestParamInfo<SteadyCase>& info) { return steadyName(info.param); });

// Blocks that read more than half a burst: the sawtooth's low point, half
// a burst below a raised target, must still hold a block's reads. At
// 8000 Hz a 64-frame block reads 353 frames, and 512-frame cycles at
// 48000 Hz (470 frames, handed on as 384 or 512) would leave a low point
// near 320 with a target a burst and 64 frames high.
const SteadyCase kBlocksBeyondTheLowPoint[] = {
    {{8000.0, 64}, {512, 0.0, 0.0}, 60.0},
    {{8000.0, 128}, {1024, 0.0, 0.0}, 60.0},
};

INSTANTIATE_TEST_SUITE_P(BlocksBeyondTheLowPoint, SteadyDeliveries, ::testing::ValuesIn(kBlocksBeyondTheLowPoint),
                         [](const ::testing::TestParamInfo<SteadyCase>& info) { return steadyName(info.param); });

// ---------------------------------------------------------------------------
// Where the fill settles. The proportional law holds the fill where the
// error cancels the drift: (fill - target) / target x 0.004 = drift, so
// fill = target x (1 + drift / 0.004). Linearised, the loop is
//   d fill / dt = 44100 (drift - trim),  d trim / dt = (0.004 (fill - target) / target - trim) / 0.5 s,
// whose slower root, sigma = (2 - sqrt(4 - 4 x 44100 x 0.004 / (target x 0.5))) / 2 per second, sets how
// long it takes: five of its time constants bring a start at the target
// within 1 % of the offset. Then the fill's mean over each second stays
// within a tolerance of that level, set by what the calls see of it: 1 % of
// the target where deliveries and calls keep changing their phase (the
// trim's own ripple of some 30 ppm moves the fill by 30e-6 / 0.004 = 0.75 %
// of the target); for a stream in server cycles, whose fill is a sawtooth a
// burst high, an eighth of a burst where cycles and calls keep no fixed
// ratio, so that a second's calls see the whole sawtooth. Where they do
// keep one (the periods divide the block, or the cycle is a whole number of
// blocks), the fill the calls see only moves when the slowly slipping clock
// carries a delivery across a call, by up to half of what a delivery
// brings: half a period, or half a burst.

enum class Seen { Moving, Locked, Cycles, LockedCycles };

struct SettleCase {
    HostSetting host;
    uint32_t quantum;
    double drift;
    Seen seen;
};

std::string settleName(const SettleCase& c)
{
    const long ppm = std::lround(c.drift * 1e6);
    return settingName(c.host) + (c.quantum == 0 ? "_periods" : "_cycles" + std::to_string(c.quantum)) +
           (ppm < 0 ? "_slow" : "_fast") + std::to_string(std::labs(ppm)) + "ppm";
}

void PrintTo(const SettleCase& c, std::ostream* out) { *out << settleName(c); }

const SettleCase kSettleCases[] = {
    {{48000.0, 256}, 0, -1000e-6, Seen::Moving}, {{48000.0, 256}, 0, -300e-6, Seen::Moving},
    {{48000.0, 256}, 0, 0.0, Seen::Moving},      {{48000.0, 256}, 0, 300e-6, Seen::Moving},
    {{48000.0, 256}, 0, 1000e-6, Seen::Moving},  {{48000.0, 256}, 0, 2500e-6, Seen::Moving},
    {{48000.0, 128}, 0, 2000e-6, Seen::Moving},  {{96000.0, 1024}, 0, -300e-6, Seen::Moving},
    {{96000.0, 1024}, 0, 1000e-6, Seen::Moving}, {{192000.0, 64}, 0, -800e-6, Seen::Moving},
    {{44100.0, 512}, 0, 100e-6, Seen::Locked},   {{44100.0, 512}, 0, -500e-6, Seen::Locked},
    {{44100.0, 256}, 1024, 0.0, Seen::Cycles},   {{44100.0, 256}, 1024, 200e-6, Seen::Cycles},
    {{44100.0, 64}, 2048, 300e-6, Seen::Cycles}, {{88200.0, 333}, 512, -100e-6, Seen::Cycles},
    {{88200.0, 333}, 2048, 0.0, Seen::Cycles},   {{22050.0, 100}, 512, 100e-6, Seen::Cycles},
    {{48000.0, 256}, 1024, 100e-6, Seen::LockedCycles}, {{48000.0, 256}, 2048, -100e-6, Seen::LockedCycles},
};

class FillSettles : public ::testing::TestWithParam<SettleCase> {};

TEST_P(FillSettles, WhereTheLawPutsIt)
{
    const SettleCase& c = GetParam();
    // The target the stream ends up with, from a first run: with bursts it
    // is the renderer's, learnt in the first cycles.
    Simulation probe(c.host, DeliverySetting{c.quantum, c.drift, 0.0, 0}, 3);
    probe.run(2.0);
    ASSERT_EQ(probe.failureCount(), 0u) << probe.summary();
    const double target = probe.calls().back().target;
    if (c.quantum == 0) {
        ASSERT_EQ(target, targetFor(c.host.block, c.host.rate));
    }
    const double level = target * (1.0 + c.drift / kErrorGain);
    const double sigma = (2.0 - std::sqrt(std::max(0.0, 4.0 - 4.0 * kSourceRate * kErrorGain / (target * kSmoothingSeconds)))) / 2.0;
    const double settled = 5.0 / sigma + 1.0;
    const double burst = c.quantum * kSourceRate / 48000.0;
    const double tolerance = c.seen == Seen::Moving ? 0.01 * target
                           : c.seen == Seen::Locked ? kPeriod / 2.0
                           : c.seen == Seen::Cycles ? burst / 8.0
                                                    : burst / 2.0;

    Simulation sim(c.host, DeliverySetting{c.quantum, c.drift, 0.0, 0}, 3);
    sim.run(settled + 5.0);
    ASSERT_EQ(sim.failureCount(), 0u) << sim.summary();
    EXPECT_EQ(sim.calls().back().target, target) << "the target moved after the first 2 s";
    for (int second = 0; second < 5; ++second) {
        const double from = settled + second;
        double sum = 0.0;
        int calls = 0;
        for (const Simulation::Call& call : sim.calls()) {
            if (call.time >= from && call.time < from + 1.0) {
                ASSERT_TRUE(call.full) << "a gap at " << call.time << " s";
                sum += call.fill;
                ++calls;
            }
        }
        ASSERT_GT(calls, 0);
        EXPECT_NEAR(sum / calls, level, tolerance) << "over the second from " << from << " s (target " << target << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Drifts, FillSettles, ::testing::ValuesIn(kSettleCases),
                         [](const ::testing::TestParamInfo<SettleCase>& info) { return settleName(info.param); });

// ---------------------------------------------------------------------------
// A device clock off by more than the trim can follow: the trim stays
// within +-0.3 % and so does the rate the read position moves at (the
// simulation checks both at every call) while the fill climbs until it
// skips ahead, or sinks until the ring runs dry, over and over.

struct RunawayCase {
    double drift;
    HostSetting host;
};

void PrintTo(const RunawayCase& c, std::ostream* out) { *out << c.drift * 1e6 << " ppm at " << settingName(c.host); }

class RunawayClock : public ::testing::TestWithParam<RunawayCase> {};

TEST_P(RunawayClock, TheTrimStaysWithinItsClamp)
{
    const RunawayCase& c = GetParam();
    Simulation sim(c.host, DeliverySetting{0, c.drift, 0.0, 0}, 5);
    sim.run(30.0);
    ASSERT_EQ(sim.failureCount(), 0u) << sim.summary();
    double most = 0.0;
    int gaps = 0;
    for (const Simulation::Call& call : sim.calls()) {
        most = std::max(most, std::fabs(call.trim));
        gaps += call.ranDry;
    }
    if (c.drift > 0) {
        EXPECT_GT(most, 0.95 * kClamp) << "the trim never came near its clamp";
        EXPECT_GT(sim.skips(), 0) << "the fill never rose past the target and the margin";
    } else {
        EXPECT_GT(gaps, 1) << "the ring did not run dry again and again";
    }
}

INSTANTIATE_TEST_SUITE_P(Drifts, RunawayClock,
                         ::testing::Values(RunawayCase{5000e-6, {48000.0, 256}}, RunawayCase{-5000e-6, {48000.0, 256}},
                                           RunawayCase{8000e-6, {96000.0, 1024}}, RunawayCase{-8000e-6, {44100.0, 64}}),
                         [](const ::testing::TestParamInfo<RunawayCase>& info) {
                             const long ppm = std::lround(info.param.drift * 1e6);
                             return settingName(info.param.host) + (ppm < 0 ? "_slow" : "_fast") + std::to_string(std::labs(ppm)) + "ppm";
                         });

} // namespace
} // namespace render_test
} // namespace DISTRHO
