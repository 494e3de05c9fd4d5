// Frames that the stream before delivers after the renderer fell silent for
// a selection change, and before the manager's cycle closes that stream.
#include "EngineRig.hpp"

namespace lx4test {
namespace {

TEST(StaleTail, FramesTheOldStreamDeliversAfterASelectionChangeNeverPlay)
{
    SimulatedDevices world;
    world.plug(sessionTagged("a"));
    world.plug(sessionTagged("b"));
    Rig rig(world, Pacing::Stepped);
    Listener listener(world, rig.engine());
    rig.select("a");
    rig.activate();
    rig.start();
    rig.cycle();
    const uint32_t old = world.openSession("a");
    ASSERT_TRUE(listener.play(12).onlyFrom(old));

    rig.select("b");
    ASSERT_TRUE(listener.block().silent()); // the renderer falls silent at once
    // a is still open until the manager's next cycle, and a live device
    // keeps delivering meanwhile.
    ASSERT_TRUE(listener.deliver(256));
    rig.cycle(); // closes a, opens b in the same cycle
    ASSERT_EQ(world.openDevice(), "b");
    const Heard heard = listener.play(16);
    EXPECT_FALSE(heard.heard(old)) << heard;
    EXPECT_TRUE(heard.onlyFrom(world.openSession("b"))) << heard;
}

} // namespace
} // namespace lx4test
