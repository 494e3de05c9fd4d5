// The ring between two threads: the writer on one, the reader on another,
// first the ring alone, then the device callback and the renderer as in the
// plug-in. The checks hold whatever the interleaving; the tests are there for
// ThreadSanitizer (a counter published too early, or loaded without
// ordering, shows as a race on the slots) and for torn or reordered frames.
#include "RenderRig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace DISTRHO {
namespace render_test {
namespace {

// The ring alone, its counters starting just short of 2^32 so that they
// wrap while both threads run. The writer offers uneven batches and stores
// what fits, until it has stored well past the wrap however slowly the
// reader goes; the reader takes uneven pieces, now and then discards
// everything it sees, and finds every frame it reads whole and in order.
TEST(RingAlone, TheReaderSeesWholeFramesInOrderAcrossTheWrap)
{
    auto ring = std::make_unique<CaptureRing>();
    const uint32_t start = 0xFFFFFFFFu - 50000;
    CaptureTestAccess::startCountersAt(*ring, start);
    // Stored, not offered: a reader slowed down by a busy machine leaves the
    // writer little room, and the counters must still pass 2^32.
    constexpr uint32_t kFramesStored = 200000;

    // Frame n of the stream is (n + 1, -(n + 1)), exact in single precision.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::vector<float> batch;
        uint32_t next = 0;
        uint32_t size = 1;
        while (next < kFramesStored) {
            size = size * 7 % 1021 + 1;
            batch.resize(2 * static_cast<size_t>(size));
            for (uint32_t k = 0; k < size; ++k) {
                batch[2 * k] = static_cast<float>(next + k + 1);
                batch[2 * k + 1] = -static_cast<float>(next + k + 1);
            }
            next += ring->write(batch.data(), size);
            std::this_thread::yield();
        }
        done.store(true);
    });

    float last = 0.0f;
    uint64_t read = 0;
    uint32_t piece = 1;
    bool failed = false;
    auto take = [&] {
        const uint32_t r = ring->read();
        const uint32_t w = ring->written();
        if (w - r > kRingFrames) {
            ADD_FAILURE() << "fill " << w - r;
            failed = true;
            return;
        }
        piece = piece * 5 % 1500 + 1;
        const uint32_t n = std::min(piece, w - r);
        for (uint32_t k = 0; k < n && !failed; ++k) {
            const Frame& f = ring->frames()[CaptureRing::slot(r + k)];
            if (f.left != -f.right || f.left <= last) {
                ADD_FAILURE() << "frame " << f.left << " / " << f.right << " after " << last;
                failed = true;
            }
            last = f.left;
        }
        read += n;
        if (piece % 97 == 0)
            ring->discard(w);
        else
            ring->release(r + n);
    };
    while (!done.load() && !failed)
        take();
    writer.join();
    while (ring->written() != ring->read() && !failed)
        take();
    EXPECT_GT(read, 0u);
    EXPECT_LT(ring->written(), start) << "the counters did not wrap";
}

struct ThreadCase {
    double rate;
    uint32_t block;
};

std::string threadName(const ThreadCase& c)
{
    return std::to_string(static_cast<long>(c.rate)) + "Hz_" + std::to_string(c.block);
}

// Shown in test listings instead of the case's raw bytes.
void PrintTo(const ThreadCase& c, std::ostream* out) { *out << threadName(c); }

class RingThreads : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(RingThreads, RendererSeesWholeFramesInOrder)
{
    const ThreadCase c = GetParam();
    Rig rig(c.block);
    Input::Capture& engine = rig.capture();
    rig.openAndSynchronise(c.rate);

    // Frame k of the stream is (k + 1, -(k + 1)): exact in single precision,
    // increasing, and with the right channel the negated left one. Linear
    // interpolation of such frames keeps both properties, so any output that
    // breaks them read a frame before it was complete or out of order.
    constexpr uint32_t kPeriods = 600;
    constexpr uint32_t kPeriod = 128;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        std::vector<float> period(2 * kPeriod);
        for (uint32_t p = 0; p < kPeriods; ++p) {
            for (uint32_t k = 0; k < kPeriod; ++k) {
                const float value = static_cast<float>(p * kPeriod + k + 1);
                period[2 * k] = value;
                period[2 * k + 1] = -value;
            }
            Input::Capture::receive(rig.fakeDevice(), nullptr, period.data(), kPeriod);
            std::this_thread::yield();
        }
        done.store(true);
    });

    float last = 0.0f;
    uint64_t audible = 0;
    bool failed = false;
    auto check = [&] {
        for (uint32_t i = 0; i < c.block && !failed; ++i) {
            const float l = rig.left[i];
            const float r = rig.right[i];
            if (l != -r) {
                ADD_FAILURE() << "torn frame: " << l << " / " << r;
                failed = true;
            } else if (l != 0.0f) {
                if (l < last || l > static_cast<float>(kPeriods * kPeriod)) {
                    ADD_FAILURE() << "sample " << l << " after " << last;
                    failed = true;
                }
                last = l;
                ++audible;
            }
        }
    };
    while (!done.load() && !failed) {
        rig.render(c.block, c.rate);
        check();
        EXPECT_LE(rig.fill(), kRingFrames);
        std::this_thread::yield();
    }
    producer.join();
    // Play out what is left.
    for (int b = 0; b < 1000 && !failed; ++b) {
        rig.render(c.block, c.rate);
        check();
    }
    EXPECT_GT(audible, 0u);
    // Nothing is held back but what the renderer waits for before it plays
    // again (a producer this fast delivers bursts that raise that level, and
    // runs the ring dry, which raises it further).
    EXPECT_LT(rig.fill(), CaptureTestAccess::levels(engine, c.block, c.rate).startLevel);
    EXPECT_EQ(CaptureTestAccess::renderGeneration(engine), CaptureTestAccess::generation(engine));
}

INSTANTIATE_TEST_SUITE_P(Settings, RingThreads,
                         ::testing::Values(ThreadCase{48000.0, 128}, ThreadCase{44100.0, 64}, ThreadCase{8000.0, 256}),
                         [](const ::testing::TestParamInfo<ThreadCase>& info) { return threadName(info.param); });

} // namespace
} // namespace render_test
} // namespace DISTRHO
