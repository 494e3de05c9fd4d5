// The band-limited resampler through the built bundle: lx4-host plays a
// virtual LX-4 streaming a 15 kHz tone at 44100 Hz on a real PulseAudio
// server (which then hands it over without converting it), with
// LX4_RESAMPLER=sinc, in real time at a host rate of 48000 and 96000 Hz.
// Toward the end of the run, everything in the output more than 50 Hz
// from the tone must stand 110 dB below it: the kernel's images and
// aliases, and what the trim's ripple modulates onto the tone, while it
// follows the fill. A run with a dropout or a break in the tone in the
// analysed stretch or the 3 s before it (a late delivery or a burst on a
// busy machine: the gap or the frames skipped, and the trim pulling the fill
// back after it) is run again, in every build; those are not what this
// measures.
#include "e2e_support.hpp"

#include "SpurMeter.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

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
// A late delivery now and then on a virtual machine with two cores: one run in
// five or so has a dropout in its last 4.4 s, run alone.
constexpr int kAttempts = 5;

// Where a tone of `hertz` breaks: a sample the two before it do not predict
// (x[n] = 2 cos(w) x[n-1] - x[n-2] holds for any sinusoid of that
// frequency) by more than a tenth of the amplitude. A frequency off by the
// trim's whole bound leaves under 0.007; a gap, or frames skipped after a
// burst, leaves a large part of the amplitude. Breaks a few frames apart
// count once.
std::size_t toneBreaks(const std::vector<float>& samples, std::uint64_t from, double hertz, int rate)
{
    const double twoCos = 2.0 * std::cos(2.0 * M_PI * hertz / rate);
    const double threshold = 0.1 * kAmplitude;
    std::size_t breaks = 0;
    std::uint64_t lastBreak = 0;
    for (std::uint64_t n = std::max<std::uint64_t>(from, 2); n < samples.size(); ++n) {
        const double predicted = twoCos * samples[n - 1] - samples[n - 2];
        if (std::fabs(samples[n] - predicted) > threshold) {
            if (breaks == 0 || n - lastBreak > 16)
                ++breaks;
            lastBreak = n;
        }
    }
    return breaks;
}

class SincThroughTheBundle : public PrivateServerTest, public ::testing::WithParamInterface<int> {};

TEST_P(SincThroughTheBundle, LeavesNothingWithin110DbOfTheTone)
{
    const int hostRate = GetParam();
    VirtualLx4 device(server(), uniqueDeviceName(), "Tarnik Tendra LX-4 (e2e)", kDeviceRate, kTone);
    char folder[] = "/tmp/lx4-e2e-fidelity-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string wav = std::string(folder) + "/out.wav";

    lx4test::SpurMeter spectrum(kAnalysed);
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        const CommandResult run = runHostTool(server(), {"run", kBundle, "--rate", std::to_string(hostRate), "--block", "256",
                                                         "--seconds", kSeconds, "--wav", wav},
                                              {"LX4_RESAMPLER=sinc"});
        ASSERT_EQ(run.exitCode, 0) << run.describe();
        const std::optional<StereoSamples> output = readHostWav(wav);
        ASSERT_TRUE(output.has_value()) << "lx4-host wrote no WAV file";
        ASSERT_GT(output->left.size(), kAnalysed);
        const std::uint64_t from = output->left.size() - kAnalysed;
        const auto steadyFrom = from - static_cast<std::uint64_t>(kQuietBeforeSeconds * hostRate);
        const std::size_t dropouts =
            silentRuns(output->left.data(), output->right.data(), steadyFrom, output->left.size(), PacedHost::kDropoutFrames).size();
        const std::size_t breaks = toneBreaks(output->left, steadyFrom, kTone, hostRate);
        const std::size_t disturbances = dropouts + breaks;
        if (disturbances > 0 && attempt < kAttempts) {
            std::cout << "[measured] attempt " << attempt << ": " << dropouts << " dropout(s) and " << breaks
                      << " break(s) in the tone from " << kQuietBeforeSeconds << " s before the analysed stretch on; run again"
                      << std::endl;
            continue;
        }
        if (disturbances > 0 && !kJudgeSpectrum) {
            // A gap or a skip takes its share of the stretch from the tone's
            // level; busy runs, every one of them, under a sanitizer say nothing
            // about the resampler.
            std::remove(wav.c_str());
            ::rmdir(folder);
            GTEST_SKIP() << "every run under the sanitizer had dropouts or breaks in or just before the analysed stretch";
        }
        ASSERT_EQ(disturbances, 0u) << "every run had dropouts or breaks in or just before the analysed stretch";
        for (int channel = 0; channel < 2; ++channel) {
            const std::vector<float>& samples = channel == 0 ? output->left : output->right;
            const lx4test::SpurMeter::Measure m = spectrum.measureStrongest(samples.data() + from, hostRate, 50.0, kAmplitude);
            std::printf("[measured] %d Hz, channel %d: tone %.1f Hz at %.3f dB, worst %.1f dBc at %.0f Hz, SINAD %.1f dB\n",
                        hostRate, channel, m.toneHertz, m.toneDecibels, m.worstDecibels, m.worstHertz, m.sinadDecibels);
            EXPECT_NEAR(m.toneHertz, kTone, kToneBoundHertz);
            EXPECT_NEAR(m.toneDecibels, 0.0, 0.05);
            if (kJudgeSpectrum) {
                EXPECT_LE(m.worstDecibels, kMostSpurDecibels) << "channel " << channel << ", at " << m.worstHertz << " Hz";
            }
        }
        break;
    }
    std::remove(wav.c_str());
    ::rmdir(folder);
}

INSTANTIATE_TEST_SUITE_P(HostRates, SincThroughTheBundle, ::testing::Values(48000, 96000),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "Hz"; });

} // namespace
} // namespace lx4e2e
