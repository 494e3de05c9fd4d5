// The capture ring and its producer, the device callback: a write stores
// what fits, the oldest frames of a batch first, and never touches a frame
// the reader has not given back; the reader's counter gives room back, and
// both counters wrap past 2^32 without a seam.
#include "RenderRig.hpp"

#include <gtest/gtest.h>

#include <memory>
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

std::vector<float> interleave(uint32_t count, Frame (*frame)(uint32_t))
{
    std::vector<float> samples(2 * static_cast<size_t>(count) + 2);
    for (uint32_t k = 0; k < count; ++k) {
        samples[2 * k] = frame(k).left;
        samples[2 * k + 1] = frame(k).right;
    }
    return samples;
}

// Puts marker(slot) in every slot of an unused ring through its own writes,
// then gives back frames as the reader does, up to where the case wants the
// reader to stand.
void markAndPlace(CaptureRing& ring, uint32_t read, uint32_t written)
{
    ASSERT_LE(written - read, kRingFrames);
    const uint32_t first = written - kRingFrames;
    CaptureTestAccess::startCountersAt(ring, first);
    std::vector<float> markers(2 * static_cast<size_t>(kRingFrames));
    for (uint32_t k = 0; k < kRingFrames; ++k) {
        const Frame m = marker(CaptureRing::slot(first + k));
        markers[2 * k] = m.left;
        markers[2 * k + 1] = m.right;
    }
    ASSERT_EQ(ring.write(markers.data(), kRingFrames), kRingFrames);
    ring.release(read);
    ASSERT_EQ(ring.read(), read);
    ASSERT_EQ(ring.written(), written);
}

struct WriteCase {
    const char* name;
    uint32_t readIndex; // where the reader stands
    uint32_t fill;      // frames already in the ring
    uint32_t count;     // frames in the batch
    bool nullInput;     // the device library handed no buffer
    uint32_t stored;    // frames the ring takes
};

// Shown in test listings instead of the case's raw bytes.
void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

const WriteCase kWriteCases[] = {
    {"EmptyRingTakesAll", 1000, 0, 128, false, 128},
    {"ExactlyTheFreeSpace", 1000, 32768 - 128, 128, false, 128},
    {"MoreThanTheFreeSpace", 1000, 32760, 20, false, 8},
    {"FullRingTakesNone", 1000, 32768, 5, false, 0},
    {"BatchLargerThanTheRing", 5, 0, 40000, false, 32768},
    {"FreeSpaceAcrossTheCounterWrap", 0xFFFFFFF0u, 32760, 20, false, 8},
    {"SlotsAcrossTheCounterWrap", 0xFFFFFF00u, 200, 300, false, 300},
    {"ZeroFrames", 1000, 10, 0, false, 0},
};

// Only the device callback meets these.
const WriteCase kNullInputCases[] = {
    {"NullInput", 1000, 10, 64, true, 0},
    {"NullInputIntoAFullRing", 1000, 32768, 64, true, 0},
};

// The stored frames sit at writeIndex + k, every other slot keeps its
// marker, including the oldest unread frame, and the reader's counter is
// left alone.
void expectStored(const CaptureRing& ring, const WriteCase& c)
{
    const uint32_t writeIndex = c.readIndex + c.fill;
    EXPECT_EQ(ring.written(), writeIndex + c.stored);
    EXPECT_EQ(ring.read(), c.readIndex);
    std::vector<bool> written(kRingFrames, false);
    for (uint32_t k = 0; k < c.stored; ++k)
        written[(writeIndex + k) & kRingMask] = true;
    for (uint32_t k = 0; k < c.stored; ++k) {
        const Frame& f = ring.frames()[(writeIndex + k) & kRingMask];
        ASSERT_EQ(f.left, batchFrame(k).left) << "frame " << k;
        ASSERT_EQ(f.right, batchFrame(k).right) << "frame " << k;
    }
    for (uint32_t slot = 0; slot < kRingFrames; ++slot) {
        if (written[slot])
            continue;
        ASSERT_EQ(ring.frames()[slot].left, marker(slot).left) << "slot " << slot;
        ASSERT_EQ(ring.frames()[slot].right, marker(slot).right) << "slot " << slot;
    }
    EXPECT_LE(ring.written() - ring.read(), kRingFrames);
}

class RingWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(RingWrite, StoresTheOldestFramesThatFit)
{
    const WriteCase c = GetParam();
    auto ring = std::make_unique<CaptureRing>();
    markAndPlace(*ring, c.readIndex, c.readIndex + c.fill);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(ring->space(), kRingFrames - c.fill);

    const std::vector<float> batch = interleave(c.count, batchFrame);
    EXPECT_EQ(ring->write(batch.data(), c.count), c.stored);
    expectStored(*ring, c);
    EXPECT_EQ(ring->space(), kRingFrames - c.fill - c.stored);
}

class Receive : public ::testing::TestWithParam<WriteCase> {};

