// The plug-in on PipeWire, as most Linux desktops run it: the built lx4-host
// plays a virtual LX-4 through PipeWire's PulseAudio server while the graph
// runs cycles of a forced size, as it does under load or with a large buffer
// setting. Each cycle delivers the device's audio in one burst; the output
// must carry the tone at its level and frequency without a silent gap once
// the plug-in has settled (at a 256-frame cycle, one short refill at most,
// and none after it).
//
// On a busy machine PipeWire itself can miss a cycle and break the device's
// tone (a jump in the sine, or a few milliseconds of silence) before any
// client sees it. So an independent client records the device during each
// run, and a run whose recording shows such a break is repeated: a gap in
// the output counts against the plug-in only while the source was whole.
#include "e2e_support.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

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
constexpr int kAttempts = 3;
// At a 256-frame cycle the stream arrives in device periods, so the renderer
// starts with the host's own fill target (512 frames at 48000/256): it
// leaves about 3 ms for a cycle that comes late, and on a busy virtual
// machine PipeWire is that late now and then. The first such cycle runs the
// ring dry and raises the target by what it needed, so the same lateness
// makes no second gap: from the first second on, one gap no longer than the
// ring takes to fill up again is allowed there, and none after it. Larger
// cycles, whose target holds their bursts, must be gapless after settling;
// a cycle late by more than a whole cycle still runs their ring dry (seen
// once in a CI run: one gap of 27 ms at 1024 frames), so a run with exactly
// one gap there is run again, up to twice, and the last run must be
// gapless. A late cycle strikes at a random moment: in another CI run two
// runs in a row had one (26 ms at 6.7 s, then 18 ms at 7.8 s), while a fault
// of the plug-in would leave a gap in every run.
constexpr int kDeviceCycle = 256;
constexpr int kJudgedRuns = 3;
constexpr std::uint64_t kDeviceCycleJudgedFrom = kRate;
constexpr std::uint64_t kLongestRefillFrames = kRate / 50; // 20 ms
// The reference recording: longer than the run, which starts a moment after
// it; its first half second (the stream starting) is not judged.
constexpr const char* kRecordSeconds = "9.5";
constexpr std::uint64_t kRecordSkipFrames = kRate / 2;
constexpr double kShortestRecordSeconds = 9.0;

// What the independent recording says about the device's tone.
struct SourceHealth {
    double seconds = 0;
    std::size_t breaks = 0; // places where the sine does not continue
    std::size_t silences = 0;
    std::string where; // the first few of either, in seconds into the recording
    bool whole() const { return breaks == 0 && silences == 0; }
    std::string describe() const
    {
        char text[120];
        std::snprintf(text, sizeof(text), "%.2f s recorded, %zu break(s) in the sine, %zu silent stretch(es)",
                      seconds, breaks, silences);
        return text + (where.empty() ? std::string() : " at" + where);
    }
    void note(const char* what, std::size_t frame)
    {
        if (breaks + silences > 4)
            return;
        char text[40];
        std::snprintf(text, sizeof(text), " %s %.3f s", what, static_cast<double>(frame) / kRate);
        where += text;
    }
};

// Stereo float32 at 48000 Hz as parec wrote it. The tone is generated and
// carried at the graph's rate, so each sample follows from the two before
// it (x[n+1] = 2 cos(w) x[n] - x[n-1]) up to float rounding.
SourceHealth examineRecording(const std::string& raw)
{
    const std::size_t frames = raw.size() / 8;
    std::vector<float> left(frames), right(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        std::memcpy(&left[i], raw.data() + i * 8, sizeof(float));
        std::memcpy(&right[i], raw.data() + i * 8 + 4, sizeof(float));
    }
    SourceHealth health;
    health.seconds = static_cast<double>(frames) / kRate;
    if (frames <= kRecordSkipFrames + 2)
        return health;
    const double twoCos = 2.0 * std::cos(2.0 * M_PI * kTone / static_cast<double>(kRate));
    bool inBreak = false;
    for (std::size_t i = kRecordSkipFrames; i + 2 < frames; ++i) {
        const double predicted = twoCos * left[i + 1] - left[i];
        const bool broken = std::abs(predicted - left[i + 2]) > 0.01;
        if (broken && !inBreak) {
            health.note("break", i + 2);
            ++health.breaks;
        }
        inBreak = broken;
    }
    const auto silences = silentRuns(left.data(), right.data(), kRecordSkipFrames, frames, PacedHost::kDropoutFrames);
    for (const SilentRun& run : silences) {
        health.note("silence", run.start);
        ++health.silences;
    }
    return health;
}

class PipeWireCycles : public PrivateServerTest, public ::testing::WithParamInterface<int> {
protected:
    AudioServer audioServer() const override { return AudioServer::PipeWire; }

    struct Attempt {
        CommandResult run;
        std::optional<StereoSamples> output;
        SourceHealth source;
    };

