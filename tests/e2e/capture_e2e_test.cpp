// The capture path end to end: the built bundle, loaded as a host loads it and
// processed in real time, hears virtual LX-4 devices on a real PulseAudio
// server of the test's own (and on PipeWire through its PulseAudio server,
// CaptureEndToEndOnPipeWire). Each test starts its own server, so devices
// other tests add never disturb it (the plug-in selects a device by itself
// only when it is the only one).
#include "e2e_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace lx4e2e {
namespace {

using namespace std::chrono_literals;

// Generous bounds for conditions that normally hold within a second or two:
// the device manager looks at the devices every 750 ms.
constexpr auto kSoundTimeout = 15000ms;
constexpr auto kSilenceTimeout = 10000ms;
constexpr auto kTerminateTimeout = 15000ms;
// Steady measurements wait for a stretch without dropouts; on a machine
// busy enough to miss real-time deadlines that can take a while.
constexpr auto kSteadyTimeout = 60000ms;
constexpr int kTone = 997;

// The plug-in trims its playback rate by up to 0.3 % (3 Hz at 997 Hz) to hold
// its ring's fill level at its target. When the sound starts, and after any
// hiccup in the delivery (a dropout, or a late burst that leaves the ring
// above its target), the trim runs up to the clamp and drains the excess at
// no more than 0.3 % of 44100 frames a second, so the tone can stay up to
// 3 Hz sharp for several seconds, longer on a busy machine (measured at
// 96 kHz with 1024-frame blocks on a quiet machine: below +2 Hz after about
// 3.5 s, below +1 Hz after about 6 s). So the frequency is measured over
// 1.5 s stretches from 5 s of uninterrupted sound on: every stretch must lie
// within the trim's bound, and the tone must settle within 2 Hz of 997 Hz.
// (The virtual device's clock itself runs about 0.02 % fast, which the trim
// follows: expect about 997.2 Hz in the end.)
constexpr double kToneSettleSeconds = 5.0;
constexpr double kTrimBoundHz = kTone * (0.003 + 0.0005);
constexpr double kToneSeconds = 1.5;
constexpr double kFrequencyToleranceHz = 2.0;
constexpr double kLevelToleranceDb = 1.0;

class CaptureEndToEnd : public PrivateServerTest {
protected:
    void checkToneAtHostRate(double hostRate, std::int32_t block, int deviceRate);
    void checkUnplugAndPlugInAgain(int deviceRate);

    static void report(const std::string& what, const Measurement& measurement)
    {
        std::cout << "[measured] " << what << ": " << measurement.describe() << std::endl;
    }

    // The tone over 1.5 s stretches that follow 5 s of sound without a
    // dropout, from `from` on, until one lies within kFrequencyToleranceHz of
    // the tone on both channels (or the time runs out). Every stretch is
    // kept, in order; the last is the settled one if any is.
    struct Settling {
        std::vector<Measurement> stretches;
        bool settled = false;
        std::string describe() const
        {
            std::string text;
            for (const Measurement& stretch : stretches) {
                text += text.empty() ? "" : ", ";
                char hz[32] = "none";
                if (stretch.frequency[0])
                    std::snprintf(hz, sizeof(hz), "%.2f", *stretch.frequency[0]);
                text += hz;
                if (stretch.silentGaps > 0)
                    text += " (dropout)";
            }
            return std::to_string(stretches.size()) + " stretch(es), left channel at " + text + " Hz";
        }
    };
    static Settling measureTone(const PacedHost& host, std::uint64_t from)
    {
        const auto within = [](const Measurement& m) {
            return m.silentGaps == 0 && m.frequency[0] && m.frequency[1] &&
                   std::abs(*m.frequency[0] - kTone) <= kFrequencyToleranceHz &&
                   std::abs(*m.frequency[1] - kTone) <= kFrequencyToleranceHz;
        };
        Settling settling;
        const auto deadline = std::chrono::steady_clock::now() + kSteadyTimeout;
        std::uint64_t cursor = from;
        bool afterDropout = true;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            std::uint64_t start = cursor;
            const auto stretch = afterDropout
                ? host.measureSteady(cursor, host.framesFor(kToneSettleSeconds), host.framesFor(kToneSeconds), left,
                                     &start)
                : host.measure(cursor, cursor + host.framesFor(kToneSeconds), left);
            if (!stretch)
                break;
            settling.stretches.push_back(*stretch);
            if (within(*stretch)) {
                settling.settled = true;
                break;
            }
            afterDropout = stretch->silentGaps > 0;
            cursor = start + host.framesFor(kToneSeconds);
        }
        return settling;
    }

