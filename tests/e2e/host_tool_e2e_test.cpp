// The built lx4-host as a user runs it against a real audio service (a
// private PulseAudio server, on Windows heard through Wine's WASAPI):
// "info", "devices", and "run" with its level and frequency analysis, its WAV
// file and its state chunks, while LX-4s come and go and the server
// restarts. The platform's side is in HostToolFixture_*.cpp. The cases that
// mean the same in every format lx4-host hosts (VST3, CLAP, LV2 on Linux) run over each
// (hostedFormats()), the LX-4's unplugging and the service's restart among
// them, in one run per format; those about a bundle's layout run on the
// VST3 bundle.
#include "HostToolFixture.hpp"
#include "rerun.hpp"

#include "lx4host/level_meter.hpp"
#include "lx4host/tone_analysis.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace lx4e2e {
namespace {

constexpr int kTone = 997;
constexpr int kSecondTone = 1499;
const std::string kDescription = "Tarnik Tendra LX-4 (e2e)";

std::string seconds(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string channelKey(int channel)
{
    return "output.channel[" + std::to_string(channel) + "]";
}

double number(const CommandResult& result, const std::string& key)
{
    const auto value = reportNumber(result.out, key);
    if (!value)
        ADD_FAILURE() << "no number " << key << " in: " << result.out;
    return value.value_or(0.0);
}

// The device's tone on both channels of a "run" report: its level, its
// frequency, and nothing that is not a number.
void expectTone(const CommandResult& run, double frequency, const std::string& what)
{
    const HostPlatform& platform = hostPlatform();
    for (int channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(what + ", " + channelKey(channel));
        const std::string key = channelKey(channel);
        EXPECT_NEAR(number(run, key + ".peak_dbfs"), kTonePeakDbfs, platform.peakToleranceDb);
        if (platform.rmsChecked) {
            EXPECT_NEAR(number(run, key + ".rms_dbfs"), kToneRmsDbfs, platform.peakToleranceDb);
        }
        EXPECT_NEAR(number(run, key + ".frequency_hz"), frequency, frequency * platform.frequencyTolerance);
        EXPECT_EQ(reportItem(run.out, key + ".non_finite_samples"), "0");
    }
}

void expectSilence(const CommandResult& run, const std::string& what)
{
    for (int channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(what + ", " + channelKey(channel));
        EXPECT_EQ(reportItem(run.out, channelKey(channel) + ".first_sound_seconds"), "none");
        EXPECT_EQ(reportItem(run.out, channelKey(channel) + ".peak_dbfs"), "-inf");
        EXPECT_EQ(reportItem(run.out, channelKey(channel) + ".frequency_hz"), "none");
    }
}

// --- "info" and wrong usage

class HostToolInfo : public HostToolTest {};

class HostToolInfoEachFormat : public HostToolFormatTest {};

TEST_P(HostToolInfoEachFormat, NamesThePluginAndItsVendor)
{
    const CommandResult info = host({"info", plugin()});
    ASSERT_EQ(info.exitCode, 0) << info.describe();
    EXPECT_EQ(reportItem(info.out, GetParam().nameItem), "Tarnik Tendra LX-4 Input");
    EXPECT_EQ(reportItem(info.out, GetParam().vendorItem), "Quilbex");
}

INSTANTIATE_TEST_SUITE_P(Formats, HostToolInfoEachFormat, ::testing::ValuesIn(hostedFormats()), formatName);

TEST_F(HostToolInfo, NamesTheBinaryLoadedFromTheBundle)
{
    const CommandResult info = host({"info", rig().bundle()});
    ASSERT_EQ(info.exitCode, 0) << info.describe();
    std::string binary = reportItem(info.out, "module.binary").value_or("");
    std::replace(binary.begin(), binary.end(), '\\', '/');
    const std::string expected = hostPlatform().moduleBinary;
    EXPECT_TRUE(binary.size() > expected.size() && binary.compare(binary.size() - expected.size(), expected.size(),
                                                                  expected) == 0)
        << "the bundle's binary for this platform was not the one loaded: " << binary;
}

// Names with letters beyond ASCII, and on Windows beyond the ANSI code page
// (no code page holds both the e acute and the Cyrillic Zhe of the folder's
// name): the bundle loaded from such a folder, and a state file and a WAV
// file written there and read back, by their names.
TEST_F(HostToolInfo, OpensAndWritesFilesWhoseNamesHoldLettersOfAnyScript)
{
    const std::string folderName = "Plug-ins \xC3\xA9 \xD0\x96";
    const std::string bundleName = "Tarnik Tendra LX-4 Input.vst3";
    const std::string bundle = rig().file(folderName + "/" + bundleName);
    std::filesystem::create_directories(std::filesystem::u8path(rig().file(folderName)));
    std::filesystem::copy(std::filesystem::u8path(rig().bundle()), std::filesystem::u8path(bundle),
                          std::filesystem::copy_options::recursive);

    const CommandResult info = host({"info", bundle});
    ASSERT_EQ(info.exitCode, 0) << info.describe();
    EXPECT_EQ(reportItem(info.out, "class[0].name"), "Tarnik Tendra LX-4 Input");
    std::string binary = reportItem(info.out, "module.binary").value_or("");
    std::replace(binary.begin(), binary.end(), '\\', '/');
    const std::string expected = folderName + "/" + bundleName + hostPlatform().moduleBinary;
    EXPECT_TRUE(binary.size() > expected.size() && binary.compare(binary.size() - expected.size(), expected.size(),
                                                                  expected) == 0)
        << "not the copy's binary, or its name changed on the way: " << binary;

    const std::string chunk = rig().file(folderName + "/\xC3\xA9tat \xD0\x96.chunk");
    const std::string again = rig().file(folderName + "/\xD0\x96 again.chunk");
    const std::string wav = rig().file(folderName + "/\xD0\x96.wav");
    const CommandResult first = host({"run", bundle, "--rate", "48000", "--block", "256", "--seconds", "0.2",
                                      "--state-out", chunk, "--wav", wav});
    ASSERT_EQ(first.exitCode, 0) << first.describe();
    // No LX-4 is chosen: the chunk's one key, "device", is empty between 27
    // bytes of header and 21 of trailer.
    const std::string written = readFile(chunk);
    EXPECT_EQ(written.size(), 48u) << "no chunk at " << chunk;
    const auto samples = readHostWav(wav);
    ASSERT_TRUE(samples.has_value()) << "no stereo float WAV file at " << wav;
    EXPECT_EQ(samples->left.size(), static_cast<std::size_t>(number(first, "run.frames")));
    EXPECT_GE(samples->left.size(), 9600u);

    const CommandResult second = host({"run", bundle, "--rate", "48000", "--block", "256", "--seconds", "0.2",
                                       "--state-in", chunk, "--state-out", again});
    ASSERT_EQ(second.exitCode, 0) << second.describe();
    EXPECT_EQ(readFile(again), written);
}

// Failures and wrong usage: a clear message and the same exit status on
// every platform.
struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    const char* message;
};

void PrintTo(const UsageCase& usage, std::ostream* out)
{
    *out << usage.name;
}

class HostToolUsage : public HostToolTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(HostToolUsage, FailsWithAMessageAndItsExitStatus)
{
    const UsageCase& usage = GetParam();
    const CommandResult result = host(usage.arguments);
    EXPECT_EQ(result.exitCode, usage.exitCode) << result.describe();
    EXPECT_NE(result.err.find(usage.message), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostToolUsage,
    ::testing::Values(UsageCase{"MissingBundle", {"info", "No-Such-Plug-in.vst3"}, 1, "cannot open plug-in"},
                      UsageCase{"BadRate",
                                {"run", "x", "--rate", "0", "--block", "256", "--seconds", "1"},
                                2,
                                "--rate must be a sample rate"},
                      UsageCase{"NoCommand", {"play"}, 2, "unknown command 'play'"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

TEST_F(HostToolInfo, AStateFileThatCannotBeWrittenIsAnError)
{
    // A folder that does not exist.
    const std::string chunk = rig().file("none") + "/x.chunk";
    const CommandResult run =
        host({"run", rig().bundle(), "--rate", "48000", "--block", "256", "--seconds", "0.2", "--state-out", chunk});
    EXPECT_EQ(run.exitCode, 1) << run.describe();
    EXPECT_NE(run.err.find("cannot create '" + chunk + ".tmp-"), std::string::npos) << run.err;
}

// --- "devices"

class HostToolDevices : public HostToolTest {};

TEST_F(HostToolDevices, TellsWhichCaptureDevicesThePluginTakesAndWhy)
{
    const HostPlatform& platform = hostPlatform();
    struct Listed {
        std::string name;
        const char* description;
        const char* verdict;
    };
    const Listed devices[] = {
        {HostRig::uniqueName(), "Tarnik Tendra LX-4 #1 (e2e)", "yes"},
        {HostRig::uniqueName(), "tarnik tendra lx-4 (e2e)",
         "no (the name holds \"Tarnik Tendra LX-4\" only in another letter case)"},
        {HostRig::uniqueName(), "Tarnik Tendra LX-3 (e2e)", "no (the name does not contain \"Tarnik Tendra LX-4\")"},
    };
    for (const Listed& device : devices)
        rig().addListedLx4(device.name, device.description);

    const CommandResult listed = host({"devices"});
    ASSERT_EQ(listed.exitCode, 0) << listed.describe();
    std::cout << listed.out;
    EXPECT_EQ(reportItem(listed.out, "service.backend"), platform.backend);
    EXPECT_EQ(reportItem(listed.out, "service.server"), rig().serverAddress());
    EXPECT_EQ(reportItem(listed.out, "devices.matching"), "1");
    for (const Listed& device : devices) {
        SCOPED_TRACE(device.description);
        const auto index = listedIndex(listed.out, device.description);
        ASSERT_TRUE(index.has_value()) << "not listed in: " << listed.out;
        const std::string key = "device[" + std::to_string(*index) + "]";
        EXPECT_EQ(reportItem(listed.out, key + ".matches"), device.verdict);
        const std::string id = reportItem(listed.out, key + ".id").value_or("");
        EXPECT_FALSE(id.empty());
        if (platform.idIsSourceName) {
            EXPECT_EQ(id, device.name);
        }
    }
    const auto status = reportItem(listed.out, "plugin.status");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->rfind("one matching device", 0), 0u) << *status;

    // The audio service gone: a clear error and exit status 1. (Under
    // LeakSanitizer: miniaudio leaves libpulse's context of the failed
    // connection behind, see host/tests/lsan-libpulse.supp.) Wine's WASAPI
    // may list no capture device instead of failing: a crash is wrong
    // either way.
    rig().stopServer();
    const CommandResult unreachable = host({"devices"});
    if (platform.mayListNothingWithoutServer && unreachable.exitCode == 0) {
        EXPECT_EQ(reportItem(unreachable.out, "devices.matching"), "0") << unreachable.out;
        return;
    }
    EXPECT_EQ(unreachable.exitCode, 1) << unreachable.describe();
    EXPECT_NE(unreachable.err.find(std::string("lx4-host: error: cannot reach the audio service (") + platform.backend +
                                   ")"),
              std::string::npos)
        << unreachable.err;
    EXPECT_EQ(unreachable.out, "");
}

// --- "run": the tone, its WAV file, its chunk

// What "run" reports must be what its WAV file holds, measured the same way
// independently here, and the device's tone must be in it, at each host rate.
struct ToneCase {
    HostedFormat format;
    int rate;
};

void PrintTo(const ToneCase& tone, std::ostream* out)
{
    *out << tone.format.name << " at " << tone.rate << " Hz";
}

class HostToolTone : public HostToolTest, public ::testing::WithParamInterface<ToneCase> {
protected:
    // The trim's bound: the most the plug-in moves the tone while its fill
    // is away from the target.
    static constexpr double kTrimBound = 0.0035;
    // A host that stood still for longer than this left its fill that much
    // above the target, which the trim drains at up to 0.3 %: 10 ms takes
    // 3.3 s. Measured on two cores under the load of a parallel build, in
    // ten runs of the suites each, lx4-host's blocks began up to 11.6 ms late
    // (Release), 8.6 ms (ASan), 13.7 ms (TSan) and 23.8 ms (under Wine),
    // now and then.
    static constexpr double kHostLateLimitMs = 10.0;
    static constexpr double kDrainSeconds = 3.5;

    struct ToneRun {
        CommandResult run;
        std::optional<std::string> outsideCause;
    };

    // A tone off by more than the platform allows (but within the trim's
    // bound) is the plug-in's unless lx4-host's own timing shows it stood
    // still in the frequency's window or up to kDrainSeconds before it.
    ToneRun playTone(int rate, const std::string& wav, const std::string& chunk)
    {
        const HostPlatform& platform = hostPlatform();
        ToneRun tone;
        tone.run = host({"run", GetParam().format.plugin(), "--rate", std::to_string(rate), "--block", rate > 48000 ? "1024" : "256",
                         "--seconds", seconds(platform.toneSeconds), "--settle", seconds(platform.toneSettle), "--wav",
                         wav, "--state-out", chunk});
        const auto frequency = reportNumber(tone.run.out, channelKey(0) + ".frequency_hz");
        const auto window = reportNumber(tone.run.out, channelKey(0) + ".frequency_window_seconds");
        const auto length = reportNumber(tone.run.out, "run.audio_seconds");
        const std::optional<HostTiming> timing = hostTimingOf(tone.run.out);
        if (!frequency || !window || !length || !timing)
            return tone;
        const double off = std::fabs(*frequency - kTone) / kTone;
        if (off <= platform.frequencyTolerance || off > kTrimBound)
            return tone;
        for (const HostTiming::LateWakeup& late : timing->listed)
            if (late.lateMs > kHostLateLimitMs && late.atSeconds >= *length - *window - kDrainSeconds) {
                std::ostringstream cause;
                cause << "late host: a block at " << late.atSeconds << " s began " << late.lateMs
                      << " ms after its deadline (limit " << kHostLateLimitMs << " ms); the tone "
                      << *frequency << " Hz, " << off * 100.0 << " % off";
                tone.outsideCause = cause.str();
                break;
            }
        return tone;
    }
};

TEST_P(HostToolTone, RunReportsWhenTheDeviceWasHeardItsLevelAndItsFrequency)
{
    const HostPlatform& platform = hostPlatform();
    const int rate = GetParam().rate;
    const auto rateValue = static_cast<double>(rate);
    rig().addLx4(HostRig::uniqueName(), kDescription, kTone);
    const std::string wav = rig().file("out.wav");
    const std::string chunk = rig().file("after.chunk");

    const ToneRun tone = attemptUntilUndisturbed([&] { return playTone(rate, wav, chunk); });
    if (tone.outsideCause)
        GTEST_SKIP() << announceSkip(*tone.outsideCause);
    const CommandResult& run = tone.run;
    ASSERT_EQ(run.exitCode, 0) << run.describe();
    std::cout << run.out;
    EXPECT_EQ(reportItem(run.out, "run.settle_seconds"), seconds(platform.toneSettle));
    expectTone(run, kTone, "the tone at " + std::to_string(rate) + " Hz");
    EXPECT_NE(readFile(chunk).find("device"), std::string::npos) << "the chunk names no device";

    // The WAV file holds the whole run.
    const auto wavSamples = readHostWav(wav);
    ASSERT_TRUE(wavSamples.has_value()) << "no stereo float WAV file at " << wav;
    const auto frames = static_cast<std::size_t>(number(run, "run.frames"));
    ASSERT_EQ(wavSamples->left.size(), frames);
    const std::vector<float>* channels[2] = {&wavSamples->left, &wavSamples->right};

    const auto settle = static_cast<std::size_t>(std::llround(platform.toneSettle * rateValue));
    for (int channel = 0; channel < 2; ++channel) {
        const std::string key = channelKey(channel);
        SCOPED_TRACE(key);
        const std::vector<float>& samples = *channels[channel];
        const auto firstSound = static_cast<std::size_t>(
            std::find_if(samples.begin(), samples.end(), [](float s) { return s != 0.0f; }) - samples.begin());
        ASSERT_LT(firstSound, frames) << "the WAV file is silent";
        EXPECT_NEAR(number(run, key + ".first_sound_seconds"), static_cast<double>(firstSound) / rateValue, 0.0001);

        // Levels from the settling time on.
        lx4host::LevelMeter meter(1);
        meter.add(0, samples.data() + settle, frames - settle);
        EXPECT_NEAR(number(run, key + ".peak_dbfs"), meter.peakDbfs(0), 0.006);
        EXPECT_NEAR(number(run, key + ".rms_dbfs"), meter.rmsDbfs(0), 0.006);

        // The frequency over the newest 262144 frames after both the first
        // sound and the settling time.
        const std::size_t from = std::max(settle, firstSound);
        const std::size_t count = std::min<std::size_t>(frames - from, std::size_t{1} << 18);
        EXPECT_NEAR(number(run, key + ".frequency_window_seconds"), static_cast<double>(count) / rateValue, 0.0006);
        const auto frequency = lx4host::dominantFrequency(samples.data() + frames - count, count, rateValue);
        ASSERT_TRUE(frequency.has_value());
        EXPECT_NEAR(number(run, key + ".frequency_hz"), *frequency, 0.006);
    }
}

// Every host rate for one format; the others at one rate, which is what
// they add (the rates take the same path behind every format).
std::vector<ToneCase> toneCases()
{
    std::vector<ToneCase> cases;
    for (const HostedFormat& format : hostedFormats()) {
        if (&format == &hostedFormats().front()) {
            for (int rate : {44100, 48000, 96000})
                cases.push_back(ToneCase{format, rate});
        } else {
            cases.push_back(ToneCase{format, 48000});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(HostRates, HostToolTone, ::testing::ValuesIn(toneCases()),
                         [](const ::testing::TestParamInfo<ToneCase>& info) {
                             return std::string(info.param.format.name) + "_" + std::to_string(info.param.rate);
                         });

class HostToolRun : public HostToolFormatTest {};

TEST_P(HostToolRun, RunWithoutAnLx4ReportsSilenceAndNoFrequency)
{
    const CommandResult run = host({"run", plugin(), "--rate", "48000", "--block", "256", "--seconds", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.describe();
    expectSilence(run, "no LX-4");
}

// A selection carried in a chunk file, as a project carries it: a lone LX-4
// is taken by itself and written out; with another one connected, nothing is
// chosen on its own, and the chunk brings back the saved device, which is
// what the plug-in plays and what it writes again.
TEST_P(HostToolRun, RunCarriesTheSelectedDeviceThroughStateFiles)
{
    const HostPlatform& platform = hostPlatform();
    const std::string saved = HostRig::uniqueName();
    rig().addLx4(saved, "Tarnik Tendra LX-4 Second", kSecondTone);
    const std::string first = rig().file("first.chunk");
    const std::string again = rig().file("again.chunk");

    const CommandResult alone = host({"run", plugin(), "--rate", "48000", "--block", "256", "--seconds", "2",
                                      "--state-out", first});
    ASSERT_EQ(alone.exitCode, 0) << alone.describe();

    rig().addLx4(HostRig::uniqueName(), "Tarnik Tendra LX-4 First", kTone);
    const CommandResult listed = host({"devices"});
    ASSERT_EQ(listed.exitCode, 0) << listed.describe();
    EXPECT_EQ(reportItem(listed.out, "devices.matching"), "2") << listed.out;
    const std::string savedId = listedId(listed.out, "Tarnik Tendra LX-4 Second");
    ASSERT_FALSE(savedId.empty()) << "the saved LX-4 is not listed: " << listed.out;
    if (platform.idIsSourceName) {
        EXPECT_EQ(savedId, saved);
    }

    // The chunk holds one key, "device": its value sits between 27 bytes of
    // header and 21 of trailer.
    const std::string firstChunk = readFile(first);
    ASSERT_EQ(firstChunk.size(), 48 + savedId.size()) << "the chunk does not name " << savedId;
    EXPECT_EQ(firstChunk.substr(27, savedId.size()), savedId);

    const CommandResult unchosen = host({"run", plugin(), "--rate", "48000", "--block", "256", "--seconds",
                                         seconds(platform.unchosenSeconds), "--settle",
                                         seconds(platform.unchosenSettle)});
    ASSERT_EQ(unchosen.exitCode, 0) << unchosen.describe();
    expectSilence(unchosen, "two LX-4s and no selection: nothing should be chosen");

    const CommandResult restored = host({"run", plugin(), "--rate", "48000", "--block", "256", "--seconds",
                                         seconds(platform.chosenSeconds), "--settle", seconds(platform.chosenSettle),
                                         "--state-in", first, "--state-out", again});
    ASSERT_EQ(restored.exitCode, 0) << restored.describe();
    std::cout << restored.out;
    expectTone(restored, kSecondTone, "two LX-4s, the chunk naming the saved one");
    EXPECT_EQ(readFile(again), firstChunk);
}

INSTANTIATE_TEST_SUITE_P(Formats, HostToolRun, ::testing::ValuesIn(hostedFormats()), formatName);

// --- "run" while the LX-4 or the audio service goes away and comes back

// How far a run writing `wav` has come, in seconds of audio, from the file's
// size: lx4-host appends each block as it processes it (through a buffer of
// a few kilobytes, some 20 ms of audio at 48000 Hz). A state of the run,
// where the wall clock would also count its start-up, which varies with
// the build and the machine's load.
double wavSeconds(const std::string& wav, int rate)
{
    constexpr std::uintmax_t kHeaderBytes = 58;
    constexpr double kFrameBytes = 8;
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(wav, error);
    return error || bytes < kHeaderBytes ? 0.0 : static_cast<double>(bytes - kHeaderBytes) / kFrameBytes / rate;
}

// Waits until the run has written `seconds` of audio into `wav`; returns
// how much it had then. Gives up (returning what there is) after a minute.
double awaitWavSeconds(const std::string& wav, int rate, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    double written = wavSeconds(wav, rate);
    while (written < seconds && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        written = wavSeconds(wav, rate);
    }
    return written;
}

// The longest run of exact silence of 10 ms or more in a WAV file that
// begins at or after `from` and before `to` seconds: where it begins, how
// long it lasts and where sound comes again after it (seconds; -1 for none).
struct Silence {
    double from = -1;
    double length = 0;
    double soundAgain = -1;
};

Silence longestSilenceBeginningBetween(const StereoSamples& samples, int rate, double from, double to)
{
    const std::uint64_t frames = samples.left.size();
    const double framesPerSecond = rate;
    Silence longest;
    std::uint64_t best = 0;
    for (const SilentRun& run : silentRuns(samples.left.data(), samples.right.data(), 0, frames, rate / 100)) {
        const double begins = run.start / framesPerSecond;
        if (run.frames <= best || begins < from || begins >= to)
            continue;
        best = run.frames;
        const std::uint64_t end = run.start + run.frames;
        longest = {begins, run.frames / framesPerSecond, end < frames ? end / framesPerSecond : -1.0};
    }
    return longest;
}

// The peak of both channels and the left channel's frequency over
// [from, to) seconds of a WAV file.
struct Stretch {
    float peak = 0.0f;
    std::optional<double> frequency;
};

Stretch stretchOf(const StereoSamples& samples, int rate, double from, double to)
{
    const auto first = static_cast<std::size_t>(std::max(0.0, from) * rate);
    const auto last = std::min(samples.left.size(), static_cast<std::size_t>(std::max(0.0, to) * rate));
    Stretch stretch;
    if (first >= last)
        return stretch;
    for (std::size_t i = first; i < last; ++i)
        stretch.peak = std::max({stretch.peak, std::fabs(samples.left[i]), std::fabs(samples.right[i])});
    stretch.frequency = lx4host::dominantFrequency(samples.left.data() + first, last - first, rate);
    return stretch;
}

class HostToolOutage : public HostToolFormatTest {};

// One run per format, while the tool runs: the LX-4 unplugged (the output
// falls silent) and plugged back in under the same name (its tone plays
// again); then the audio service stopped and started again with the LX-4
// under the same name and another tone (silence, then the new tone), with
// nothing done in the tool. Where the run stands is read from its WAV file,
// so a slow start (a sanitizer build, a busy machine) moves nothing. Under
// Wine, WASAPI keeps listing the endpoints it listed first; the open stream
// fails (AUDCLNT_E_DEVICE_INVALIDATED) and opening fails until the device or
// winepulse's server is back, so the plug-in opens the same identifier again.
TEST_P(HostToolOutage, AnUnpluggedLx4AndARestartedServiceFallSilentAndPlayAgain)
{
    constexpr int kRate = 48000;
    // A second's margin over the 3 s the plug-in may take to play again
    // after each return, and the trim's settling after the last one.
    constexpr double kUnpluggedSeconds = 3.0;
    constexpr double kReplugSoundSeconds = 5.0;
    constexpr double kServerAwaySeconds = 2.0;
    constexpr double kReturnSeconds = 3.0;
    const std::string name = HostRig::uniqueName();
    rig().addLx4(name, kDescription, kTone);
    const CommandResult before = host({"devices"});
    ASSERT_EQ(before.exitCode, 0) << before.describe();
    const std::string wav = rig().file("run.wav");

    double removedBefore = 0;
    double removedAfter = 0;
    double replugged = 0;
    double stoppedBefore = 0;
    double stoppedAfter = 0;
    double back = 0;
    CommandResult run;
    {
        BackgroundHost runner(rig(), {"run", plugin(), "--rate", std::to_string(kRate), "--block", "256",
                                      "--seconds", "25", "--settle", "21", "--wav", wav});
        removedBefore = awaitWavSeconds(wav, kRate, 4.0);
        rig().removeLx4(name);
        removedAfter = wavSeconds(wav, kRate);
        awaitWavSeconds(wav, kRate, removedAfter + kUnpluggedSeconds);
        rig().addLx4(name, kDescription, kTone);
        replugged = wavSeconds(wav, kRate);

        stoppedBefore = awaitWavSeconds(wav, kRate, replugged + kReplugSoundSeconds);
        rig().stopServer();
        stoppedAfter = wavSeconds(wav, kRate);
        awaitWavSeconds(wav, kRate, stoppedAfter + kServerAwaySeconds);
        rig().startServer();
        rig().addLx4(name, kDescription, kSecondTone);
        back = wavSeconds(wav, kRate);
        run = runner.result();
    }
    std::cout << "unplugged from " << removedBefore << " s to " << removedAfter << " s of the run, back at "
              << replugged << " s; server stopped from " << stoppedBefore << " s to " << stoppedAfter
              << " s, back with the LX-4 at " << back << " s\n";
    ASSERT_EQ(run.exitCode, 0) << run.describe();
    std::cout << run.out;

    const auto samples = readHostWav(wav);
    ASSERT_TRUE(samples.has_value()) << "no stereo float WAV file at " << wav;
    // The file lags the run by its buffer, some 20 ms.
    const Silence unplugged = longestSilenceBeginningBetween(*samples, kRate, removedBefore - 0.05, stoppedBefore - 0.05);
    const Silence stopped = longestSilenceBeginningBetween(*samples, kRate, stoppedBefore - 0.05, 1e9);
    std::cout << "unplugged: silent for " << unplugged.length << " s from " << unplugged.from << " s, sound again at "
              << unplugged.soundAgain << " s; server away: silent for " << stopped.length << " s from "
              << stopped.from << " s, sound again at " << stopped.soundAgain << " s\n";

    // The tone from 1 s on until the removal.
    const Stretch first = stretchOf(*samples, kRate, 1.0, removedBefore - 0.05);
    EXPECT_NEAR(first.peak, 0.5, 0.05) << "the tone before the removal";

    {
        SCOPED_TRACE("the LX-4 unplugged and plugged back in");
        ASSERT_GE(unplugged.from, 0) << "the output did not fall silent after the removal";
        EXPECT_GE(unplugged.length, 1.5) << "the output did not fall silent for 1.5 s after the removal";
        EXPECT_LE(unplugged.from, removedAfter + 1) << "the silence began later than a second after the removal";
        ASSERT_GE(unplugged.soundAgain, 0) << "no sound after the silence";
        EXPECT_LE(unplugged.soundAgain, replugged + kReturnSeconds)
            << "the sound came back later than " << kReturnSeconds << " s after the LX-4";
        // Its tone again, up to the server's stop.
        const Stretch again = stretchOf(*samples, kRate, unplugged.soundAgain + 0.5, stoppedBefore - 0.05);
        EXPECT_NEAR(again.peak, 0.5, 0.05) << "the tone after the LX-4 came back";
        ASSERT_TRUE(again.frequency.has_value()) << "no tone after the LX-4 came back";
        EXPECT_NEAR(*again.frequency, kTone, kTone * 0.01) << "not the LX-4's tone after it came back";
    }
    {
        SCOPED_TRACE("the audio service stopped and started again");
        ASSERT_GE(stopped.from, 0) << "the output did not fall silent after the server's stop";
        EXPECT_LE(stopped.from, stoppedAfter + 1) << "the silence began later than a second after the stop";
        ASSERT_GE(stopped.soundAgain, 0) << "no sound after the silence";
        EXPECT_LE(stopped.soundAgain, back + kReturnSeconds)
            << "the sound came back later than " << kReturnSeconds << " s after the server and the LX-4";
        expectTone(run, kSecondTone, "after the server's restart");
    }

    // Back under the same name, the device has the same identifier (Wine
    // derives its endpoint's from the PulseAudio source's name), which is
    // what lets the plug-in open it again.
    const CommandResult after = host({"devices"});
    ASSERT_EQ(after.exitCode, 0) << after.describe();
    const std::string id = listedId(before.out, kDescription);
    EXPECT_FALSE(id.empty()) << before.out;
    EXPECT_EQ(listedId(after.out, kDescription), id) << after.out;
}

INSTANTIATE_TEST_SUITE_P(Formats, HostToolOutage, ::testing::ValuesIn(hostedFormats()), formatName);

} // namespace
} // namespace lx4e2e
