// The locked rate loop through the bundle on a real server: lx4-host plays a
// virtual LX-4 on a private PulseAudio server in blocks of 2048 frames with
// its clock 1000 ppm fast, so the device runs about 1000 ppm slow against
// the host (less the 180 ppm its own clock runs fast). The proportional law
// runs its ring dry there every 20 s or so; with rate-control = locked the
// tone must come through without a gap after the first 5 s.
//
// A gap can also come from outside the plug-in: a machine so busy that the
// host's own process calls overran their blocks. lx4-host counts those
// (run.overruns); a run with overruns that has a gap is run again, at most
// twice, and says so.
#include "e2e_support.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lx4e2e {
namespace {

constexpr int kTone = 997;
constexpr std::uint64_t kRate = 48000;
constexpr const char* kSeconds = "30";
constexpr const char* kSettleSeconds = "5";
constexpr std::uint64_t kJudgedFrom = 5 * kRate;
constexpr int kMostRuns = 3;

struct LockedRun {
    CommandResult run;
    std::optional<StereoSamples> output;
    std::vector<SilentRun> gaps;
    std::uint64_t overruns = 0;
};

class LockedRateE2e : public PrivateServerTest {
protected:
    LockedRun playOnce()
    {
        char folder[] = "/tmp/lx4-e2e-lock-XXXXXX";
        if (::mkdtemp(folder) == nullptr)
            throw std::runtime_error("cannot create a folder for the WAV file");
        const std::string wav = std::string(folder) + "/out.wav";
        LockedRun played;
        played.run = runHostTool(server(),
                                 {"run", kBundle, "--rate", "48000", "--block", "2048", "--seconds", kSeconds, "--settle",
                                  kSettleSeconds, "--clock-ppm", "1000", "--wav", wav},
                                 {"LX4_RATE_CONTROL=locked"});
        played.output = readHostWav(wav);
        std::remove(wav.c_str());
        ::rmdir(folder);
        played.overruns = static_cast<std::uint64_t>(reportNumber(played.run.out, "run.overruns").value_or(0));
        if (played.run.exitCode == 0 && played.output && played.output->left.size() > kJudgedFrom)
            played.gaps = silentRuns(played.output->left.data(), played.output->right.data(), kJudgedFrom,
                                     played.output->left.size(), PacedHost::kDropoutFrames);
        return played;
    }
};

TEST_F(LockedRateE2e, ADeviceThousandPpmSlowPlaysWithoutGapsAtLargeBlocks)
{
    VirtualLx4 device(server(), uniqueDeviceName(), "Tarnik Tendra LX-4 (e2e)", 48000, kTone);
    LockedRun played;
    for (int number = 1; number <= kMostRuns; ++number) {
        played = playOnce();
        if (played.gaps.empty() || played.overruns == 0 || number == kMostRuns)
            break;
        std::cout << "[measured] run " << number << ": " << played.gaps.size() << " gap(s) while " << played.overruns
                  << " process call(s) of the host overran their block (the machine is too busy); run again"
                  << std::endl;
    }
    ASSERT_EQ(played.run.exitCode, 0) << played.run.describe();
    ASSERT_TRUE(played.output.has_value()) << "lx4-host wrote no WAV file";
    ASSERT_GT(played.output->left.size(), kJudgedFrom);
    EXPECT_EQ(reportItem(played.run.out, "run.clock_ppm"), "1000");

    std::string where;
    for (const SilentRun& gap : played.gaps) {
        char text[48];
        std::snprintf(text, sizeof(text), "%s%.1f ms at %.3f s", where.empty() ? "" : ", ",
                      1000.0 * static_cast<double>(gap.frames) / kRate, static_cast<double>(gap.start) / kRate);
        where += text;
    }
    std::cout << "[measured] " << played.gaps.size() << " gap(s) after " << kSettleSeconds << " s, "
              << played.overruns << " overrun(s); first sound after "
              << reportItem(played.run.out, "output.channel[0].first_sound_seconds").value_or("?") << " s, "
              << reportItem(played.run.out, "output.channel[0].frequency_hz").value_or("?") << " Hz" << std::endl;
    EXPECT_TRUE(played.gaps.empty()) << "the output fell silent: " << where;
    for (int channel = 0; channel < 2; ++channel) {
        const std::string key = "output.channel[" + std::to_string(channel) + "]";
        SCOPED_TRACE(key);
        const auto peak = reportNumber(played.run.out, key + ".peak_dbfs");
        const auto frequency = reportNumber(played.run.out, key + ".frequency_hz");
        ASSERT_TRUE(peak && frequency) << played.run.out;
        EXPECT_NEAR(*peak, kTonePeakDbfs, 1.0) << played.run.out;
        // The device's tone as the host's clock hears it: about 820 ppm low
        // (1000 ppm, less the device's own 180 ppm), the loop holding the
        // pitch at the device's within a few ppm.
        EXPECT_NEAR(*frequency, kTone * (1.0 - 820e-6), kTone * 300e-6) << played.run.out;
    }
}

} // namespace
} // namespace lx4e2e