    static void expectSettledTone(const PacedHost& host, const Settling& settling, std::uint64_t from)
    {
        ASSERT_FALSE(settling.stretches.empty()) << noSteadySound(host, from);
        for (const Measurement& stretch : settling.stretches)
            for (int channel = 0; channel < 2; ++channel) {
                ASSERT_TRUE(stretch.frequency[channel].has_value()) << stretch.describe();
                EXPECT_NEAR(*stretch.frequency[channel], kTone, kTrimBoundHz)
                    << "beyond what the plug-in's rate trim allows: " << stretch.describe();
            }
        EXPECT_TRUE(settling.settled) << "the tone did not settle within " << kFrequencyToleranceHz << " Hz of "
                                      << kTone << " Hz: " << settling.describe();
        expectTone(settling.stretches.back(), kTonePeakDbfs, kToneRmsDbfs, settling.settled);
    }

    // The level only: a second of sound without dropouts, after half a second.
    static std::optional<Measurement> measureLevel(const PacedHost& host, std::uint64_t from)
    {
        return host.measureSteady(from, host.framesFor(0.5), host.framesFor(1.0), kSteadyTimeout);
    }

    static std::string noSteadySound(const PacedHost& host, std::uint64_t from)
    {
        const std::uint64_t to = host.frames();
        return "no steady stretch of sound within the timeout: " + std::to_string(host.dropoutsBetween(from, to)) +
               " dropout(s) in " + std::to_string(host.secondsOf(to - from)) + " s; " + host.failure();
    }

    static void expectTone(const Measurement& measurement, double peakDbfs, double rmsDbfs, bool checkFrequency)
    {
        EXPECT_EQ(measurement.nonFinite, 0u);
        for (int channel = 0; channel < 2; ++channel) {
            SCOPED_TRACE(channel == 0 ? "left channel" : "right channel");
            EXPECT_NEAR(measurement.peakDbfs[channel], peakDbfs, kLevelToleranceDb) << measurement.describe();
            EXPECT_NEAR(measurement.rmsDbfs[channel], rmsDbfs, kLevelToleranceDb) << measurement.describe();
            if (!checkFrequency)
                continue;
            ASSERT_TRUE(measurement.frequency[channel].has_value()) << measurement.describe();
            EXPECT_NEAR(*measurement.frequency[channel], kTone, kFrequencyToleranceHz) << measurement.describe();
        }
    }
};

// The lone LX-4 is selected by itself and heard at its frequency and level.
// The device streams at a rate other than the host's.
void CaptureEndToEnd::checkToneAtHostRate(double hostRate, std::int32_t block, int deviceRate)
{
    VirtualLx4 device(server(), uniqueDeviceName(), "Tarnik Tendra LX-4 (e2e)", deviceRate, kTone);
    PacedHost host(hostRate, block);

    const auto sound = host.waitForSound(0, kSoundTimeout);
    ASSERT_TRUE(sound.has_value()) << "no sound from the lone LX-4 within the timeout; " << host.failure();
    std::cout << "[measured] first sound after " << host.secondsOf(*sound) << " s of processing" << std::endl;
    EXPECT_EQ(host.selectedDevice(), device.name()) << "the lone LX-4 was not selected by itself";

    const Settling settling = measureTone(host, *sound);
    if (!settling.stretches.empty())
        report("host " + std::to_string(static_cast<int>(hostRate)) + " Hz, block " + std::to_string(block) +
                   ", device " + std::to_string(deviceRate) + " Hz, " + settling.describe() + "; the last",
               settling.stretches.back());
    expectSettledTone(host, settling, *sound);
}