// The device callback stores into its engine's ring what the ring takes.
TEST_P(Receive, StoresTheOldestFramesThatFit)
{
    const WriteCase c = GetParam();
    Rig rig;
    CaptureRing& ring = CaptureTestAccess::ring(rig.capture());
    markAndPlace(ring, c.readIndex, c.readIndex + c.fill);
    ASSERT_FALSE(HasFatalFailure());

    const std::vector<float> batch = interleave(c.count, batchFrame);
    Input::Capture::receive(rig.fakeDevice(), nullptr, c.nullInput ? nullptr : batch.data(), c.count);
    expectStored(ring, c);
}

INSTANTIATE_TEST_SUITE_P(Batches, RingWrite, ::testing::ValuesIn(kWriteCases),
                         [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Batches, Receive, ::testing::ValuesIn(kWriteCases),
                         [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Missing, Receive, ::testing::ValuesIn(kNullInputCases),
                         [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// The reader gives room back with its counter, and a discard drops what the
// ring holds up to the reader's view of the writer's counter, even an old one.
TEST(RingRead, ReleaseAndDiscardGiveRoomBack)
{
    auto ring = std::make_unique<CaptureRing>();
    CaptureTestAccess::startCountersAt(*ring, 0xFFFFFF00u);
    const std::vector<float> batch = interleave(1000, batchFrame);
    ASSERT_EQ(ring->write(batch.data(), 1000), 1000u);
    EXPECT_EQ(ring->written() - ring->read(), 1000u);
    EXPECT_EQ(ring->space(), kRingFrames - 1000);

    ring->release(ring->read() + 300);
    EXPECT_EQ(ring->read(), 0xFFFFFF00u + 300);
    EXPECT_EQ(ring->space(), kRingFrames - 700);

    const uint32_t seen = ring->written();
    ASSERT_EQ(ring->write(batch.data(), 50), 50u); // after the reader's look
    ring->discard(seen);
    EXPECT_EQ(ring->read(), seen);
    EXPECT_EQ(ring->written() - ring->read(), 50u);
    EXPECT_EQ(ring->frames()[CaptureRing::slot(seen)].left, batchFrame(0).left);
    EXPECT_EQ(ring->space(), kRingFrames - 50);
}

// Frames written and read in uneven pieces across the counters' wrap past
// 2^32 come out whole, in order, at the slots the masks give.
TEST(RingRead, CountersWrapPast2To32WithoutASeam)
{
    auto ring = std::make_unique<CaptureRing>();
    const uint32_t start = 0xFFFFFFFFu - 70000;
    CaptureTestAccess::startCountersAt(*ring, start);
    uint32_t next = 0;     // the next frame to write, counted from the start
    uint32_t expected = 0; // the next frame the reader must find
    std::vector<float> batch;
    const uint32_t pieces[] = {1, 4095, 128, 32768, 333, 7, 20000, 12345, 64};
    for (int round = 0; round < 40; ++round) {
        const uint32_t count = pieces[round % 9];
        batch.resize(2 * static_cast<size_t>(count));
        for (uint32_t k = 0; k < count; ++k) {
            batch[2 * k] = static_cast<float>(next + k + 1);
            batch[2 * k + 1] = -static_cast<float>(next + k + 1);
        }
        const uint32_t space = ring->space();
        const uint32_t stored = ring->write(batch.data(), count);
        ASSERT_EQ(stored, std::min(count, space)) << "round " << round;
        next += stored;
        // The reader takes about half of what is there.
        const uint32_t r = ring->read();
        const uint32_t w = ring->written();
        const uint32_t take = (w - r + 1) / 2;
        for (uint32_t k = 0; k < take; ++k) {
            const Frame& f = ring->frames()[CaptureRing::slot(r + k)];
            ASSERT_EQ(f.left, static_cast<float>(expected + 1)) << "round " << round;
            ASSERT_EQ(f.right, -static_cast<float>(expected + 1)) << "round " << round;
            ++expected;
        }
        ring->release(r + take);
        ASSERT_LE(ring->written() - ring->read(), kRingFrames);
    }
    EXPECT_LT(ring->written(), start) << "the counters did not wrap";
    EXPECT_GT(next, 70000u);
    EXPECT_EQ(ring->written() - start, next);
}

// The callback finds its engine through the device's user data and touches
// no other engine.
TEST(ReceiveDevice, WritesOnlyIntoTheEngineOfItsDevice)
{
    Rig first;
    Rig second;
    const float frames[6] = {0.5f, -0.5f, 0.25f, -0.25f, 0.125f, -0.125f};
    ASSERT_EQ(second.deliver(frames, 3), 3u);

    EXPECT_EQ(first.ring().written(), 0u);
    EXPECT_EQ(first.ring().frames()[0].left, 0.0f);
    EXPECT_EQ(second.ring().written(), 3u);
    EXPECT_EQ(second.ring().frames()[2].left, 0.125f);
    EXPECT_EQ(second.ring().frames()[2].right, -0.125f);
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
        ASSERT_EQ(rig.ring().frames()[n & kRingMask].left, sourceFrame(n).left) << n;
        ASSERT_EQ(rig.ring().frames()[n & kRingMask].right, sourceFrame(n).right) << n;
    }
}

} // namespace
} // namespace render_test
} // namespace DISTRHO
