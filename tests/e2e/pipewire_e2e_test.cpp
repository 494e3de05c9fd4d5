// The plug-in on PipeWire, as most Linux desktops run it: the built lx4-host
// plays a virtual LX-4 through PipeWire's PulseAudio server while the graph
// runs cycles of a forced size, as it does under load or with a large buffer
// setting. Each cycle delivers the device's audio in one burst; the output
// must carry the tone at its level and frequency without a silent gap once
// the plug-in has settled.
#include "e2e_support.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace lx4e2e {
namespace {

constexpr int kTone = 997;
constexpr std::uint64_t kRate = 48000;
// The first 2 s (opening the device, the first bursts) are left out; the
// 5 s after them must be gapless.
constexpr const char* kSeconds = "7";
constexpr const char* kSettleSeconds = "2";
constexpr std::uint64_t kSettleFrames = 2 * kRate;
constexpr std::uint64_t kWindowFrames = kRate / 100; // 10 ms
constexpr double kLevelToleranceDb = 1.0;
// The rate trim may hold the tone up to 0.3 % off while it settles.
constexpr double kTrimBoundHz = kTone * 0.0035;

class PipeWireCycles : public PrivateServerTest, public ::testing::WithParamInterface<int> {
protected:
    AudioServer audioServer() const override { return AudioServer::PipeWire; }
};

TEST_P(PipeWireCycles, TheToneArrivesWithoutGapsAfterSettling)
{
    const int cycle = GetParam();
    server().forceQuantum(cycle);
    VirtualLx4 device(server(), uniqueDeviceName(), "Tarnik Tendra LX-4 (e2e)", 48000, kTone);
    char folder[] = "/tmp/lx4-e2e-pw-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string wav = std::string(folder) + "/out.wav";

    const CommandResult run = runHostTool(server(), {"run", kBundle, "--rate", "48000", "--block", "256", "--seconds",
                                                     kSeconds, "--settle", kSettleSeconds, "--wav", wav});
    const auto samples = readHostWav(wav);
    std::remove(wav.c_str());
    ::rmdir(folder);
    ASSERT_EQ(run.exitCode, 0) << run.describe();
    ASSERT_TRUE(samples.has_value()) << "lx4-host wrote no WAV file";
    const std::uint64_t frames = samples->left.size();
    ASSERT_GT(frames, kSettleFrames);

    const float* left = samples->left.data();
    const float* right = samples->right.data();
    const std::vector<SilentRun> gaps = silentRuns(left, right, kSettleFrames, frames, kWindowFrames);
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
    std::cout << "[measured] " << summary << " after " << kSettleSeconds << " s; first sound after "
              << reportItem(run.out, "output.channel[0].first_sound_seconds").value_or("?") << " s" << std::endl;

    std::string where;
    for (const SilentRun& gap : gaps) {
        char text[48];
        std::snprintf(text, sizeof(text), "%s%.1f ms at %.3f s", where.empty() ? "" : ", ",
                      1000.0 * static_cast<double>(gap.frames) / kRate, static_cast<double>(gap.start) / kRate);
        where += text;
    }
    EXPECT_TRUE(gaps.empty()) << "the output fell silent for 10 ms or more after settling: " << summary << " ("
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