TEST_F(CaptureEndToEnd, ToneArrivesAtHostRate44100FromADeviceAt48000)
{
    checkToneAtHostRate(44100, 256, 48000);
}

TEST_F(CaptureEndToEnd, ToneArrivesAtHostRate48000FromADeviceAt44100)
{
    checkToneAtHostRate(48000, 512, 44100);
}

TEST_F(CaptureEndToEnd, ToneArrivesAtHostRate96000FromADeviceAt48000)
{
    checkToneAtHostRate(96000, 1024, 48000);
}

// Unplugged while the host processes: silence; plugged in again: the tone,
// settled at its frequency and level, with nothing done by the host.
void CaptureEndToEnd::checkUnplugAndPlugInAgain(int deviceRate)
{
    VirtualLx4 device(server(), uniqueDeviceName(), "Tarnik Tendra LX-4 (e2e)", deviceRate, kTone);
    PacedHost host(48000, 256);

    const auto sound = host.waitForSound(0, kSoundTimeout);
    ASSERT_TRUE(sound.has_value()) << "no sound from the LX-4 within the timeout; " << host.failure();
    const auto before = measureLevel(host, *sound);
    ASSERT_TRUE(before.has_value()) << noSteadySound(host, *sound);
    report("before unplugging", *before);
    expectTone(*before, kTonePeakDbfs, kToneRmsDbfs, false);

    // Unplugged while the host keeps processing: the output falls silent and
    // stays silent, for two device-manager cycles at least.
    const std::uint64_t removedAt = host.frames();
    device.remove();
    const auto silence = host.waitForSilence(removedAt, host.framesFor(1.5), kSilenceTimeout);
    ASSERT_TRUE(silence.has_value()) << "the output did not fall silent for 1.5 s after the LX-4 was removed";
    std::cout << "[measured] silent from " << host.secondsOf(*silence - std::min(*silence, removedAt))
              << " s after the removal began" << std::endl;
    EXPECT_EQ(host.selectedDevice(), device.name()) << "the selection must survive the device's absence";

    // Plugged in again: the same identifier is opened again by itself; the
    // host does nothing but keep processing.
    const std::uint64_t addedAt = host.frames();
    device.add();
    const auto back = host.waitForSound(addedAt, kSoundTimeout);
    if (!back) {
        // A device manager stuck on the old stream would also keep the
        // instance from terminating; ending the server frees it.
        server().stop();
    }
    ASSERT_TRUE(back.has_value()) << "no sound after the LX-4 was plugged in again (the device manager did not "
                                     "open it again); "
                                  << host.failure();
    std::cout << "[measured] sound again " << host.secondsOf(*back - addedAt) << " s after re-adding began"
              << std::endl;
    const Settling after = measureTone(host, *back);
    if (!after.stretches.empty())
        report("after plugging in again, " + after.describe() + "; the last", after.stretches.back());
    expectSettledTone(host, after, *back);
}

TEST_F(CaptureEndToEnd, UnpluggingSilencesTheOutputAndPluggingInAgainBringsTheSoundBack)
{
    checkUnplugAndPlugInAgain(44100);
}

// The same on PipeWire, whose virtual LX-4 streams at the graph's 48000 Hz.
class CaptureEndToEndOnPipeWire : public CaptureEndToEnd {
protected:
    AudioServer audioServer() const override { return AudioServer::PipeWire; }
};

TEST_F(CaptureEndToEndOnPipeWire, UnpluggingSilencesTheOutputAndPluggingInAgainBringsTheSoundBack)
{
    checkUnplugAndPlugInAgain(48000);
}

