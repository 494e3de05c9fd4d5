// Properties of playing, over many seeded scenarios in simulated time.
#include "StreamSimulation.hpp"

#include <gtest/gtest.h>

namespace DISTRHO {
namespace render_test {
namespace {

TEST(Scratch, Runs)
{
    Simulation sim(HostSetting{48000.0, 256}, DeliverySetting{}, 1);
    sim.selectAnother(1.0);
    sim.deactivate(2.0, 0.2);
    sim.streamGoesQuiet(3.0);
    sim.stall(Window{4.0, 4.03});
    sim.outage(Window{5.0, 5.3});
    sim.pause(Window{6.0, 6.9});
    sim.lateCall(7.2, 0.03);
    sim.raceAt(7.5);
    sim.selectAnother(7.6);
    sim.lastCallbackAtClose(true);
    sim.run(9.0);
    EXPECT_EQ(sim.failureCount(), 0u) << sim.summary();
    std::printf("streams %d skips %d starts %d rises %d calls %zu\n", sim.streamsOpened(), sim.skips(), sim.starts(), sim.allowanceRises(), sim.calls().size());
    for (const auto& c : sim.calls())
        if (c.ranDry || c.restarted) std::printf("dry %d restart %d at %.3f fill %u\n", c.ranDry, c.restarted, c.time, c.fill);
}

} // namespace
} // namespace render_test
} // namespace DISTRHO
