// What a listener gets from the whole renderer: a tone delivered in device
// periods by a device whose clock runs a little off, played in host blocks
// with the rate trim doing its work, then measured. The kernel's images and
// the trim's own ripple, which modulates what plays, both show here; with
// "sinc" chosen everything besides the tone must stay 110 dB down, and the
// level of a high tone must hold still while the phase drifts past whole
// frames at 44100 Hz. The linear kernel, measured the same way, shows what
// the measurement catches.
#include "RenderRig.hpp"

#include "SpurMeter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace DISTRHO {
namespace render_test {
namespace {

constexpr double kTwoPi = 6.283185307179586476925;
constexpr double kAmplitude = 0.5;
constexpr uint32_t kPeriod = 128;
constexpr uint32_t kBlock = 256;
// The device's clock against the host's.
constexpr double kDeviceDrift = -40e-6;
constexpr double kSeconds = 8.0;
constexpr uint32_t kAnalysed = 65536;

// The left output of `seconds` of a tone through an engine playing with the
// named kernel. From `changeAt` seconds on the device's clock runs off by
// `laterDrift` instead.
std::vector<float> play(const char* resampler, double hostRate, double tone, double seconds,
                        double changeAt = INFINITY, double laterDrift = kDeviceDrift)
{
    auto engine = std::make_unique<Input::Capture>(kernelNamed(resampler).value(), hostRate);
    ma_device device{};
    device.pUserData = engine.get();
    CaptureTestAccess::openStream(*engine);
    std::vector<float> left(kBlock), right(kBlock), interleaved(2 * kPeriod), output;
    float* outputs[2] = {left.data(), right.data()};
    engine->render(outputs, kBlock, hostRate); // synchronises

    const double framesPerBlock = kSourceRate * (1.0 + kDeviceDrift) / hostRate * kBlock;
    double due = 0.0;
    uint64_t position = 0;
    const auto blocks = static_cast<uint64_t>(seconds * hostRate / kBlock);
    output.reserve(blocks * kBlock);
    const double laterFramesPerBlock = kSourceRate * (1.0 + laterDrift) / hostRate * kBlock;
    for (uint64_t b = 0; b < blocks; ++b) {
        const bool changed = static_cast<double>(b * kBlock) >= changeAt * hostRate;
        for (due += changed ? laterFramesPerBlock : framesPerBlock; due >= kPeriod; due -= kPeriod) {
            for (uint32_t k = 0; k < kPeriod; ++k, ++position) {
                const float sample = static_cast<float>(kAmplitude * std::sin(kTwoPi * tone / kSourceRate * static_cast<double>(position)));
                interleaved[2 * k] = interleaved[2 * k + 1] = sample;
            }
            Input::Capture::receive(&device, nullptr, interleaved.data(), kPeriod);
        }
        engine->render(outputs, kBlock, hostRate);
        output.insert(output.end(), left.begin(), left.end());
    }
    return output;
}

// The last kAnalysed frames, everything more than 50 Hz from the strongest
// tone against it.
lx4test::SpurMeter::Measure measure(const std::vector<float>& samples, double hostRate)
{
    lx4test::SpurMeter spectrum(kAnalysed);
    return spectrum.measureStrongest(samples.data() + samples.size() - kAnalysed, hostRate, 50.0, kAmplitude);
}

struct ToneCase {
    const char* resampler;
    double hostRate;
    double tone;
    double mostSpurDecibels; // everything besides the tone at most this
    double mostLevelError;   // the tone's level within this of the delivered one
};

void PrintTo(const ToneCase& c, std::ostream* out) { *out << c.resampler << " " << c.hostRate << " Hz, " << c.tone << " Hz"; }

const ToneCase kTones[] = {
    {"sinc", 48000.0, 1000.0, -110.0, 0.05},
    {"sinc", 48000.0, 10000.0, -110.0, 0.05},
    {"sinc", 48000.0, 20000.0, -110.0, 0.05},
    {"sinc", 96000.0, 15000.0, -110.0, 0.05},
    {"sinc", 192000.0, 20000.0, -110.0, 0.05},
    // What linear interpolation leaves: its images, far above the limit.
    {"linear", 48000.0, 10000.0, -20.0, 1.6},
};

class RendererFidelity : public ::testing::TestWithParam<ToneCase> {};

TEST_P(RendererFidelity, LeavesLittleBesidesTheTone)
{
    const ToneCase& c = GetParam();
    const lx4test::SpurMeter::Measure s = measure(play(c.resampler, c.hostRate, c.tone, kSeconds), c.hostRate);
    RecordProperty("worst_dbc", std::to_string(s.worstDecibels));
    EXPECT_NEAR(s.toneHertz, c.tone * (1.0 + kDeviceDrift), 2.0 * c.hostRate / kAnalysed);
    EXPECT_NEAR(s.toneDecibels, 0.0, c.mostLevelError);
    EXPECT_LE(s.worstDecibels, c.mostSpurDecibels) << "at " << s.worstHertz << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Tones, RendererFidelity, ::testing::ValuesIn(kTones),
                         [](const ::testing::TestParamInfo<ToneCase>& info) {
                             return std::string(info.param.resampler) + "_" + std::to_string(static_cast<long>(info.param.hostRate)) + "Hz_"
                                  + std::to_string(static_cast<long>(info.param.tone)) + "Hz";
                         });

// At a host rate of 44100 Hz the ratio stays near 1 and the phase drifts
// past whole frames with the clocks' difference: a kernel whose response
// depends on the phase makes a high tone swell and fade with it. The level
// in 20 ms windows over the last 4 of 16 s, once the trim has come to the
// clocks' difference.
double levelSwing(const char* resampler)
{
    const std::vector<float> samples = play(resampler, 44100.0, 15000.0, 2 * kSeconds);
    const size_t window = 882;
    double lowest = INFINITY, highest = -INFINITY;
    for (size_t from = samples.size() - 200 * window; from + window <= samples.size(); from += window) {
        double sum = 0.0;
        for (size_t n = from; n < from + window; ++n)
            sum += static_cast<double>(samples[n]) * samples[n];
        const double decibels = 10.0 * std::log10(sum / window);
        lowest = std::min(lowest, decibels);
        highest = std::max(highest, decibels);
    }
    return highest - lowest;
}

TEST(RendererFidelity, AHighToneHoldsItsLevelWhileThePhaseDrifts)
{
    const double sinc = levelSwing("sinc");
    const double linear = levelSwing("linear");
    RecordProperty("sinc_swing_db", std::to_string(sinc));
    RecordProperty("linear_swing_db", std::to_string(linear));
    EXPECT_LE(sinc, 0.01);
    EXPECT_GE(linear, 3.0) << "the drift did not move the phase across the frames";
}

// The trim follows a device clock that jumps from 40 ppm slow to 2500 ppm
// fast, and is still on its way during the stretch analysed. Each block's
// trim change, played all at once at the block's start, would modulate the
// tone at the block rate (187.5 Hz at 48000/256) with sidebands some 60 dB
// down; spread over the block they stay below the kernel's images.
TEST(RendererFidelity, AMovingTrimLeavesNoBlockRateSidebands)
{
    const double hostRate = 48000.0;
    const double analysedSeconds = kAnalysed / hostRate;
    const std::vector<float> samples = play("sinc", hostRate, 15000.0, 6.0 + analysedSeconds, 6.0, 2500e-6);
    const lx4test::SpurMeter::Measure s = measure(samples, hostRate);
    RecordProperty("worst_dbc", std::to_string(s.worstDecibels));
    // 40 ppm slow plays the tone at 14999.4 Hz.
    EXPECT_GT(s.toneHertz, 15000.5) << "the trim did not start to follow the faster clock";
    EXPECT_LE(s.worstDecibels, -110.0) << "at " << s.worstHertz << " Hz";
}

} // namespace
} // namespace render_test
} // namespace DISTRHO