TEST_F(CaptureEndToEnd, ThePluginTerminatesAfterItsDeviceWasUnplugged)
{
    VirtualLx4 device(server(), uniqueDeviceName(), "Tarnik Tendra LX-4 (e2e)", 48000, kTone);
    PacedHost host(44100, 256);

    const auto sound = host.waitForSound(0, kSoundTimeout);
    ASSERT_TRUE(sound.has_value()) << "no sound from the LX-4 within the timeout; " << host.failure();
    const std::uint64_t removedAt = host.frames();
    device.remove();
    // 1.5 s of silence: two device-manager cycles, so the stream is closed.
    const auto silence = host.waitForSilence(removedAt, host.framesFor(1.5), kSilenceTimeout);
    ASSERT_TRUE(silence.has_value()) << "the output did not fall silent after the LX-4 was removed";

    // What a host does when the plug-in is removed or the project closed.
    const bool terminated = host.terminate(kTerminateTimeout);
    if (!terminated) {
        server().stop();
        host.finishTermination();
    }
    EXPECT_TRUE(terminated) << "terminating the plug-in did not finish within "
                            << kTerminateTimeout.count() / 1000 << " s after its LX-4 had been unplugged (it "
                            << "finished only once the audio server was stopped): a host would hang";
}

TEST_F(CaptureEndToEnd, TheLevelFollowsTheDeviceVolume)
{
    VirtualLx4 device(server(), uniqueDeviceName(), "Tarnik Tendra LX-4 (e2e)", 44100, kTone);
    PacedHost host(48000, 256);

    const auto sound = host.waitForSound(0, kSoundTimeout);
    ASSERT_TRUE(sound.has_value()) << "no sound from the LX-4 within the timeout; " << host.failure();
    const auto full = measureLevel(host, *sound);
    ASSERT_TRUE(full.has_value()) << noSteadySound(host, *sound);
    report("at 100 % volume", *full);
    expectTone(*full, kTonePeakDbfs, kToneRmsDbfs, false);

    // An amplitude factor of 0.25 is -12.04 dB.
    device.setVolume("0.25");
    const std::uint64_t changedAt = host.frames();
    const auto quarter = measureLevel(host, changedAt);
    ASSERT_TRUE(quarter.has_value()) << noSteadySound(host, changedAt);
    report("at volume 0.25", *quarter);
    expectTone(*quarter, kTonePeakDbfs - 12.0412, kToneRmsDbfs - 12.0412, false);
}

TEST_F(CaptureEndToEnd, TwoDevicesAndNothingSelectedStaySilentUntilOneIsLeft)
{
    VirtualLx4 first(server(), uniqueDeviceName(), "Tarnik Tendra LX-4 (e2e A)", 44100, kTone);
    VirtualLx4 second(server(), uniqueDeviceName(), "Tarnik Tendra LX-4 (e2e B)", 48000, kTone);
    PacedHost host(48000, 256);

    // Four device-manager cycles: nothing may be selected or heard.
    const std::uint64_t span = host.framesFor(3.0);
    ASSERT_TRUE(host.waitForFrames(span, kSteadyTimeout)) << host.failure();
    EXPECT_TRUE(host.silentBetween(0, span)) << "sound while two LX-4 were listed and none selected";
    EXPECT_EQ(host.selectedDevice(), "") << "a device was selected although two were listed";

    // The check above only means something if this setup can sound at all:
    // with one device left, the plug-in takes it by itself.
    const std::uint64_t removedAt = host.frames();
    second.remove();
    const auto sound = host.waitForSound(removedAt, kSoundTimeout);
    ASSERT_TRUE(sound.has_value()) << "no sound after one of the two LX-4 was removed; " << host.failure();
    EXPECT_EQ(host.selectedDevice(), first.name());
    const auto measurement = measureLevel(host, *sound);
    ASSERT_TRUE(measurement.has_value()) << noSteadySound(host, *sound);
    report("the one device left", *measurement);
    expectTone(*measurement, kTonePeakDbfs, kToneRmsDbfs, false);
}

} // namespace
} // namespace lx4e2e
