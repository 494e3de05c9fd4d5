// The stream the device manager opens, as the device sees it: what it is
// asked for, what the capture callback then receives, and that whatever the
// device's own format, its frames reach the engine's ring as interleaved
// stereo float at 44100 Hz.
#include "EngineRig.hpp"

#include <cmath>
#include <ostream>
#include <vector>

namespace lx4test {
namespace {

// One device format to run the suite against. The label serves both as the printed parameter and
// as the test name suffix, so it must be unique and hold only letters, digits and underscores.
struct NativeFormat {
    const char* label;
    ma_format format;
    ma_uint32 channels;
    ma_uint32 sampleRate;
};

std::ostream& operator<<(std::ostream& out, const NativeFormat& f) { return out << f.label; }

// The stream's fixed format: interleaved stereo 32-bit float at 44100 Hz.
void expectTheStreamsFormat(ma_format format, ma_uint32 channels, ma_uint32 sampleRate)
{
    EXPECT_EQ(format, ma_format_f32);
    EXPECT_EQ(channels, 2u);
    EXPECT_EQ(sampleRate, 44100u);
}

class DeviceStream : public ::testing::TestWithParam<NativeFormat> {
protected:
    // The device is plugged in before the rig is built. The closing assertion is fatal, so a test
    // body never runs against a device that did not open; TearDown still runs then, with the rig
    // already set.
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

    // True when the device already runs at the ring's rate, so samples can be compared one by one
    // instead of by level.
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

    // Declared before the rig, so it is destroyed after it.
    SimulatedDevices world;
    std::unique_ptr<Rig> rig;
};

// What the device is asked for: the stream's fixed format, in 128-frame
// periods, 64 of them (a record buffer of 8192 frames, several cycles of a
// sound server that runs long ones), shared with other programs, and kept on
// this device when the system's default device changes.
TEST_P(DeviceStream, DeviceIsAskedForStereoFloatAt44100In64PeriodsOf128Frames)
{
    const StreamAsked asked = world.counters("dev").asked;
    expectTheStreamsFormat(asked.format, asked.channels, asked.sampleRate);
    EXPECT_TRUE(asked.defaultChannelMap);
    EXPECT_EQ(asked.periodSizeInFrames, 128u);
    EXPECT_EQ(asked.periodSizeInMilliseconds, 0u);
    EXPECT_EQ(asked.periodCount, 64u);
    EXPECT_EQ(asked.shareMode, ma_share_mode_shared);
    EXPECT_TRUE(asked.noAutoStreamRouting);
    EXPECT_EQ(world.counters("dev").initAttempts, 1);
}

// Whatever the device delivers, the capture callback receives interleaved
// stereo float at 44100 Hz, one 128-frame period per call, converted with
// linear resampling behind a fourth-order low-pass filter and the default
// channel mixing.
TEST_P(DeviceStream, CallbackReceivesStereoFloatAt44100InCallsOfOnePeriod)
{
    const StreamDelivered delivered = world.counters("dev").delivered;
    expectTheStreamsFormat(delivered.format, delivered.channels, delivered.sampleRate);
    EXPECT_TRUE(delivered.fixedSizeCalls);
    EXPECT_EQ(delivered.callbackFrames, 128u);
    EXPECT_EQ(delivered.resampler, ma_resample_algorithm_linear);
    EXPECT_EQ(delivered.lowPassOrder, 4u);
    EXPECT_EQ(delivered.channelMix, ma_channel_mix_mode_default);
}

// Without rate conversion every sample arrives unchanged; a mono device's
// sample goes to both channels.
TEST_P(DeviceStream, DeliversTheDevicesSamplesAsStereoFloat)
{
    const NativeFormat& native = GetParam();
    constexpr uint32_t kFrames = 1280; // whole 128-frame callbacks
    // When resampling, enough input for kFrames of output plus 256 spare frames: at 48000 Hz, 1280
    // * 48000 / 44100 rounds up to 1394, giving 1650.
    const uint32_t pushed = passthroughRate() ? kFrames : uint32_t(std::ceil(kFrames * double(native.sampleRate) / 44100.0)) + 256;

    // Runs from -100/256 to 99/256; the first value is -12800/32768. The cast to int comes before
    // the subtraction, which would wrap in unsigned arithmetic.
    auto left = [](uint32_t k) { return float(int(k % 200) - 100) / 256.0f; }; // exact in 16 bits
    // Differs from the left in sign and size, so swapped or duplicated channels fail.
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
        // Exact equality also catches dropped or surplus frames; the resampled case has only a
        // lower bound.
        ASSERT_EQ(ring.size(), size_t(kLeadingSilence + kFrames));
        for (uint32_t k = 0; k < kFrames; ++k) {
            ASSERT_EQ(ring[kLeadingSilence + k].left, left(k)) << "frame " << k;
            ASSERT_EQ(ring[kLeadingSilence + k].right, right(k)) << "frame " << k;
        }
    } else {
        // Resampled: a steady level settles after the filter's first frames.
        const float expectedRight = native.channels == 1 ? 0.5f : -0.25f;
        // Starts 64 frames late to leave out the filter's rise from silence.
        for (size_t k = kLeadingSilence + 64; k < ring.size(); ++k) {
            ASSERT_NEAR(ring[k].left, 0.5f, 1e-3f) << "frame " << k;
            ASSERT_NEAR(ring[k].right, expectedRight, 1e-3f) << "frame " << k;
        }
    }
}

// Three formats at 44100 Hz take the exact comparison; the others cover conversion down from 48000
// and 96000 Hz and up from 22050 Hz.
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