    // lx4-host plays the device for 7 s while parec records it.
    Attempt playOnce(const VirtualLx4& device)
    {
        char folder[] = "/tmp/lx4-e2e-pw-XXXXXX";
        if (::mkdtemp(folder) == nullptr)
            throw std::runtime_error("cannot create a folder for the WAV file");
        const std::string wav = std::string(folder) + "/out.wav";
        CommandResult recording;
        std::thread recorder([&] {
            recording = runCommand({"/usr/bin/timeout", kRecordSeconds, "parec", "--raw", "--format=float32le",
                                    "--channels=2", "--rate=48000", "--latency-msec=100", "-d", device.name()},
                                   environmentWith(server().clientEnvironment()));
        });
        Attempt attempt;
        attempt.run = runHostTool(server(), {"run", kBundle, "--rate", "48000", "--block", "256", "--seconds",
                                             kSeconds, "--settle", kSettleSeconds, "--wav", wav});
        recorder.join();
        attempt.output = readHostWav(wav);
        std::remove(wav.c_str());
        ::rmdir(folder);
        attempt.source = examineRecording(recording.out);
        // A short recording that is also broken is the server's trouble, judged
        // with the broken ones; a short one that is whole means parec failed.
        if (attempt.source.seconds < kShortestRecordSeconds && attempt.source.whole())
            throw std::runtime_error("the reference recording is too short: " + attempt.source.describe() + "; " +
                                     recording.err);
        return attempt;
    }
};

TEST_P(PipeWireCycles, TheToneArrivesWithoutGapsAfterSettling)
{
    const int cycle = GetParam();
    server().forceQuantum(cycle);
    VirtualLx4 device(server(), uniqueDeviceName(), "Tarnik Tendra LX-4 (e2e)", 48000, kTone);

    const std::uint64_t judgedFrom = cycle == kDeviceCycle ? kDeviceCycleJudgedFrom : kSettleFrames;
    const auto gapsIn = [&](const Attempt& played) {
        if (played.run.exitCode != 0 || !played.output.has_value() || played.output->left.size() <= kSettleFrames)
            return std::vector<SilentRun>{};
        return silentRuns(played.output->left.data(), played.output->right.data(), judgedFrom,
                          played.output->left.size(), kWindowFrames);
    };

    Attempt attempt;
    std::string disturbed;
    int judged = 0;
    for (int number = 1; number <= kAttempts + kJudgedRuns - 1; ++number) {
        attempt = playOnce(device);
        if (!attempt.source.whole()) {
            disturbed += (disturbed.empty() ? "" : "; ") + attempt.source.describe();
            std::cout << "[measured] attempt " << number << ": the server broke the device's own tone ("
                      << attempt.source.describe() << "); not judged" << std::endl;
            if (number - judged >= kAttempts)
                break;
            continue;
        }
        ++judged;
        const std::vector<SilentRun> lateCycle = gapsIn(attempt);
        if (judged == kJudgedRuns || cycle == kDeviceCycle || lateCycle.size() != 1)
            break;
        std::cout << "[measured] attempt " << number << ": one gap of "
                  << 1000.0 * static_cast<double>(lateCycle.front().frames) / kRate << " ms at "
                  << static_cast<double>(lateCycle.front().start) / kRate
                  << " s (a late server cycle); run again, and that run must be gapless" << std::endl;
    }
    if (!attempt.source.whole())
        GTEST_SKIP() << "PipeWire broke the virtual LX-4's own tone in each of " << kAttempts
                     << " runs (the machine is too busy to judge the plug-in): " << disturbed;

    const CommandResult& run = attempt.run;
    ASSERT_EQ(run.exitCode, 0) << run.describe();
    ASSERT_TRUE(attempt.output.has_value()) << "lx4-host wrote no WAV file";
    const std::uint64_t frames = attempt.output->left.size();
    ASSERT_GT(frames, kSettleFrames);

    const float* left = attempt.output->left.data();
    const float* right = attempt.output->right.data();
    const std::vector<SilentRun> gaps = gapsIn(attempt);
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
              << judgedFrom / kRate << " s); first sound after "
              << reportItem(run.out, "output.channel[0].first_sound_seconds").value_or("?") << " s; source "
              << attempt.source.describe() << std::endl;

    std::string where;
    for (const SilentRun& gap : gaps) {
        char text[48];
        std::snprintf(text, sizeof(text), "%s%.1f ms at %.3f s", where.empty() ? "" : ", ",
                      1000.0 * static_cast<double>(gap.frames) / kRate, static_cast<double>(gap.start) / kRate);
        where += text;
    }
    const bool oneRefill = cycle == kDeviceCycle && gaps.size() == 1 && gaps.front().frames <= kLongestRefillFrames;
    EXPECT_TRUE(gaps.empty() || oneRefill)
        << "the output fell silent for 10 ms or more while the source was whole: " << summary << " ("
        << where << ")";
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
