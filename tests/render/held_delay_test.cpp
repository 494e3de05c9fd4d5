// The delay told to the host (report-latency = yes): the engine holds its
// fill at the target of the largest block the host set up, the figure it
// reports is that target's delay at the host's rate, the renderer keeps that
// target while the host's blocks and the stream's deliveries vary, and what
// a stream needed beyond it shows only in the next figure.
#include "DeliverySimulation.hpp"
#include "RenderRig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace DISTRHO {
namespace render_test {
namespace {

// The kernels' delays beyond the read position, restated.
constexpr uint32_t kSincDelay = 41;

// The delay of a fill held at `target` frames: the kernel's delay off,
// half a frame of phase off on average, at the host's rate.
uint32_t delayOf(uint32_t target, uint32_t kernelDelay, double hostRate)
{
    return static_cast<uint32_t>(std::llround((target - kernelDelay - 0.5) * hostRate / kSourceRate));
}

struct HeldCase {
    const char* name;
    Kernel kernel;
    LatencyMode latency;
    double rate;
    uint32_t maxBlock;
    uint32_t target;
    uint32_t kernelDelay;
};

void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.name; }

class HeldDelay : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldDelay, IsTheHeldTargetsDelayAtTheHostsRate)
{
    const HeldCase& c = GetParam();
    Input::Capture engine(c.kernel, c.rate, c.latency);
    EXPECT_EQ(CaptureTestAccess::heldTarget(engine), 0u) << "nothing is held before it is asked for";
    EXPECT_EQ(engine.holdDelay(c.rate, c.maxBlock), delayOf(c.target, c.kernelDelay, c.rate));
    EXPECT_EQ(CaptureTestAccess::heldTarget(engine), c.target);
}

// The targets worked by hand. Standard: max(512, ceil(44100 / rate x block)
// + 192), the sinc kernel's 82 frames more. Low, before any stream was
// measured: what the block reads, 256 frames of delivery, the span and 16,
// and a fortieth of that.
const HeldCase kHeld[] = {
    {"StandardSmallBlock", Kernel::Linear, LatencyMode::standard, 48000.0, 256, 512, 0},
    {"StandardLargeBlock", Kernel::Linear, LatencyMode::standard, 48000.0, 2048, 2074, 0},
    {"StandardSinc", Kernel::Sinc, LatencyMode::standard, 48000.0, 256, 594, kSincDelay},
    {"Standard96k", Kernel::Linear, LatencyMode::standard, 96000.0, 1024, 663, 0},
    {"LowUnmeasured", Kernel::Linear, LatencyMode::low, 48000.0, 256, 510 + 12, 0},
    {"LowUnmeasuredSinc", Kernel::Sinc, LatencyMode::low, 48000.0, 64, 415 + 10, kSincDelay},
    {"LowUnmeasured44k", Kernel::Linear, LatencyMode::low, 44100.0, 1024, 1298 + 32, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, HeldDelay, ::testing::ValuesIn(kHeld),
                         [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

// The fill's middle stays at the held target whatever blocks the host plays
// (up to the largest it set up), so the delay the host was told holds.
TEST(HeldDelay, TheFillStaysAtTheHeldTargetAtSmallerBlocks)
{
    const Delivery periods{64, 1, 0.0, 0.0};
    for (const uint32_t block : {64u, 128u, 512u}) {
        DeliverySimulation simulation(Kernel::Linear, Host{48000.0, block}, LatencyMode::low);
        const uint32_t reported = simulation.engine().holdDelay(48000.0, 512);
        const uint32_t held = CaptureTestAccess::heldTarget(simulation.engine());
        const StreamRun run = simulation.run(periods, 20.0, 10.0);
        EXPECT_EQ(run.underruns, 0u) << block << ": " << run;
        EXPECT_NEAR(run.meanFill, held, 8.0) << block << ": " << run;
        EXPECT_NEAR(run.meanFill * 48000.0 / kSourceRate, reported, 10.0) << block;
    }
}

// A stream that needs more than the held target keeps the target for the
// rest of the hold; the next hold holds what it needed.
TEST(HeldDelay, WhatAStreamNeedsComesWithTheNextHoldOnly)
{
    DeliverySimulation simulation(Kernel::Linear, Host{48000.0, 256}, LatencyMode::low);
    Input::Capture& engine = simulation.engine();
    const uint32_t first = engine.holdDelay(48000.0, 256);
    const uint32_t heldFirst = CaptureTestAccess::heldTarget(engine);
    // Cycles of four 236-frame deliveries at once: a swing of 944 frames,
    // more than the 256 frames the first hold allowed for.
    simulation.run(Delivery{236, 4, 0.0, 0.0}, 5.0, 0.0);
    EXPECT_EQ(CaptureTestAccess::heldTarget(engine), heldFirst) << "the target moved within the hold";

    const uint32_t second = engine.holdDelay(48000.0, 256);
    EXPECT_GT(second, first);
    // What the block reads, the delivery the stream showed, the span and
    // 16, and a fortieth. The blocks find the fill's 944-frame sawtooth
    // once a block has read from it at least, so the delivery seen lies
    // between 944 less a block's 236 and 944.
    const auto targetFor = [](uint32_t delivery) {
        const uint32_t needed = 236 + delivery + 2 + 16;
        return needed + needed / 40;
    };
    EXPECT_GE(CaptureTestAccess::heldTarget(engine), targetFor(944 - 236));
    EXPECT_LE(CaptureTestAccess::heldTarget(engine), targetFor(944));

    // Held at it, the same stream plays without a gap.
    const StreamRun run = simulation.run(Delivery{236, 4, 0.0, 0.0}, 20.0, 5.0);
    EXPECT_EQ(run.underruns, 0u) << run;
}

// Without a hold the target follows the blocks as before: the held figure
// is the low policy's only when asked for.
TEST(HeldDelay, WithoutAHoldTheTargetFollowsTheBlock)
{
    const Delivery periods{64, 1, 0.0, 0.0};
    DeliverySimulation small(Kernel::Linear, Host{48000.0, 64}, LatencyMode::low);
    DeliverySimulation large(Kernel::Linear, Host{48000.0, 512}, LatencyMode::low);
    const StreamRun smallRun = small.run(periods, 10.0, 5.0);
    const StreamRun largeRun = large.run(periods, 10.0, 5.0);
    EXPECT_EQ(CaptureTestAccess::heldTarget(small.engine()), 0u);
    EXPECT_LT(smallRun.meanFill + 300.0, largeRun.meanFill);
}

} // namespace
} // namespace render_test
} // namespace DISTRHO
