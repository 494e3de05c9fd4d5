// The built lx4-host as a user runs it against a real PulseAudio server (the
// test's own): "devices" and "run" with its level and frequency analysis.
#include "e2e_support.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace lx4e2e {
namespace {

constexpr int kTone = 997;

class HostToolEndToEnd : public PrivateServerTest {
protected:
    CommandResult host(const std::vector<std::string>& arguments) const { return runHostTool(server(), arguments); }

    // A listed-only device: enough for "devices".
    void addListedDevice(const std::string& name, const std::string& description)
    {
        const CommandResult added = server().addListedLx4(name, description);
        ASSERT_EQ(added.exitCode, 0) << added.describe();
    }

    static double number(const CommandResult& result, const std::string& key)
    {
        const auto value = reportNumber(result.out, key);
        if (!value)
            ADD_FAILURE() << "no number " << key << " in: " << result.out;
        return value.value_or(0.0);
    }

    // Index N of the "device[N].id: ID" line, or nothing.
    static std::optional<int> deviceIndex(const std::string& report, const std::string& id)
    {
        for (int index = 0; index < 64; ++index) {
            const auto listed = reportItem(report, "device[" + std::to_string(index) + "].id");
            if (!listed)
                return std::nullopt;
            if (*listed == id)
                return index;
        }
        return std::nullopt;
    }
};

TEST_F(HostToolEndToEnd, DevicesTellsWhichCaptureDevicesThePluginTakesAndWhy)
{
    const std::string lx4 = uniqueDeviceName();
    const std::string otherCase = uniqueDeviceName();
    const std::string other = uniqueDeviceName();
    ASSERT_NO_FATAL_FAILURE(addListedDevice(lx4, "Tarnik Tendra LX-4 #1 (e2e)"));
    ASSERT_NO_FATAL_FAILURE(addListedDevice(otherCase, "tarnik tendra lx-4 (e2e)"));
    ASSERT_NO_FATAL_FAILURE(addListedDevice(other, "Tarnik Tendra LX-3 (e2e)"));

    const CommandResult listed = host({"devices"});
    ASSERT_EQ(listed.exitCode, 0) << listed.describe();
    std::cout << listed.out;
    EXPECT_EQ(reportItem(listed.out, "service.backend"), "PulseAudio");
    EXPECT_EQ(reportItem(listed.out, "service.server"), "unix:" + server().dir() + "/native");
    EXPECT_EQ(reportItem(listed.out, "devices.matching"), "1");

    const auto expectDevice = [&](const std::string& id, const std::string& name, const std::string& verdict) {
        const auto index = deviceIndex(listed.out, id);
        ASSERT_TRUE(index.has_value()) << id << " not listed in: " << listed.out;
        const std::string key = "device[" + std::to_string(*index) + "]";
        EXPECT_EQ(reportItem(listed.out, key + ".name"), name);
        EXPECT_EQ(reportItem(listed.out, key + ".matches"), verdict);
    };
    expectDevice(lx4, "Tarnik Tendra LX-4 #1 (e2e)", "yes");
    expectDevice(otherCase, "tarnik tendra lx-4 (e2e)",
                 "no (the name holds \"Tarnik Tendra LX-4\" only in another letter case)");
    expectDevice(other, "Tarnik Tendra LX-3 (e2e)", "no (the name does not contain \"Tarnik Tendra LX-4\")");
    const auto status = reportItem(listed.out, "plugin.status");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->rfind("one matching device", 0), 0u) << *status;

    // The audio service gone: a clear error and exit status 1. (Under
    // LeakSanitizer: miniaudio leaves libpulse's context of the failed
    // connection behind, see host/tests/lsan-libpulse.supp.)
    server().stop();
    const CommandResult unreachable = host({"devices"});
    EXPECT_EQ(unreachable.exitCode, 1) << unreachable.describe();
    EXPECT_NE(unreachable.err.find("lx4-host: error: cannot reach the audio service (PulseAudio)"), std::string::npos)
        << unreachable.err;
    EXPECT_EQ(unreachable.out, "");
}

