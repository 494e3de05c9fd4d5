// The plug-in on PipeWire, as most Linux desktops run it: the built lx4-host
// plays a virtual LX-4 through PipeWire's PulseAudio server while the graph
// runs cycles of a forced size, as it does under load or with a large buffer
// setting. Each cycle delivers the device's audio in one burst; the output
// must carry the tone at its level and frequency without a silent gap once
// the plug-in has settled (at a 256-frame cycle, one short refill at most,
// and none after it).
//
// On a busy machine PipeWire itself can run a cycle late, or miss one and
// break the device's tone (a jump in the sine, or a few milliseconds of
// silence) before any client sees it. So an independent client records the
// device during each run and times its deliveries, and lx4-host reports its
// own late wake-ups: a gap in the output near one of those is run again; a
// gap near none of them is the plug-in's.
#include "e2e_support.hpp"
#include "rerun.hpp"
#include "run_timing.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lx4e2e {
namespace {

constexpr int kTone = 997;
constexpr std::uint64_t kRate = 48000;
// The first 4 s are left out (opening the device, learning its bursts and
// the rate trim settling); the 5 s after them must be gapless.
constexpr const char* kSeconds = "9";
constexpr const char* kSettleSeconds = "4";
constexpr std::uint64_t kSettleFrames = 4 * kRate;
constexpr std::uint64_t kWindowFrames = kRate / 100; // 10 ms
constexpr double kLevelToleranceDb = 1.0;
// The rate trim may hold the tone up to 0.3 % off while it settles.
constexpr double kTrimBoundHz = kTone * 0.0035;
// At a 256-frame cycle the stream arrives in device periods, so the renderer
// starts with the host's own fill target (512 frames at 48000/256): it
// leaves about 3 ms for a cycle that comes late. The first such cycle runs
// the ring dry and raises the target by what it needed, so the same
// lateness makes no second gap: from the first second on, one gap no
// longer than the ring takes to fill up again is allowed there, and none
// after it. Larger cycles, whose target holds their bursts, must be
// gapless after settling.
constexpr int kDeviceCycle = 256;
constexpr std::uint64_t kDeviceCycleJudgedFrom = kRate;
constexpr std::uint64_t kLongestRefillFrames = kRate / 50; // 20 ms
// What may run the ring dry from outside the plug-in. The fill's low point
// stands half a burst below its target, which leaves half a cycle for a
// late one: a gap between deliveries longer than one and a half cycles can
// run it dry (32 ms at 1024 frames, 64 ms at 2048). Measured on two cores
// under the load of a parallel build (cmake --build -j2 at nice 5), 30 runs
// in the Release, ASan and TSan builds, the independent client's longest
// gaps were 16.0 ms at 256 frames (two or three cycles delivered at once
// now and then), 34.1 ms at 1024 and 50.6 ms at 2048, none with a gap in
// the output: at 256 frames, which the plug-in rides through at 16 ms, a
// gap counts from 20 ms on. lx4-host's blocks began at most 7.2 ms late
// after its first ones; standing still for more than 10 ms starves the
// stream's thread with it, as in the fidelity test.
constexpr double kHostLateLimitMs = 10.0;
constexpr double kOrdinaryDeliveryGapMs = 20.0;
constexpr double kShortestRecordSeconds = 9.0;
CauseLimits outsideCausesAt(int cycle)
{
    CauseLimits limits{kHostLateLimitMs, std::max(kOrdinaryDeliveryGapMs, 1.5 * 1000.0 * cycle / kRate)};
    // A delivery late or broken shows in the output once the ring's fill,
    // up to a cycle and a half and the late allowance, has been played.
    limits.afterSeconds = 3.0 * cycle / kRate + 0.1;
    limits.sourceToneHertz = kTone;
    return limits;
}

class PipeWireCycles : public PrivateServerTest, public ::testing::WithParamInterface<int> {
protected:
    AudioServer audioServer() const override { return AudioServer::PipeWire; }

    struct Attempt {
        CommandResult run;
        std::optional<StereoSamples> output;
        std::vector<SilentRun> gaps; // 10 ms or more of silence, from the judged start on
        std::string source;          // what the independent client saw
        std::optional<std::string> outsideCause;
    };

