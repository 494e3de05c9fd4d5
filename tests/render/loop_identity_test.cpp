// The linear kernel and the loop that hands it runs of frames are written
// for speed: the step picked by a comparison instead of truncation, the ring
// checked once for a run of frames instead of before each one. Here they
// play beside the loop written the obvious way, block after block, and must
// give the same bits: samples, read position and phase, and stop at the same
// frame when the ring runs dry. Host rates include ratios that are whole
// numbers or simple fractions, where ratio + phase lands exactly on whole
// numbers; the frames at hand run out anywhere in a block, and the counters
// wrap past 2^32.
#include "RenderRig.hpp"

#include "Interpolation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace DISTRHO {
namespace render_test {
namespace {

uint64_t bitsOf(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// One block played as plainly as it can be: per output frame the step is the
// truncated ratio + phase, and the frames at hand are checked before the
// frame is played. Stream positions are 64 bits wide.
struct ObviousLoop {
    uint64_t read = 0;
    double phase = 0.0;

    // What the blocks went through, so that the scenario can show it
    // reached the cases it is there for.
    uint64_t framesPlayed = 0;
    uint64_t shortSteps = 0; // the integer part of the ratio
    uint64_t longSteps = 0;  // one more
    uint64_t wholeLandings = 0; // ratio + phase exactly a whole number
    uint64_t ranDry = 0;

    uint32_t play(float* left, float* right, uint32_t frames, double ratio, uint64_t written)
    {
        const uint64_t wholeRatio = static_cast<uint64_t>(ratio);
        for (uint32_t i = 0; i < frames; ++i) {
            const double t = ratio + phase;
            const uint64_t step = static_cast<uint64_t>(t);
            if (written - read < std::max<uint64_t>(step, 2)) {
                ++ranDry;
                return i;
            }
            const Frame a = sourceFrame(read);
            const Frame b = sourceFrame(read + 1);
            left[i] = interpolate(a.left, b.left, phase);
            right[i] = interpolate(a.right, b.right, phase);
            read += step;
            phase = t - static_cast<double>(step);
            ++framesPlayed;
            shortSteps += step == wholeRatio;
            longSteps += step == wholeRatio + 1;
            wholeLandings += t == static_cast<double>(step);
        }
        return frames;
    }
};

// How many frames are at hand before each block of a run.
enum class Supply {
    Plenty,    // more than the block can take
    Scattered, // anything from none to a little more than the block takes
    Low,       // a few frames: the ring runs dry within the first frames
};

const Supply kSupplies[] = {Supply::Plenty, Supply::Scattered, Supply::Low};
const char* const kSupplyNames[] = {"plenty", "scattered", "low"};

// The trims a run of blocks plays at: none, the clamp, and those of the
// other renderer tests.
const double kTrims[] = {0.0, 0.003, -0.003, 0.0025, -0.0025, 0.002, 0.0012};

constexpr int kBlocksPerRun = 8;

// The phases a run starts from, among them one that puts the first ratio +
// phase on k + 1 (k the integer part of the ratio), and its two neighbours,
// for the ratio the run plays at while its trim stays where it started.
std::vector<double> startPhases(double ratio)
{
    std::vector<double> phases = {0.0, 0.5, 0.25, 0.75, std::nextafter(1.0, 0.0), 0x1p-40};
    const double landing = std::floor(ratio) + 1.0 - ratio;
    for (double phase : {landing, std::nextafter(landing, 0.0), std::nextafter(landing, 1.0)}) {
        if (phase >= 0.0 && phase < 1.0)
            phases.push_back(phase);
    }
    return phases;
}

uint64_t mix(uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

struct Setting {
    double rate;
    uint32_t block;
};

std::string settingName(const Setting& s)
{
    return std::to_string(static_cast<long>(s.rate)) + "Hz_" + std::to_string(s.block);
}

// The host rates of the other renderer tests, and rates whose ratio to
// 44100 Hz is a whole number (1 to 5) or a fraction with a small power of
// two below it (0.75, 0.5, 0.25, 1.25, 1.5, 2.5, 3.5), so that ratio + phase
// lands on whole numbers exactly.
const double kRates[] = {48000.0, 96000.0, 192000.0, 8000.0, 44100.0, 22050.0, 14700.0, 11025.0, 8820.0,
                         88200.0, 176400.0, 58800.0, 35280.0, 29400.0, 17640.0, 12600.0, 384000.0};
// The block sizes of the other renderer tests.
const uint32_t kBlocks[] = {1, 64, 100, 256, 333, 512, 1000, 1024, 2048};

// One host setting played through the kernel and the obvious loop side by
// side, run after run of blocks.
class SideBySide {
public:
    explicit SideBySide(Setting s)
        : setting(s)
        , ring(CaptureRing::kFrames)
        , left(s.block + kGuard, kSentinel)
        , right(s.block + kGuard, kSentinel)
        , expectedLeft(s.block, 0.0f)
        , expectedRight(s.block, 0.0f)
    {
    }

    void play();

    ObviousLoop reference;
    uint64_t blocks = 0;
    // Where the counters start, close enough to the wrap that every
    // setting's counters pass it early.
    static constexpr uint32_t kStart = 0xFFFFFFF0u;
    bool wrapped() const { return counterOf(written) < kStart; }

private:
    static constexpr uint32_t kGuard = 16;

    static uint32_t counterOf(uint64_t position) { return kStart + static_cast<uint32_t>(position); }

    // The device delivers up to `level` frames beyond the read position.
    void supplyUpTo(uint64_t level)
    {
        for (; written < reference.read + level; ++written)
            ring[CaptureRing::slot(counterOf(written))] = sourceFrame(written);
    }

    // Exactly `level` frames at hand: the device delivers what is missing,
    // or the read position is taken on to leave no more.
    void setLevel(uint64_t level)
    {
        supplyUpTo(level);
        reference.read = written - level;
    }

    // One block through both; every bit must agree.
    void compareBlock(double ratio0, double trim, const std::string& where)
    {
        std::fill(left.begin(), left.end(), kSentinel);
        std::fill(right.begin(), right.end(), kSentinel);
        const Advance advance(ratio0, trim);
        ReadPosition position{counterOf(reference.read), reference.phase};
        const uint32_t played = playFromRing(kernel, ring.data(), counterOf(written), position, advance,
                                             left.data(), right.data(), setting.block);
        const uint32_t expected = reference.play(expectedLeft.data(), expectedRight.data(), setting.block, advance.ratio, written);
        ++blocks;

        ASSERT_EQ(played, expected) << where;
        ASSERT_TRUE(sameBits(left, expectedLeft, played)) << where;
        ASSERT_TRUE(sameBits(right, expectedRight, played)) << where;
        for (size_t i = played; i < left.size(); ++i) {
            ASSERT_EQ(bitsOf(left[i]), bitsOf(kSentinel)) << where << ": sample " << i << " past the frames played was written";
            ASSERT_EQ(bitsOf(right[i]), bitsOf(kSentinel)) << where << ": sample " << i << " past the frames played was written";
        }
        ASSERT_EQ(position.frame, counterOf(reference.read)) << where;
        ASSERT_EQ(bitsOf(position.phase), bitsOf(reference.phase)) << where << ": phase " << position.phase << ", expected " << reference.phase;
    }

    static ::testing::AssertionResult sameBits(const std::vector<float>& got, const std::vector<float>& expected, uint32_t count)
    {
        if (std::memcmp(got.data(), expected.data(), sizeof(float) * count) == 0)
            return ::testing::AssertionSuccess();
        uint32_t i = 0;
        while (bitsOf(got[i]) == bitsOf(expected[i]))
            ++i;
        return ::testing::AssertionFailure() << "sample " << i << " has bits " << std::hex << bitsOf(got[i])
                                             << ", expected " << bitsOf(expected[i]) << " (" << std::dec << got[i]
                                             << " / " << expected[i] << ")";
    }

    const Setting setting;
    const LinearInterpolator kernel;
    std::vector<RingFrame> ring;
    uint64_t written = 0;
    std::vector<float> left, right, expectedLeft, expectedRight;
};

void SideBySide::play()
{
    const double ratio0 = kSourceRate / setting.rate;
    // The most frames one block can take, and one output frame.
    const uint64_t mostPerBlock = static_cast<uint64_t>(std::ceil(ratio0 * (1.0 + kClamp) * setting.block)) + 1;
    const uint64_t mostPerFrame = std::max<uint64_t>(static_cast<uint64_t>(ratio0 * (1.0 + kClamp)) + 1, 2);
    uint64_t run = 0;

    for (double trim : kTrims) {
        for (Supply supply : kSupplies) {
            const std::vector<double> phases = startPhases(ratio0 * (1.0 + trim));
            reference.phase = phases[run % phases.size()];
            for (int b = 0; b < kBlocksPerRun; ++b) {
                const uint64_t draw = mix(run * kBlocksPerRun + b + static_cast<uint64_t>(setting.rate) * 7 + setting.block);
                switch (supply) {
                case Supply::Plenty:
                    supplyUpTo(mostPerBlock + mostPerFrame);
                    break;
                case Supply::Scattered:
                    setLevel(draw % (mostPerBlock + 4 * mostPerFrame));
                    reference.phase = phases[(run + b) % phases.size()];
                    break;
                case Supply::Low:
                    setLevel(draw % (4 * mostPerFrame));
                    reference.phase = phases[(run + b) % phases.size()];
                    break;
                }
                compareBlock(ratio0, trim, std::string("frames at hand ") + kSupplyNames[static_cast<int>(supply)] + ", trim " + std::to_string(trim) + ", block " + std::to_string(b) + " of the run");
                if (::testing::Test::HasFatalFailure())
                    return;
            }
            ++run;
        }
    }
}

class ObviousLoopIdentity : public ::testing::TestWithParam<double> {};

TEST_P(ObviousLoopIdentity, GivesTheSameBitsBlockByBlockAtEveryBlockSize)
{
    uint64_t blocks = 0, frames = 0;
    for (uint32_t block : kBlocks) {
        const Setting setting{GetParam(), block};
        SCOPED_TRACE(settingName(setting));
        SideBySide sides(setting);
        sides.play();
        if (HasFatalFailure())
            return;
        // The scenario reached what it is there for.
        const ObviousLoop& reference = sides.reference;
        EXPECT_GT(reference.shortSteps, 0u);
        EXPECT_GT(reference.longSteps, 0u);
        EXPECT_GT(reference.wholeLandings, 0u);
        EXPECT_GT(reference.ranDry, 0u);
        EXPECT_TRUE(sides.wrapped()) << "the counters did not wrap";
        blocks += sides.blocks;
        frames += reference.framesPlayed;
    }
    RecordProperty("blocks", std::to_string(blocks));
    RecordProperty("frames_played", std::to_string(frames));
}

INSTANTIATE_TEST_SUITE_P(Rates, ObviousLoopIdentity, ::testing::ValuesIn(kRates),
                         [](const ::testing::TestParamInfo<double>& info) { return std::to_string(static_cast<long>(info.param)) + "Hz"; });

} // namespace
} // namespace render_test
} // namespace DISTRHO
