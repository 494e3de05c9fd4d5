// What report-latency does to an instance as the framework makes and drives
// it: without it the latency the wrapper reads stays 0 whatever happens;
// with it, the delay the fill policy holds for the rate and largest block,
// made when processing is set up and when the plug-in is activated, and
// never changed while it processes, however its stream delivers.
#include "SettingsFixture.hpp"

#include "CaptureTestAccess.hpp"
#include "InputTestAccess.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace DISTRHO {
namespace {

using lx4settings::ScopedVariable;
using lx4settings::SettingsPlace;

// What a fill held at `target` frames of the 44100 Hz stream delays, at
// `rate`, with the linear kernel: half a frame of phase less on average.
uint32_t delayAt(uint32_t target, double rate)
{
    return static_cast<uint32_t>(std::llround((target - 0.5) * rate / 44100.0));
}

// A self-test instance (it reads the settings, but opens no device) and a
// stand-in device feeding its engine.
class ReportingInstance {
public:
    ReportingInstance() : exporter_(makeInstance(false, true)), device_(std::make_unique<ma_device>())
    {
        device_->pUserData = &InputTestAccess::capture(inputOf(*exporter_));
        CaptureTestAccess::openStream(InputTestAccess::capture(inputOf(*exporter_)));
    }

    PluginExporter& exporter() { return *exporter_; }

    // As the VST3 component's setupProcessing does.
    void setUp(double rate, uint32_t maxBlock)
    {
        exporter_->setSampleRate(rate);
        exporter_->setBufferSize(maxBlock);
    }

    // Blocks of `block` frames while the stream delivers `burst` frames at
    // once every `blocksPerBurst` blocks; the latency the wrapper reads at
    // each block.
    std::vector<uint32_t> process(uint32_t block, uint32_t burst, int blocksPerBurst, int blocks)
    {
        std::vector<float> frames(2 * static_cast<size_t>(burst), 0.25f);
        std::vector<float> in(block), left(block), right(block);
        const float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {left.data(), right.data()};
        std::vector<uint32_t> seen;
        for (int i = 0; i < blocks; ++i) {
            if (i % blocksPerBurst == 0)
                Input::Capture::receive(device_.get(), nullptr, frames.data(), burst);
            exporter_->run(inputs, outputs, block);
            seen.push_back(exporter_->getLatency());
        }
        return seen;
    }

private:
    std::unique_ptr<PluginExporter> exporter_;
    std::unique_ptr<ma_device> device_;
};

TEST(ReportLatency, WithoutItTheHostIsToldNothing)
{
    SettingsPlace place;
    ReportingInstance instance;
    EXPECT_EQ(instance.exporter().getLatency(), 0u);
    instance.setUp(48000.0, 256);
    instance.exporter().activate();
    for (const uint32_t latency : instance.process(256, 944, 4, 400))
        ASSERT_EQ(latency, 0u);
    instance.exporter().deactivate();
    instance.setUp(96000.0, 2048);
    instance.exporter().activate();
    EXPECT_EQ(instance.exporter().getLatency(), 0u);
}

TEST(ReportLatency, TellsTheHeldDelayFromTheStartAndAtEachSetUp)
{
    SettingsPlace place;
    ScopedVariable report("LX4_REPORT_LATENCY", "yes");
    ReportingInstance instance;
    // Made as the instance is, for its first rate and block size: 44100 Hz
    // and 512 frames, a target of 512 + 192.
    EXPECT_EQ(instance.exporter().getLatency(), delayAt(704, 44100.0));
    instance.setUp(48000.0, 256);
    EXPECT_EQ(instance.exporter().getLatency(), delayAt(512, 48000.0));
    instance.setUp(48000.0, 2048);
    EXPECT_EQ(instance.exporter().getLatency(), delayAt(1882 + 192, 48000.0));
    instance.setUp(96000.0, 2048);
    EXPECT_EQ(instance.exporter().getLatency(), delayAt(941 + 192, 96000.0));
}

// Bursts of 944 frames need a target of 944 + 64 against the 512 held: the
// figure stays while the plug-in processes, and the next activation tells
// the larger one.
TEST(ReportLatency, NeverChangesWhileProcessing)
{
    SettingsPlace place;
    ScopedVariable report("LX4_REPORT_LATENCY", "yes");
    ReportingInstance instance;
    instance.setUp(48000.0, 256);
    instance.exporter().activate();
    const uint32_t told = instance.exporter().getLatency();
    EXPECT_EQ(told, delayAt(512, 48000.0));
    for (const uint32_t latency : instance.process(256, 944, 4, 400))
        ASSERT_EQ(latency, told);
    instance.exporter().deactivate();
    EXPECT_EQ(instance.exporter().getLatency(), told);
    instance.exporter().activate();
    EXPECT_EQ(instance.exporter().getLatency(), delayAt(944 + 64, 48000.0));
}

TEST(ReportLatency, TellsTheLowPolicysDelay)
{
    SettingsPlace place;
    ScopedVariable report("LX4_REPORT_LATENCY", "yes");
    ScopedVariable latency("LX4_LATENCY", "low");
    ReportingInstance instance;
    instance.setUp(48000.0, 256);
    // What the block reads, 256 frames allowed for before any stream was
    // measured, the span and 16, and a fortieth.
    EXPECT_EQ(instance.exporter().getLatency(), delayAt(510 + 12, 48000.0));
}

} // namespace
} // namespace DISTRHO
