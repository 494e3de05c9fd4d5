// The stream the device manager opens: what it asks of the device library,
// and that whatever the device's own format, the ring receives interleaved
// stereo float frames at 44100 Hz.
#include "EngineRig.hpp"

#include <cmath>
#include <ostream>
#include <vector>

namespace lx4test {
namespace {

struct NativeFormat {
    const char* label;
    ma_format format;
    ma_uint32 channels;
    ma_uint32 sampleRate;
};

std::ostream& operator<<(std::ostream& out, const NativeFormat& f) { return out << f.label; }

class DeviceStream : public ::testing::TestWithParam<NativeFormat> {
protected:
    void SetUp() override
    {
        const NativeFormat& native = GetParam();
        DeviceSetup setup = lx4("dev");
        setup.format = native.format;
        setup.channels = native.channels;
        setup.sampleRate = native.sampleRate;
        world.plug(setup);
        rig = std::make_unique<Rig>(world, Pacing::Stepped);
        rig->activate();
        rig->start();
        rig->cycle();
        ASSERT_EQ(world.openDevice(), "dev");
    }

    void TearDown() override { rig->destroy(); }

    bool passthroughRate() const { return GetParam().sampleRate == 44100; }

    // The engine's ring up to its published write position.
    std::vector<Input::Capture::Frame> ringUntil(uint32_t frames)
    {
        Input::Capture& engine = rig->engine();
        EXPECT_TRUE(eventually([&] { return CaptureTestAccess::ring(engine).written() >= frames; }))
            << "the ring holds " << CaptureTestAccess::ring(engine).written() << " frames";
        const uint32_t written = CaptureTestAccess::ring(engine).written();
        const Input::Capture::Frame* slots = CaptureTestAccess::ring(engine).frames();
        return std::vector<Input::Capture::Frame>(slots, slots + written);
    }

    SimulatedDevices world;
    std::unique_ptr<Rig> rig;
};

TEST_P(DeviceStream, IsOpenedAsStereoFloatAt44100WithTheEngineAsCallback)
{
    const ma_device_config requested = world.counters("dev").requested;
    EXPECT_EQ(requested.deviceType, ma_device_type_capture);
    EXPECT_EQ(requested.capture.format, ma_format_f32);
    EXPECT_EQ(requested.capture.channels, 2u);
    EXPECT_EQ(requested.sampleRate, 44100u);
    EXPECT_EQ(requested.periodSizeInFrames, 128u);
    // A record buffer of 8192 frames: several cycles of a sound server that
    // runs long ones, in periods that keep the first frames of a cycle prompt.
    EXPECT_EQ(requested.periods, 64u);
    EXPECT_EQ(requested.dataCallback, &Input::Capture::receive);
    EXPECT_EQ(requested.pUserData, &rig->engine());
    EXPECT_TRUE(requested.wasapi.noAutoStreamRouting);

    // Everything else as the library's defaults for a capture device.
    const ma_device_config defaults = ma_device_config_init(ma_device_type_capture);
    EXPECT_EQ(requested.periodSizeInMilliseconds, defaults.periodSizeInMilliseconds);
    EXPECT_EQ(requested.performanceProfile, defaults.performanceProfile);
    EXPECT_EQ(requested.noFixedSizedCallback, defaults.noFixedSizedCallback);
    EXPECT_EQ(requested.notificationCallback, defaults.notificationCallback);
    EXPECT_EQ(requested.stopCallback, defaults.stopCallback);
    EXPECT_EQ(requested.resampling.algorithm, ma_resample_algorithm_linear);
    EXPECT_EQ(requested.resampling.linear.lpfOrder, 4u);
    EXPECT_EQ(requested.capture.shareMode, ma_share_mode_shared);
    EXPECT_EQ(requested.capture.pChannelMap, nullptr);
    EXPECT_EQ(requested.capture.channelMixMode, defaults.capture.channelMixMode);
    EXPECT_EQ(requested.coreaudio.allowNominalSampleRateChange, defaults.coreaudio.allowNominalSampleRateChange);
}

// Without rate conversion every sample arrives unchanged; a mono device's
// sample goes to both channels.
TEST_P(DeviceStream, DeliversTheDevicesSamplesAsStereoFloat)
{
    const NativeFormat& native = GetParam();
    constexpr uint32_t kFrames = 1280; // whole 128-frame callbacks
    const uint32_t pushed = passthroughRate() ? kFrames : uint32_t(std::ceil(kFrames * double(native.sampleRate) / 44100.0)) + 256;

    auto left = [](uint32_t k) { return float(int(k % 200) - 100) / 256.0f; }; // exact in 16 bits
    auto right = [&](uint32_t k) { return native.channels == 1 ? left(k) : -0.5f * left(k); };
    std::vector<float> samples;
    for (uint32_t k = 0; k < pushed; ++k) {
        samples.push_back(passthroughRate() ? left(k) : 0.5f);
        if (native.channels == 2)
            samples.push_back(passthroughRate() ? right(k) : -0.25f);
    }
    ASSERT_TRUE(world.pushSamples("dev", samples));

    const auto ring = ringUntil(kLeadingSilence + kFrames);
    for (uint32_t k = 0; k < kLeadingSilence && k < ring.size(); ++k) {
        ASSERT_EQ(ring[k].left, 0.0f) << "frame " << k;
        ASSERT_EQ(ring[k].right, 0.0f) << "frame " << k;
    }
    if (passthroughRate()) {
        ASSERT_EQ(ring.size(), size_t(kLeadingSilence + kFrames));
        for (uint32_t k = 0; k < kFrames; ++k) {
            ASSERT_EQ(ring[kLeadingSilence + k].left, left(k)) << "frame " << k;
            ASSERT_EQ(ring[kLeadingSilence + k].right, right(k)) << "frame " << k;
        }
    } else {
        // Resampled: a steady level settles after the filter's first frames.
        const float expectedRight = native.channels == 1 ? 0.5f : -0.25f;
        for (size_t k = kLeadingSilence + 64; k < ring.size(); ++k) {
            ASSERT_NEAR(ring[k].left, 0.5f, 1e-3f) << "frame " << k;
            ASSERT_NEAR(ring[k].right, expectedRight, 1e-3f) << "frame " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, DeviceStream,
                         ::testing::Values(NativeFormat{"S16Mono48000", ma_format_s16, 1, 48000},
                                           NativeFormat{"S16Mono44100", ma_format_s16, 1, 44100},
                                           NativeFormat{"S16Stereo44100", ma_format_s16, 2, 44100},
                                           NativeFormat{"F32Stereo44100", ma_format_f32, 2, 44100},
                                           NativeFormat{"F32Mono22050", ma_format_f32, 1, 22050},
                                           NativeFormat{"S16Stereo96000", ma_format_s16, 2, 96000}),
                         [](const ::testing::TestParamInfo<NativeFormat>& info) { return std::string(info.param.label); });

} // namespace
} // namespace lx4test