    // lx4-host plays the device for 9 s while an independent client records
    // it. Disturbed from outside when every gap the plug-in may not make has
    // a late server cycle, a break in the source or a late host wake-up near it.
    Attempt playOnce(const VirtualLx4& device, int cycle)
    {
        char folder[] = "/tmp/lx4-e2e-pw-XXXXXX";
        if (::mkdtemp(folder) == nullptr)
            throw std::runtime_error("cannot create a folder for the WAV file");
        const std::string wav = std::string(folder) + "/out.wav";
        Attempt attempt;
        DeliveryWatch watch(server(), device.name(), static_cast<int>(kRate));
        attempt.run = runHostTool(server(), {"run", kBundle, "--rate", "48000", "--block", "256", "--seconds",
                                             kSeconds, "--settle", kSettleSeconds, "--wav", wav});
        watch.stop();
        attempt.output = readHostWav(wav);
        std::remove(wav.c_str());
        ::rmdir(folder);
        // The recording outlasts the run, which starts a moment after it.
        if (watch.recordedSeconds() < kShortestRecordSeconds)
            throw std::runtime_error("the independent client recorded only " + std::to_string(watch.recordedSeconds()) +
                                     " s of the device");
        const std::optional<HostTiming> host = hostTimingOf(attempt.run.out);
        char text[160];
        std::snprintf(text, sizeof(text), "longest gap between deliveries %.1f ms, %zu break(s) in the device's tone",
                      watch.longestGapSeconds() * 1000.0, watch.toneBreaksAt(kTone).size());
        attempt.source = text;
        if (attempt.run.exitCode != 0 || !attempt.output || attempt.output->left.size() <= kSettleFrames || !host)
            return attempt;
        const std::uint64_t judgedFrom = cycle == kDeviceCycle ? kDeviceCycleJudgedFrom : kSettleFrames;
        attempt.gaps = silentRuns(attempt.output->left.data(), attempt.output->right.data(), judgedFrom,
                                  attempt.output->left.size(), kWindowFrames);
        attempt.source += "; host: " + host->describe();
        // The one refill a 256-frame cycle may make needs no cause.
        const bool firstIsARefill = cycle == kDeviceCycle && !attempt.gaps.empty() &&
                                    attempt.gaps.front().frames <= kLongestRefillFrames;
        std::optional<std::string> cause;
        bool allExplained = true;
        for (std::size_t i = firstIsARefill ? 1 : 0; i < attempt.gaps.size(); ++i) {
            const double at = static_cast<double>(attempt.gaps[i].start) / kRate;
            const std::optional<std::string> found = outsideCauseOf(at, *host, &watch, outsideCausesAt(cycle));
            allExplained = allExplained && found.has_value();
            if (found && !cause)
                cause = *found + " (output: " + describeGap(attempt.gaps[i]) + ")";
        }
        if (cause && allExplained)
            attempt.outsideCause = cause;
        return attempt;
    }

    static std::string describeGap(const SilentRun& gap)
    {
        char text[64];
        std::snprintf(text, sizeof(text), "%.1f ms of silence at %.3f s", 1000.0 * static_cast<double>(gap.frames) / kRate,
                      static_cast<double>(gap.start) / kRate);
        return text;
    }
};

TEST_P(PipeWireCycles, TheToneArrivesWithoutGapsAfterSettling)
{
    const int cycle = GetParam();
    server().forceQuantum(cycle);
    VirtualLx4 device(server(), uniqueDeviceName(), "Tarnik Tendra LX-4 (e2e)", 48000, kTone);

    const Attempt attempt = attemptUntilUndisturbed([&] { return playOnce(device, cycle); });
    if (attempt.outsideCause)
        GTEST_SKIP() << announceSkip(*attempt.outsideCause);

    const CommandResult& run = attempt.run;
    ASSERT_EQ(run.exitCode, 0) << run.describe();
    ASSERT_TRUE(attempt.output.has_value()) << "lx4-host wrote no WAV file";
    const std::uint64_t frames = attempt.output->left.size();
    ASSERT_GT(frames, kSettleFrames);

    const float* left = attempt.output->left.data();
    const float* right = attempt.output->right.data();
    const std::vector<SilentRun>& gaps = attempt.gaps;
    const std::size_t dropouts = silentRuns(left, right, kSettleFrames, frames, PacedHost::kDropoutFrames).size();
    std::uint64_t silentFrames = 0;
    for (std::uint64_t i = kSettleFrames; i < frames; ++i)
        silentFrames += left[i] == 0.0f && right[i] == 0.0f;
    const double silentPercent =
        100.0 * static_cast<double>(silentFrames) / static_cast<double>(frames - kSettleFrames);
    char summary[160];
    std::snprintf(summary, sizeof(summary),
                  "cycle of %d frames: %zu silent 10 ms stretch(es), %zu dropout(s), %.1f %% of the frames silent",
                  cycle, gaps.size(), dropouts, silentPercent);
    std::cout << "[measured] " << summary << " after " << kSettleSeconds << " s (gaps from "
              << (cycle == kDeviceCycle ? kDeviceCycleJudgedFrom : kSettleFrames) / kRate << " s); first sound after "
              << reportItem(run.out, "output.channel[0].first_sound_seconds").value_or("?") << " s; "
              << attempt.source << std::endl;

    std::string where;
    for (const SilentRun& gap : gaps)
        where += (where.empty() ? "" : ", ") + describeGap(gap);
    const bool oneRefill = cycle == kDeviceCycle && gaps.size() == 1 && gaps.front().frames <= kLongestRefillFrames;
    EXPECT_TRUE(gaps.empty() || oneRefill)
        << "the output fell silent for 10 ms or more with no late server cycle, break in the source or late host "
           "wake-up near it: "
        << summary << " (" << where << ")";
    for (int channel = 0; channel < 2; ++channel) {
        const std::string key = "output.channel[" + std::to_string(channel) + "]";
        SCOPED_TRACE(key);
        const auto peak = reportNumber(run.out, key + ".peak_dbfs");
        const auto rms = reportNumber(run.out, key + ".rms_dbfs");
        const auto frequency = reportNumber(run.out, key + ".frequency_hz");
        ASSERT_TRUE(peak && rms && frequency) << run.out;
        EXPECT_NEAR(*peak, kTonePeakDbfs, kLevelToleranceDb) << run.out;
        EXPECT_NEAR(*rms, kToneRmsDbfs, kLevelToleranceDb) << "gaps lower the level: " << summary;
        EXPECT_NEAR(*frequency, kTone, kTrimBoundHz) << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(ForcedCycles, PipeWireCycles, ::testing::Values(256, 1024, 2048),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Frames";
                         });

} // namespace
} // namespace lx4e2e
