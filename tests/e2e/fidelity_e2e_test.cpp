// The band-limited resampler through the built bundle: lx4-host plays a
// virtual LX-4 streaming a 15 kHz tone at 44100 Hz on a real PulseAudio
// server (which then hands it over without converting it), with
// LX4_RESAMPLER=sinc, in real time at a host rate of 48000 and 96000 Hz.
// Toward the end of the run, everything in the output more than 50 Hz
// from the tone must stand 110 dB below it: the kernel's images and
// aliases, and what the trim's ripple modulates onto the tone, while it
// follows the fill. A dropout or a break in the tone in the analysed stretch
// or the 3 s before it (the gap or the frames skipped, and the trim pulling
// the fill back after it) fails the run, unless the host's own timing or an
// independent client of the server shows what caused it near it (a late
// wake-up of lx4-host, a late server cycle): then it is run again.
#include "e2e_support.hpp"

#include "SpurMeter.hpp"
#include "rerun.hpp"
#include "run_timing.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace lx4e2e {
namespace {

constexpr int kDeviceRate = 44100;
constexpr int kTone = 15000;
constexpr double kAmplitude = 0.5;
constexpr const char* kSeconds = "11";
// The trim settles within about 9 s of the first sound (lx4_drift
// --resampler sinc); the stretch analysed ends with the run.
constexpr std::uint32_t kAnalysed = 65536;
// Dropouts count from this long before the analysed stretch on.
constexpr double kQuietBeforeSeconds = 3.0;
constexpr double kMostSpurDecibels = -110.0;
// A sanitizer slows every thread of lx4-host several times: the blocks come
// less evenly, the trim settles later and moves more, and its ripple, not
// the kernel, sets what lies beside the tone (-108 dBc at 48000 Hz, the tone
// 680 ppm off at 96000 Hz under ThreadSanitizer). There the run checks the
// path (the kernel chosen, made for the host rate and played from the ring)
// by the tone's level and frequency; the spectrum is judged in the other builds.
constexpr bool kJudgeSpectrum = LX4_SANITIZED == 0;
// The trim may still be pulling the fill to its target at the end of a run
// (after a late delivery raised the target, 700 to 800 ppm off at 11 s on
// a busy machine); it stays within its bound of 0.3 %. A moving trim is
// part of what the spectrum is judged with.
constexpr double kToneBoundHertz = kTone * 0.0035;
// What can disturb the output from outside the plug-in, measured on two
// cores under the load of a parallel build (cmake --build -j2 at nice 5),
// 60 runs of 11 s in the Release, ASan and TSan builds: the server's
// deliveries of 5 ms fragments to an independent client came at most
// 16.0 ms apart (99.9 % within 11 ms), and lx4-host's blocks began at most
// 7.3 ms late after its first ones (16.6 ms there). None of these runs had a
// dropout or a break. The ring at its target holds about 12 ms here, of
// which a block takes 5 ms: a gap between deliveries longer than 20 ms can
// run it dry, and so can a host that stood still for more than 10 ms (its
// process starved, the stream's thread with it, and the blocks it then
// catches up on take the fill at once). A dropout or a break near neither
// is the plug-in's.
const CauseLimits kOutsideCauses{10.0, 20.0};
// A sample that differs from what the two before it predict by more than a
// tenth of the amplitude breaks the tone: a frequency off by the trim's
// whole bound leaves under 0.007, a gap or frames skipped after a burst a
// large part of the amplitude.
constexpr double kBreakThreshold = 0.1 * kAmplitude;

struct Attempt {
    CommandResult run;
    std::optional<StereoSamples> output;
    std::string disturbances; // dropouts and breaks in the judged stretch, described
    std::optional<std::string> outsideCause;
};

class SincThroughTheBundle : public PrivateServerTest, public ::testing::WithParamInterface<int> {
protected:
    // One run of lx4-host, with the device's deliveries watched meanwhile.
    // Disturbed from outside when every dropout and break in the judged
    // stretch has a late host wake-up or a late server cycle near it.
    Attempt playOnce(const VirtualLx4& device, const std::string& wav)
    {
        const int hostRate = GetParam();
        Attempt attempt;
        {
            DeliveryWatch watch(server(), device.name(), kDeviceRate);
            attempt.run = runHostTool(server(), {"run", kBundle, "--rate", std::to_string(hostRate), "--block", "256",
                                                 "--seconds", kSeconds, "--wav", wav},
                                      {"LX4_RESAMPLER=sinc"});
            watch.stop();
            attempt.output = readHostWav(wav);
            const std::optional<HostTiming> host = hostTimingOf(attempt.run.out);
            if (attempt.run.exitCode != 0 || !attempt.output || attempt.output->left.size() <= kAnalysed || !host)
                return attempt;
            const std::vector<float>& left = attempt.output->left;
            const std::uint64_t steadyFrom =
                left.size() - kAnalysed - static_cast<std::uint64_t>(kQuietBeforeSeconds * hostRate);
            std::vector<std::pair<std::uint64_t, const char*>> disturbed;
            for (const SilentRun& run : silentRuns(left.data(), attempt.output->right.data(), steadyFrom, left.size(),
                                                   PacedHost::kDropoutFrames))
                disturbed.emplace_back(run.start, "dropout");
            for (const std::uint64_t frame : toneBreaks(left, steadyFrom, kTone, hostRate, kBreakThreshold))
                disturbed.emplace_back(frame, "break");
            std::optional<std::string> cause;
            bool allExplained = true;
            for (const auto& [frame, what] : disturbed) {
                const double at = static_cast<double>(frame) / hostRate;
                char text[64];
                std::snprintf(text, sizeof(text), "%s%s at %.3f s", attempt.disturbances.empty() ? "" : ", ", what, at);
                attempt.disturbances += text;
                const std::optional<std::string> found = outsideCauseOf(at, *host, &watch, kOutsideCauses);
                allExplained = allExplained && found.has_value();
                if (found && !cause)
                    cause = *found;
            }
            std::cout << "[measured] " << hostRate << " Hz: " << disturbed.size()
                      << " dropout(s) and break(s) from " << kQuietBeforeSeconds
                      << " s before the analysed stretch on; host: " << host->describe()
                      << "; longest gap between deliveries " << watch.longestGapSeconds() * 1000.0 << " ms" << std::endl;
            if (!disturbed.empty() && allExplained)
                attempt.outsideCause = *cause + " (output: " + attempt.disturbances + ")";
        }
        return attempt;
    }
};

TEST_P(SincThroughTheBundle, LeavesNothingWithin110DbOfTheTone)
{
    const int hostRate = GetParam();
    VirtualLx4 device(server(), uniqueDeviceName(), "Tarnik Tendra LX-4 (e2e)", kDeviceRate, kTone);
    char folder[] = "/tmp/lx4-e2e-fidelity-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string wav = std::string(folder) + "/out.wav";
    const Attempt attempt = attemptUntilUndisturbed([&] { return playOnce(device, wav); });
    std::remove(wav.c_str());
    ::rmdir(folder);
    if (attempt.outsideCause)
        GTEST_SKIP() << announceSkip(*attempt.outsideCause);

    ASSERT_EQ(attempt.run.exitCode, 0) << attempt.run.describe();
    ASSERT_TRUE(attempt.output.has_value()) << "lx4-host wrote no WAV file";
    ASSERT_GT(attempt.output->left.size(), kAnalysed);
    ASSERT_TRUE(hostTimingOf(attempt.run.out).has_value()) << "lx4-host reported no timing: " << attempt.run.out;
    ASSERT_EQ(attempt.disturbances, "")
        << "dropouts or breaks in or just before the analysed stretch, with no late host wake-up or server cycle "
           "near them: the plug-in's";
    const std::uint64_t from = attempt.output->left.size() - kAnalysed;
    lx4test::SpurMeter spectrum(kAnalysed);
    for (int channel = 0; channel < 2; ++channel) {
        const std::vector<float>& samples = channel == 0 ? attempt.output->left : attempt.output->right;
        const lx4test::SpurMeter::Measure m = spectrum.measureStrongest(samples.data() + from, hostRate, 50.0, kAmplitude);
        std::printf("[measured] %d Hz, channel %d: tone %.1f Hz at %.3f dB, worst %.1f dBc at %.0f Hz, SINAD %.1f dB\n",
                    hostRate, channel, m.toneHertz, m.toneDecibels, m.worstDecibels, m.worstHertz, m.sinadDecibels);
        EXPECT_NEAR(m.toneHertz, kTone, kToneBoundHertz);
        EXPECT_NEAR(m.toneDecibels, 0.0, 0.05);
        if (kJudgeSpectrum) {
            EXPECT_LE(m.worstDecibels, kMostSpurDecibels) << "channel " << channel << ", at " << m.worstHertz << " Hz";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(HostRates, SincThroughTheBundle, ::testing::Values(48000, 96000),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "Hz"; });

} // namespace
} // namespace lx4e2e
