// The ring's producer: the device callback stores what fits, the oldest
// frames of a batch first, and never touches a frame the renderer has not
// consumed.
#include "RenderRig.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace DISTRHO {
namespace render_test {
namespace {

// A frame the test puts in every slot beforehand, to see which slots change.
Frame marker(uint32_t slot)
{
    return Frame{-1.0f - static_cast<float>(slot), 1.0f + static_cast<float>(slot)};
}

// The k-th frame of the delivered batch.
Frame batchFrame(uint32_t k)
{
    return Frame{0.25f + static_cast<float>(k), -0.25f - static_cast<float>(k)};
}

struct ReceiveCase {
    const char* name;
    uint32_t readIndex; // where the renderer stands
    uint32_t fill;      // frames already in the ring
    uint32_t count;     // frames in the callback
    bool nullInput;
    uint32_t stored;    // frames the ring takes
};

// Shown in test listings instead of the case's raw bytes.
void PrintTo(const ReceiveCase& c, std::ostream* out) { *out << c.name; }

const ReceiveCase kReceiveCases[] = {
    {"EmptyRingTakesAll", 1000, 0, 128, false, 128},
    {"ExactlyTheFreeSpace", 1000, 32768 - 128, 128, false, 128},
    {"MoreThanTheFreeSpace", 1000, 32760, 20, false, 8},
    {"FullRingTakesNone", 1000, 32768, 5, false, 0},
    {"BatchLargerThanTheRing", 5, 0, 40000, false, 32768},
    {"FreeSpaceAcrossTheCounterWrap", 0xFFFFFFF0u, 32760, 20, false, 8},
    {"SlotsAcrossTheCounterWrap", 0xFFFFFF00u, 200, 300, false, 300},
    {"ZeroFrames", 1000, 10, 0, false, 0},
    {"NullInput", 1000, 10, 64, true, 0},
    {"NullInputIntoAFullRing", 1000, 32768, 64, true, 0},
};

class Receive : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(Receive, StoresTheOldestFramesThatFit)
{
    const ReceiveCase c = GetParam();
    Rig rig;
    Input::Capture& engine = rig.capture();
    for (uint32_t slot = 0; slot < kRingFrames; ++slot)
        engine.ring[slot] = marker(slot);
    const uint32_t writeIndex = c.readIndex + c.fill;
    engine.readIndex.store(c.readIndex);
    engine.writeIndex.store(writeIndex);

    std::vector<float> batch(2 * static_cast<size_t>(c.count) + 2);
    for (uint32_t k = 0; k < c.count; ++k) {
        batch[2 * k] = batchFrame(k).left;
        batch[2 * k + 1] = batchFrame(k).right;
    }
    Input::Capture::receive(rig.fakeDevice(), nullptr, c.nullInput ? nullptr : batch.data(), c.count);

    EXPECT_EQ(engine.writeIndex.load(), writeIndex + c.stored);
    EXPECT_EQ(engine.readIndex.load(), c.readIndex);
    // Slot by slot: the stored frames sit at writeIndex + k, every other slot
    // keeps what it had, including the oldest unread frame.
    std::vector<bool> written(kRingFrames, false);
    for (uint32_t k = 0; k < c.stored; ++k)
        written[(writeIndex + k) & kRingMask] = true;
    for (uint32_t k = 0; k < c.stored; ++k) {
        const Frame& f = engine.ring[(writeIndex + k) & kRingMask];
        ASSERT_EQ(f.left, batchFrame(k).left) << "frame " << k;
        ASSERT_EQ(f.right, batchFrame(k).right) << "frame " << k;
    }
    for (uint32_t slot = 0; slot < kRingFrames; ++slot) {
        if (written[slot])
            continue;
        ASSERT_EQ(engine.ring[slot].left, marker(slot).left) << "slot " << slot;
        ASSERT_EQ(engine.ring[slot].right, marker(slot).right) << "slot " << slot;
    }
    EXPECT_LE(engine.writeIndex.load() - engine.readIndex.load(), kRingFrames);
}

INSTANTIATE_TEST_SUITE_P(Batches, Receive, ::testing::ValuesIn(kReceiveCases),
                         [](const ::testing::TestParamInfo<ReceiveCase>& info) { return std::string(info.param.name); });

// The callback finds its engine through the device's user data and touches
// no other engine.
TEST(ReceiveDevice, WritesOnlyIntoTheEngineOfItsDevice)
{
    Rig first;
    Rig second;
    const float frames[6] = {0.5f, -0.5f, 0.25f, -0.25f, 0.125f, -0.125f};
    ASSERT_EQ(second.deliver(frames, 3), 3u);

    EXPECT_EQ(first.capture().writeIndex.load(), 0u);
    EXPECT_EQ(first.capture().ring[0].left, 0.0f);
    EXPECT_EQ(second.capture().writeIndex.load(), 3u);
    EXPECT_EQ(second.capture().ring[2].left, 0.125f);
    EXPECT_EQ(second.capture().ring[2].right, -0.125f);
}

// A ring kept full by the device while the renderer is away drops the newest
// frames of every callback, and the renderer still finds the oldest ones.
TEST(ReceiveDevice, AFullRingKeepsItsOldestFrames)
{
    Rig rig;
    rig.openAndSynchronise(48000.0);
    uint64_t offered = 0;
    for (int period = 0; period < 300; ++period) {
        const uint32_t stored = rig.feed(128);
        offered += 128;
        ASSERT_EQ(stored, offered <= kRingFrames ? 128u : 0u) << "period " << period;
    }
    EXPECT_EQ(rig.fill(), kRingFrames);
    EXPECT_EQ(rig.written(), kRingFrames);
    for (uint32_t n = 0; n < kRingFrames; n += 97) {
        ASSERT_EQ(rig.capture().ring[n & kRingMask].left, sourceFrame(n).left) << n;
        ASSERT_EQ(rig.capture().ring[n & kRingMask].right, sourceFrame(n).right) << n;
    }
}

} // namespace
} // namespace render_test
} // namespace DISTRHO
