// The ring between two threads: the device callback on one, the renderer on
// another, as in the plug-in. The checks hold whatever the interleaving; the
// test is there for ThreadSanitizer and for torn or reordered frames.
#include "RenderRig.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace DISTRHO {
namespace render_test {
namespace {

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
    // runs the ring dry, which raises it by the late allowance).
    EXPECT_LT(rig.fill(), startLevelFor(c.block, c.rate, CaptureTestAccess::largestBurst(engine))
                              + CaptureTestAccess::lateAllowance(engine));
    EXPECT_EQ(CaptureTestAccess::renderGeneration(engine), engine.generation.load());
}

INSTANTIATE_TEST_SUITE_P(Settings, RingThreads,
                         ::testing::Values(ThreadCase{48000.0, 128}, ThreadCase{44100.0, 64}, ThreadCase{8000.0, 256}),
                         [](const ::testing::TestParamInfo<ThreadCase>& info) { return threadName(info.param); });

} // namespace
} // namespace render_test
} // namespace DISTRHO
