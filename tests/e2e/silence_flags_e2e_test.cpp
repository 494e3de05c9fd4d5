// The output bus's silence flags as a host reads them after each process
// call: bit c set when output channel c holds nothing but zeros, clear once
// the plug-in writes sound into it. Hosts use them to skip work on silent
// tracks, so a flag that says silent over sound would drop audio, and one
// that stays clear over silence wastes the host's time. CLAP has the same
// flags as the output buffer's constant mask: the paced cases run over both
// formats; the shapes of a VST3 output bus are VST3's own.
#include "e2e_support.hpp"

#include "lx4host/clap_plugin_instance.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace lx4e2e {
namespace {

using namespace std::chrono_literals;
using vst3::int32;
using vst3::uint64;

constexpr double kRate = 48000;
constexpr int32 kBlock = 256;
constexpr uint64 kBothSilent = 0x3;
// A value no call of these tests expects, so a flag word the plug-in left
// alone is told apart from one it wrote.
constexpr uint64 kHostSentinel = 0xA5A50000;
// Whatever the host's output buffers held before the call.
constexpr float kStale = 5.0f;
constexpr auto kSoundTimeout = 15000ms;

bool allZero(const std::vector<float>& samples, std::size_t frames)
{
    return std::all_of(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(frames),
                       [](float sample) { return sample == 0.0f; });
}

std::string hex(uint64 value)
{
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

// One started instance in a format, as its host's audio thread calls it:
// a block of stereo, and the flags the plug-in set on its output.
class FlaggingInstance {
public:
    virtual ~FlaggingInstance() = default;
    virtual bool process(float* const inputs[2], float* const outputs[2], int32 frames) = 0;
    virtual uint64 flags() const = 0;
};

class Vst3Flagging final : public FlaggingInstance {
public:
    Vst3Flagging() : instance_(lx4host::Module::load(kBundle)) { instance_.start(kRate, kBlock); }
    bool process(float* const inputs[2], float* const outputs[2], int32 frames) override
    {
        return instance_.processStereo(inputs, outputs, frames) == vst3::kResultOk;
    }
    uint64 flags() const override { return instance_.lastOutputSilenceFlags(); }
    lx4host::PluginInstance& instance() { return instance_; }

private:
    lx4host::PluginInstance instance_;
};

class ClapFlagging final : public FlaggingInstance {
public:
    ClapFlagging() : instance_(lx4host::ClapModule::load(LX4_CLAP_PATH)) { instance_.start(kRate, kBlock); }
    bool process(float* const inputs[2], float* const outputs[2], int32 frames) override
    {
        return instance_.processStereo(inputs, outputs, static_cast<uint32_t>(frames)) == clap::kProcessContinue;
    }
    uint64 flags() const override { return instance_.lastOutputConstantMask(); }

private:
    lx4host::ClapPluginInstance instance_;
};

struct FlaggingFormat {
    const char* name;
    std::unique_ptr<FlaggingInstance> (*open)();
};

void PrintTo(const FlaggingFormat& format, std::ostream* out) { *out << format.name; }

const FlaggingFormat kFlaggingFormats[] = {
    {"Vst3", [] { return std::unique_ptr<FlaggingInstance>(new Vst3Flagging()); }},
    {"Clap", [] { return std::unique_ptr<FlaggingInstance>(new ClapFlagging()); }},
};

class SilenceFlags : public PrivateServerTest {
protected:
    void SetUp() override
    {
        PrivateServerTest::SetUp();
        open();
    }

    // The format's instance, made in SetUp; the VST3 one unless a case
    // opens another.
    virtual void open() { instance_ = kFlaggingFormats[0].open(); }

    // The plug-in goes before its audio server.
    void TearDown() override
    {
        instance_.reset();
        PrivateServerTest::TearDown();
    }

    FlaggingInstance& flagging() { return *instance_; }
    lx4host::PluginInstance& instance() { return static_cast<Vst3Flagging&>(*instance_).instance(); }
    std::unique_ptr<FlaggingInstance> instance_;

    // Stereo blocks, each on its wall-clock deadline, as a host's audio
    // thread calls them, until `enough` says so or the time runs out. For
    // each block: the flags the plug-in returned, and the flags its samples
    // call for.
    struct Block {
        uint64 reported;
        uint64 zeroChannels;
    };
    template <class Enough>
    std::vector<Block> processPaced(std::chrono::milliseconds timeout, Enough enough)
    {
        std::vector<float> inLeft(kBlock, 0.0f), inRight(kBlock, 0.0f), outLeft(kBlock), outRight(kBlock);
        float* const inputs[2] = {inLeft.data(), inRight.data()};
        float* const outputs[2] = {outLeft.data(), outRight.data()};
        std::vector<Block> blocks;
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        const auto blockTime = std::chrono::duration<double>(kBlock / kRate);
        while (Clock::now() - start < timeout && !enough(blocks)) {
            std::this_thread::sleep_until(
                start + std::chrono::duration_cast<Clock::duration>(blockTime * static_cast<double>(blocks.size())));
            std::fill(outLeft.begin(), outLeft.end(), kStale);
            std::fill(outRight.begin(), outRight.end(), kStale);
            EXPECT_TRUE(flagging().process(inputs, outputs, kBlock));
            const uint64 zero = (allZero(outLeft, kBlock) ? 1u : 0u) | (allZero(outRight, kBlock) ? 2u : 0u);
            blocks.push_back({flagging().flags(), zero});
        }
        return blocks;
    }

    static void expectFlagsMatchTheSamples(const std::vector<Block>& blocks)
    {
        for (std::size_t b = 0; b < blocks.size(); ++b)
            ASSERT_EQ(blocks[b].reported, blocks[b].zeroChannels)
                << "block " << b << " of " << blocks.size() << ": flags " << hex(blocks[b].reported)
                << ", channels holding only zeros " << hex(blocks[b].zeroChannels);
    }

};

// The paced cases, once per format.
class SilenceFlagsEachFormat : public SilenceFlags, public ::testing::WithParamInterface<FlaggingFormat> {
protected:
    void open() override { instance_ = GetParam().open(); }
};

// With no LX-4 on the server the outputs stay silent, and every block says so.
TEST_P(SilenceFlagsEachFormat, WithoutADeviceEveryBlockIsFlaggedSilentOnBothChannels)
{
    // Longer than the device manager's first look at the devices (750 ms).
    const std::size_t blockCount = static_cast<std::size_t>(1.5 * kRate / kBlock);
    const auto blocks = processPaced(5000ms, [&](const std::vector<Block>& done) { return done.size() >= blockCount; });
    ASSERT_EQ(blocks.size(), blockCount) << "the paced blocks did not finish in time";
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        ASSERT_EQ(blocks[b].zeroChannels, kBothSilent) << "sound without a device in block " << b;
        ASSERT_EQ(blocks[b].reported, kBothSilent) << "block " << b << ": flags " << hex(blocks[b].reported);
    }
}

// How the host hands over the output bus decides which bits the plug-in may
// vouch for: a channel it wrote zeros into, or one without a buffer, is
// silent; a host channel beyond its two outputs is the host's business; a
// block of no frames or a switched-off bus is not its to flag.
TEST_F(SilenceFlags, EachShapeOfOutputBusGetsTheFlagsOfWhatThePluginWrote)
{
    struct Case {
        const char* name;
        int32 numChannels;
        bool nullRight;
        bool nullChannelArray;
        bool busEnabled;
        int32 frames;
        uint64 flagsOnEntry;
        uint64 expected;
    } cases[] = {
        {"stereo", 2, false, false, true, kBlock, 0, kBothSilent},
        {"stereo, the host's flags all set on entry", 2, false, false, true, kBlock, ~uint64(0), kBothSilent},
        {"one frame", 2, false, false, true, 1, 0, kBothSilent},
        {"no buffer for the right channel", 2, true, false, true, kBlock, 0, kBothSilent},
        {"no channel array", 2, false, true, true, kBlock, 0, kBothSilent},
        {"a mono output bus", 1, false, false, true, kBlock, kHostSentinel, 0x1},
        {"a third host channel", 3, false, false, true, kBlock, kHostSentinel, kBothSilent},
        {"no frames", 2, false, false, true, 0, kHostSentinel, kHostSentinel},
        {"the output bus switched off", 2, false, false, false, kBlock, kHostSentinel, kHostSentinel},
    };
    std::vector<float> in(kBlock, 0.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<float>> out(3, std::vector<float>(kBlock, kStale));
        float* const inputs[2] = {in.data(), in.data()};
        float* channels[3] = {out[0].data(), c.nullRight ? nullptr : out[1].data(), out[2].data()};
        lx4host::StereoProcessData block(inputs, channels, c.frames);
        block.outputBus().numChannels = c.numChannels;
        block.outputBus().channelBuffers32 = c.nullChannelArray ? nullptr : channels;
        block.outputBus().silenceFlags = c.flagsOnEntry;
        ASSERT_EQ(instance().component()->activateBus(vst3::kAudio, vst3::kOutput, 0, c.busEnabled), vst3::kResultOk);

        EXPECT_EQ(instance().processor()->process(block.data()), vst3::kResultOk);
        EXPECT_EQ(block.outputBus().silenceFlags, c.expected) << hex(block.outputBus().silenceFlags);

        // The flags describe what the host's buffers hold.
        const bool written = c.busEnabled && c.frames > 0 && !c.nullChannelArray;
        for (int32 channel = 0; channel < 3; ++channel) {
            const bool zeroed = written && channel < std::min(c.numChannels, int32(2)) && channels[channel] != nullptr;
            EXPECT_EQ(out[channel][0], zeroed ? 0.0f : kStale) << "channel " << channel;
        }
    }
}

// A virtual LX-4 on the server: silent blocks flagged while the plug-in
// finds the device and fills its buffer, then sound with both flags clear.
TEST_P(SilenceFlagsEachFormat, FlagsClearWhileAVirtualLx4PlaysAndEveryBlockMatchesItsSamples)
{
    VirtualLx4 device(server(), uniqueDeviceName(), "Tarnik Tendra LX-4 (e2e)", 48000, 997);
    // Half a second of sound after the first: the sine never leaves a
    // 256-frame block all zeros.
    const std::size_t soundBlocks = static_cast<std::size_t>(0.5 * kRate / kBlock);
    const auto blocks = processPaced(kSoundTimeout, [&](const std::vector<Block>& done) {
        return std::count_if(done.begin(), done.end(), [](const Block& b) { return b.zeroChannels == 0; }) >=
               static_cast<std::ptrdiff_t>(soundBlocks);
    });

    const auto firstSound =
        std::find_if(blocks.begin(), blocks.end(), [](const Block& b) { return b.zeroChannels != kBothSilent; });
    ASSERT_NE(firstSound, blocks.end()) << "no sound from the LX-4 within the timeout (" << blocks.size()
                                        << " blocks)";
    EXPECT_NE(firstSound, blocks.begin()) << "the plug-in sounded in its very first block";
    expectFlagsMatchTheSamples(blocks);
    const auto clear = std::count_if(firstSound, blocks.end(), [](const Block& b) { return b.reported == 0; });
    EXPECT_GE(clear, static_cast<std::ptrdiff_t>(soundBlocks))
        << "blocks with sound on both channels and both flags clear, of " << (blocks.end() - firstSound)
        << " blocks since the first sound";
}

INSTANTIATE_TEST_SUITE_P(Formats, SilenceFlagsEachFormat, ::testing::ValuesIn(kFlaggingFormats),
                         [](const ::testing::TestParamInfo<FlaggingFormat>& info) { return std::string(info.param.name); });

} // namespace
} // namespace lx4e2e
