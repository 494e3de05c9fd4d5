// The latency a host reads from the built plug-in in each format (VST3:
// IAudioProcessor::getLatencySamples; CLAP: the latency extension, the host
// told of a new figure while it activates; LV2: the latency port after each
// block): 0 with the default settings,
// the delay the fill policy holds with report-latency = yes, for the rate
// and largest block of the last processing set-up, and the same at every
// block while the host processes. The settings come from the environment of the
// host's process; the settings file is kept out of the way.
#include "BundleFixture.hpp"

#include "lx4host/clap_plugin_instance.hpp"
#include "lx4host/lv2_plugin.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace vst3;

// This process's variables for one test: the settings' four and the
// settings file's folder, restored afterwards.
class SettingsEnvironment {
public:
    SettingsEnvironment()
    {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
        // A folder that holds no settings file.
        ::setenv("XDG_CONFIG_HOME", LX4_NO_SETTINGS_FOLDER "/lx4-report-latency-test", 1);
    }
    ~SettingsEnvironment()
    {
        for (std::size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i])
                ::setenv(kNames[i], saved_[i]->c_str(), 1);
            else
                ::unsetenv(kNames[i]);
        }
    }
    SettingsEnvironment(const SettingsEnvironment&) = delete;
    SettingsEnvironment& operator=(const SettingsEnvironment&) = delete;

    void set(const char* name, const char* value) { ::setenv(name, value, 1); }

private:
    static constexpr const char* kNames[] = {"LX4_RESAMPLER", "LX4_RATE_CONTROL", "LX4_LATENCY",
                                             "LX4_REPORT_LATENCY", "XDG_CONFIG_HOME"};
    std::vector<std::optional<std::string>> saved_;
};

// The delay of a fill held at `target` frames of the 44100 Hz stream, less
// the kernel's delay and half a frame of phase, at `rate`.
uint32 delayAt(uint32 target, uint32 kernelDelay, double rate)
{
    return static_cast<uint32>(std::llround((target - kernelDelay - 0.5) * rate / 44100.0));
}

// What the host reads after set-up and activation (where the format tells
// it before processing: not LV2), and at each of `blocks` blocks processed
// after that; and how often the plug-in told the host the figure changed
// (CLAP: while being activated; VST3 reads it when it sets up, and an LV2
// host at every block, so they are told nothing).
struct Reading {
    std::optional<uint32> afterSetUp;
    std::optional<uint32> afterActivation;
    std::vector<uint32> whileProcessing;
    int changesTold = 0;
};

Reading readVst3Latency(double rate, int32 block, int blocks)
{
    auto module = lx4test::loadBundle();
    lx4host::PluginInstance plugin(module);
    Reading reading;
    EXPECT_EQ(plugin.setupProcessing(rate, block), kResultOk);
    reading.afterSetUp = plugin.processor()->getLatencySamples();
    EXPECT_EQ(plugin.setActive(true), kResultOk);
    EXPECT_EQ(plugin.setProcessing(true), kResultOk);
    reading.afterActivation = plugin.processor()->getLatencySamples();
    std::vector<float> in(block, 0.0f), left(block), right(block);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {left.data(), right.data()};
    for (int i = 0; i < blocks; ++i) {
        EXPECT_EQ(plugin.processStereo(inputs, outputs, block), kResultOk);
        reading.whileProcessing.push_back(plugin.processor()->getLatencySamples());
    }
    EXPECT_TRUE(plugin.shutdown().empty());
    return reading;
}

// A CLAP host sets up as it activates: the two readings are one.
Reading readClapLatency(double rate, int32 block, int blocks)
{
    lx4host::ClapPluginInstance plugin(lx4host::ClapModule::load(LX4_CLAP_PATH));
    const auto* latency = plugin.extension<clap::PluginLatency>(clap::kExtLatency);
    Reading reading;
    if (latency == nullptr) {
        ADD_FAILURE() << "no latency extension";
        return reading;
    }
    plugin.start(rate, static_cast<uint32_t>(block));
    reading.afterSetUp = reading.afterActivation = latency->get(&plugin.plugin());
    std::vector<float> in(block, 0.0f), left(block), right(block);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {left.data(), right.data()};
    for (int i = 0; i < blocks; ++i) {
        EXPECT_EQ(plugin.processStereo(inputs, outputs, static_cast<uint32_t>(block)), clap::kProcessContinue);
        reading.whileProcessing.push_back(latency->get(&plugin.plugin()));
    }
    reading.changesTold = plugin.latencyChanges();
    return reading;
}