// What "run" reports must be what its WAV file holds, measured the same way
// independently here, and the device's tone must be in it. The plug-in's
// accuracy is checked in CaptureEndToEnd over steady stretches; a run of the
// tool on a busy machine may hold dropouts, after which the plug-in's rate
// correction (at most 0.3 %) settles again, so the frequency is checked
// against that bound here.
TEST_F(HostToolEndToEnd, RunReportsWhenTheDeviceWasHeardItsLevelAndItsFrequency)
{
    VirtualLx4 device(server(), uniqueDeviceName(), "Tarnik Tendra LX-4 (e2e)", 48000, kTone);
    char folder[] = "/tmp/lx4-e2e-wav-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string wav = std::string(folder) + "/out.wav";
    constexpr double kRate = 44100;
    constexpr double kSettle = 5.5;

    const CommandResult run = host({"run", kBundle, "--rate", "44100", "--block", "256", "--seconds", "8", "--settle",
                                    "5.5", "--wav", wav});
    ASSERT_EQ(run.exitCode, 0) << run.describe();
    std::cout << run.out;
    EXPECT_EQ(reportItem(run.out, "run.settle_seconds"), "5.5");

    // The WAV file holds the whole run.
    const auto wavSamples = readHostWav(wav);
    std::remove(wav.c_str());
    ::rmdir(folder);
    ASSERT_TRUE(wavSamples.has_value()) << "no stereo float WAV file at " << wav;
    const auto frames = static_cast<std::size_t>(number(run, "run.frames"));
    ASSERT_EQ(wavSamples->left.size(), frames);
    const std::vector<float>* channels[2] = {&wavSamples->left, &wavSamples->right};

    const auto settle = static_cast<std::size_t>(std::llround(kSettle * kRate));
    for (int channel = 0; channel < 2; ++channel) {
        const std::string key = "output.channel[" + std::to_string(channel) + "]";
        SCOPED_TRACE(key);
        const std::vector<float>& samples = *channels[channel];
        const auto firstSound = static_cast<std::size_t>(
            std::find_if(samples.begin(), samples.end(), [](float s) { return s != 0.0f; }) - samples.begin());
        ASSERT_LT(firstSound, frames) << "the WAV file is silent";
        EXPECT_NEAR(number(run, key + ".first_sound_seconds"), static_cast<double>(firstSound) / kRate, 0.0001);

        // Levels from the settling time on.
        lx4host::LevelMeter meter(1);
        meter.add(0, samples.data() + settle, frames - settle);
        EXPECT_NEAR(number(run, key + ".peak_dbfs"), meter.peakDbfs(0), 0.006);
        EXPECT_NEAR(number(run, key + ".rms_dbfs"), meter.rmsDbfs(0), 0.006);
        EXPECT_NEAR(meter.peakDbfs(0), kTonePeakDbfs, 1.0) << "the tone's level did not arrive";

        // The frequency over the newest 262144 frames after both the first
        // sound and the settling time.
        const std::size_t from = std::max(settle, firstSound);
        const std::size_t count = std::min<std::size_t>(frames - from, std::size_t{1} << 18);
        EXPECT_NEAR(number(run, key + ".frequency_window_seconds"), static_cast<double>(count) / kRate, 0.0006);
        const auto frequency = lx4host::dominantFrequency(samples.data() + frames - count, count, kRate);
        ASSERT_TRUE(frequency.has_value());
        EXPECT_NEAR(number(run, key + ".frequency_hz"), *frequency, 0.006);
        EXPECT_NEAR(*frequency, kTone, kTone * 0.0035) << "the tone did not arrive at its frequency";
        EXPECT_EQ(reportItem(run.out, key + ".non_finite_samples"), "0");
    }
}

TEST_F(HostToolEndToEnd, RunWithoutAnLx4ReportsSilenceAndNoFrequency)
{
    const CommandResult run = host({"run", kBundle, "--rate", "48000", "--block", "256", "--seconds", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.describe();
    for (int channel = 0; channel < 2; ++channel) {
        const std::string key = "output.channel[" + std::to_string(channel) + "]";
        EXPECT_EQ(reportItem(run.out, key + ".first_sound_seconds"), "none");
        EXPECT_EQ(reportItem(run.out, key + ".peak_dbfs"), "-inf");
        EXPECT_EQ(reportItem(run.out, key + ".frequency_hz"), "none");
    }
}

// A selection carried in a chunk file, as a project carries it: a lone LX-4
// is taken by itself and written out; with a second one connected, nothing
// is chosen on its own, and the chunk brings back the saved device, which is
// what the plug-in plays and what it writes again.
TEST_F(HostToolEndToEnd, RunCarriesTheSelectedDeviceThroughStateFiles)
{
    constexpr int kOtherTone = 1499;
    VirtualLx4 saved(server(), uniqueDeviceName(), "Tarnik Tendra LX-4 (e2e saved)", 48000, kTone);
    char folder[] = "/tmp/lx4-e2e-state-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string first = std::string(folder) + "/first.chunk";
    const std::string again = std::string(folder) + "/again.chunk";

    const CommandResult alone = host({"run", kBundle, "--rate", "48000", "--block", "256", "--seconds", "2",
                                      "--state-out", first});
    ASSERT_EQ(alone.exitCode, 0) << alone.describe();
    const std::string firstChunk = readFile(first);
    ASSERT_EQ(firstChunk.size(), 48 + saved.name().size());
    EXPECT_EQ(firstChunk.substr(27, saved.name().size()), saved.name());

    VirtualLx4 other(server(), uniqueDeviceName(), "Tarnik Tendra LX-4 (e2e other)", 48000, kOtherTone);
    const CommandResult withoutChunk = host({"run", kBundle, "--rate", "48000", "--block", "256", "--seconds", "2"});
    ASSERT_EQ(withoutChunk.exitCode, 0) << withoutChunk.describe();
    EXPECT_EQ(reportItem(withoutChunk.out, "output.channel[0].first_sound_seconds"), "none")
        << "two LX-4s and no selection: nothing should be chosen";

    const CommandResult restored = host({"run", kBundle, "--rate", "48000", "--block", "256", "--seconds", "5",
                                         "--settle", "3", "--state-in", first, "--state-out", again});
    ASSERT_EQ(restored.exitCode, 0) << restored.describe();
    std::cout << restored.out;
    EXPECT_NEAR(number(restored, "output.channel[0].frequency_hz"), kTone, kTone * 0.0035)
        << "the saved device's tone did not come out";
    EXPECT_EQ(readFile(again), firstChunk);
    std::remove(first.c_str());
    std::remove(again.c_str());
    ::rmdir(folder);
}

} // namespace
} // namespace lx4e2e