// An LV2 host reads the port the plug-in writes in each block.
Reading readLv2Latency(double rate, int32 block, int blocks)
{
    lx4host::Lv2Plugin plugin(LX4_LV2_PATH);
    plugin.start(rate, static_cast<uint32_t>(block));
    Reading reading;
    std::vector<float> in(block, 0.0f), left(block), right(block);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {left.data(), right.data()};
    for (int i = 0; i < blocks; ++i) {
        plugin.processStereo(inputs, outputs, static_cast<uint32_t>(block));
        const float latency = plugin.reportedLatency();
        EXPECT_EQ(latency, std::round(latency)) << "not a whole number of frames";
        reading.whileProcessing.push_back(static_cast<uint32>(latency));
    }
    plugin.stop();
    return reading;
}

// The readings before processing, where the format has them, and every one
// while processing.
void expectReading(const Reading& reading, uint32 expected)
{
    if (reading.afterSetUp) {
        EXPECT_EQ(*reading.afterSetUp, expected);
    }
    if (reading.afterActivation) {
        EXPECT_EQ(*reading.afterActivation, expected);
    }
    ASSERT_FALSE(reading.whileProcessing.empty());
    for (const uint32 latency : reading.whileProcessing)
        ASSERT_EQ(latency, expected);
}

struct LatencyFormat {
    const char* name;
    Reading (*read)(double rate, int32 block, int blocks);
    // Changes told for a figure other than 0.
    int changesForAFigure;
};

const LatencyFormat kFormats[] = {
    {"Vst3", readVst3Latency, 0}, {"Clap", readClapLatency, 1}, {"Lv2", readLv2Latency, 0}};

void PrintTo(const LatencyFormat& format, std::ostream* out) { *out << format.name; }

class DefaultLatency : public ::testing::TestWithParam<LatencyFormat> {};

TEST_P(DefaultLatency, IsZeroWithTheDefaultSettings)
{
    SettingsEnvironment environment;
    const Reading reading = GetParam().read(48000.0, 256, 50);
    EXPECT_EQ(reading.afterSetUp.has_value(), GetParam().read != readLv2Latency);
    expectReading(reading, 0u);
    EXPECT_EQ(reading.changesTold, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, DefaultLatency, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<LatencyFormat>& info) { return std::string(info.param.name); });

struct ReportCase {
    const char* name;
    const char* latency;
    const char* resampler;
    double rate;
    int32 block;
    uint32 target;
    uint32 kernelDelay;
};

void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }

class ReportedLatency : public ::testing::TestWithParam<std::tuple<LatencyFormat, ReportCase>> {};

TEST_P(ReportedLatency, IsTheHeldDelayAndStaysWhileProcessing)
{
    const LatencyFormat& format = std::get<0>(GetParam());
    const ReportCase& c = std::get<1>(GetParam());
    SettingsEnvironment environment;
    environment.set("LX4_REPORT_LATENCY", "yes");
    environment.set("LX4_LATENCY", c.latency);
    environment.set("LX4_RESAMPLER", c.resampler);
    const Reading reading = format.read(c.rate, c.block, 50);
    const uint32 expected = delayAt(c.target, c.kernelDelay, c.rate);
    expectReading(reading, expected);
    EXPECT_EQ(reading.changesTold, format.changesForAFigure);
}

// The targets: standard max(512, ceil(44100 / rate x block) + 192), the sinc
// kernel's 82 frames (its delay 41) more; low, before any stream: what the
// block reads, 256 frames of delivery, the span and 16, and a fortieth.
const ReportCase kReports[] = {
    {"Standard", "standard", "linear", 48000.0, 256, 512, 0},
    {"StandardLargeBlock", "standard", "linear", 48000.0, 1024, 941 + 192, 0},
    {"StandardSinc", "standard", "sinc", 96000.0, 512, 512 + 82, 41},
    {"Low", "low", "linear", 48000.0, 128, 392 + 9, 0},
    {"LowSinc", "low", "sinc", 48000.0, 256, 592 + 14, 41},
};

INSTANTIATE_TEST_SUITE_P(Settings, ReportedLatency, ::testing::Combine(::testing::ValuesIn(kFormats), ::testing::ValuesIn(kReports)),
                         [](const ::testing::TestParamInfo<std::tuple<LatencyFormat, ReportCase>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

} // namespace
