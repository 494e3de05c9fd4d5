// The renderer's per-frame loop is written for speed: the step picked by a
// comparison instead of truncation, the ring checked once for a run of
// frames instead of before each one. Here it is played side by side with the
// loop written the obvious way, block after block, and must give the same
// bits: samples, read position, phase and rate trim. Host rates include
// ratios that are whole numbers or simple fractions, where ratio + phase
// lands exactly on whole numbers; fill levels run the ring dry anywhere in a
// block, and the counters wrap past 2^32.
#include "RenderRig.hpp"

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

// One render call of a synchronised renderer written as plainly as it can
// be: per output frame the step is the truncated ratio + phase, and the ring
// is checked before the frame is played. Stream positions are 64 bits wide.
struct ObviousRenderer {
    uint64_t read = 0;
    double phase = 0.0;
    double rateTrim = 0.0;
    bool primed = false;

    // What the calls went through, so that the scenario can show it reached
    // the cases it is there for.
    uint64_t framesPlayed = 0;
    uint64_t shortSteps = 0; // the integer part of the ratio
    uint64_t longSteps = 0;  // one more
    uint64_t wholeLandings = 0; // ratio + phase exactly a whole number
    uint64_t ranDry = 0;
    uint64_t skips = 0;
    uint64_t restarts = 0;

    // Started before any burst was measured: the fill and position it started at.
    bool startedUnmeasured = false;
    uint64_t fillAtStart = 0;
    uint64_t readAtStart = 0;

    void render(float* left, float* right, uint32_t frames, double hostRate, uint64_t written, uint32_t burst)
    {
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
        const double ratio0 = kSourceRate / hostRate;
        const uint64_t target = burstTargetFor(frames, hostRate, burst);
        const uint64_t overfillMargin = overfillMarginFor(frames, hostRate, burst);
        const uint64_t startLevel = startLevelFor(frames, hostRate, burst);
        uint64_t fill = written - read;
        // Within its first half second a renderer that started unmeasured
        // starts again when a burst shows it started too low.
        if (primed && startedUnmeasured) {
            if (read - readAtStart >= 22050) {
                startedUnmeasured = false;
            } else if (raisesTheTarget(frames, hostRate, burst) && fillAtStart < startLevel) {
                startedUnmeasured = false;
                if (fill < startLevel) {
                    primed = false;
                    phase = 0.0;
                    ++restarts;
                }
            }
        }
        if (!primed && fill < startLevel)
            return;
        // A raised start plays from the start level, not above it.
        if (!primed && raisesTheTarget(frames, hostRate, burst) && fill > startLevel) {
            read = written - startLevel;
            fill = startLevel;
        }
        if (fill > target + overfillMargin) {
            read = written - target;
            phase = 0.0;
            fill = target;
            ++skips;
        }
        if (!primed) {
            startedUnmeasured = burst == 0;
            fillAtStart = fill;
            readAtStart = read;
        }
        primed = true;
        const double error = std::clamp((static_cast<double>(fill) - static_cast<double>(target)) / static_cast<double>(target) * kErrorGain,
                                        -kClamp, kClamp);
        rateTrim = trimAfter(error, rateTrim, frames, hostRate);
        const double ratio = ratio0 * (1.0 + rateTrim);
        const uint64_t wholeRatio = static_cast<uint64_t>(ratio);
        for (uint32_t i = 0; i < frames; ++i) {
            const double t = ratio + phase;
            const uint64_t step = static_cast<uint64_t>(t);
            if (written - read < std::max<uint64_t>(step, 2)) {
                primed = false;
                phase = 0.0;
                ++ranDry;
                return;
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
    }
};

// How the device keeps the ring filled during a run of blocks.
enum class Supply {
    AtTarget,   // topped up to the fill target before each block: no error
    AboveClamp, // topped up past 7/4 of the target (error clamped to +0.003), or to the skip threshold if that is lower
    BelowClamp, // held under a quarter of the target (error clamped to -0.003), playing again after running dry
    Scattered,  // a different fill before each block, from empty to one above the skip threshold
    Drifting,   // 128-frame periods from a device clock 300 or 2500 ppm fast or slow
};

const Supply kSupplies[] = {Supply::AtTarget, Supply::AboveClamp, Supply::BelowClamp, Supply::Scattered, Supply::Drifting};
const char* const kSupplyNames[] = {"at target", "above the clamp", "below the clamp", "scattered", "drifting"};

// The trims a run of blocks starts from: none, the clamp, and those of the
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

// One host setting played through an engine and the obvious renderer side
// by side, run after run of blocks.
class SideBySide {
public:
    explicit SideBySide(Setting s)
        : setting(s)
        // Room for the 64-frame call that synchronises as well.
        , rig(std::max<uint32_t>(s.block, 64))
        , left(s.block)
        , right(s.block)
    {
    }

    void play();

    ObviousRenderer reference;
    uint64_t blocks = 0;
    // Where the counters started, close enough to the wrap that every
    // setting's counters pass it early.
    static constexpr uint32_t kStart = 0xFFFFF000u;
    bool wrapped() { return rig.capture().writeIndex.load() < kStart; }

private:
    // Each run of blocks begins as after the device manager opened a stream:
    // no burst measured yet, so that the fill target is the one of the host
    // setting until the run's own deliveries raise it.
    void startRun()
    {
        Input::Capture& engine = rig.capture();
        engine.burstTick = engine.renderTick.load();
        engine.burstFrames = 0;
        engine.burstOverflowed = false;
        engine.largestBurst.store(0);
    }

    // Puts the same renderer state into the engine and the obvious renderer.
    void setState(double phase, double rateTrim)
    {
        rig.capture().phase = reference.phase = phase;
        rig.capture().rateTrim = reference.rateTrim = rateTrim;
        rig.capture().primed = reference.primed = true;
        rig.capture().startedUnmeasured = reference.startedUnmeasured = false;
    }

    // Brings the fill to `level`: the device delivers what is missing, or
    // the renderer is taken to have read the frames beyond it.
    void setFill(uint32_t level)
    {
        const uint32_t fill = rig.fill();
        if (fill < level) {
            ASSERT_EQ(rig.feed(level - fill), level - fill);
        } else if (fill > level) {
            rig.capture().readIndex.store(rig.capture().writeIndex.load() - level);
            reference.read = rig.written() - level;
        }
    }

    uint32_t target()
    {
        return burstTargetFor(setting.block, setting.rate, rig.capture().largestBurst.load());
    }

    // One block through both; every bit must agree.
    void compareBlock(const std::string& where)
    {
        const uint64_t written = rig.written();
        const uint32_t burst = rig.capture().largestBurst.load();
        reference.render(left.data(), right.data(), setting.block, setting.rate, written, burst);
        rig.render(setting.block, setting.rate);
        ++blocks;

        const Input::Capture& engine = rig.capture();
        ASSERT_TRUE(sameBits(rig.left, left)) << where;
        ASSERT_TRUE(sameBits(rig.right, right)) << where;
        for (size_t i = setting.block; i < rig.left.size(); ++i) {
            ASSERT_EQ(bitsOf(rig.left[i]), bitsOf(kSentinel)) << where << ": sample " << i << " past the block was written";
            ASSERT_EQ(bitsOf(rig.right[i]), bitsOf(kSentinel)) << where << ": sample " << i << " past the block was written";
        }
        ASSERT_EQ(rig.readPosition(), reference.read) << where;
        ASSERT_EQ(bitsOf(engine.phase), bitsOf(reference.phase)) << where << ": phase " << engine.phase << ", expected " << reference.phase;
        ASSERT_EQ(bitsOf(engine.rateTrim), bitsOf(reference.rateTrim)) << where;
        ASSERT_EQ(engine.primed, reference.primed) << where;
    }

    ::testing::AssertionResult sameBits(const std::vector<float>& got, const std::vector<float>& expected) const
    {
        if (std::memcmp(got.data(), expected.data(), sizeof(float) * setting.block) == 0)
            return ::testing::AssertionSuccess();
        uint32_t i = 0;
        while (bitsOf(got[i]) == bitsOf(expected[i]))
            ++i;
        return ::testing::AssertionFailure() << "sample " << i << " has bits " << std::hex << bitsOf(got[i])
                                             << ", expected " << bitsOf(expected[i]) << " (" << std::dec << got[i]
                                             << " / " << expected[i] << ")";
    }

    const Setting setting;
    Rig rig;
    std::vector<float> left, right;
};

void SideBySide::play()
{
    const double ratio0 = kSourceRate / setting.rate;
    rig.startAt(kStart);
    rig.openAndSynchronise(setting.rate);

    // The most frames one block can take, and one output frame.
    const uint32_t mostPerBlock = static_cast<uint32_t>(std::ceil(ratio0 * (1.0 + kClamp) * setting.block)) + 1;
    const uint32_t mostPerFrame = std::max<uint32_t>(static_cast<uint32_t>(ratio0 * (1.0 + kClamp)) + 1, 2);
    uint64_t run = 0;
    double owed = 0.0;

    for (double trim : kTrims) {
        for (Supply supply : kSupplies) {
            const std::vector<double> phases = startPhases(ratio0 * (1.0 + trim));
            startRun();
            setState(phases[run % phases.size()], trim);
            // Drifting: alternately fast and slow, by 300 or 2500 ppm.
            const double drift = (run % 2 == 0 ? 1.0 : -1.0) * (run % 4 < 2 ? 300e-6 : 2500e-6);
            for (int b = 0; b < kBlocksPerRun; ++b) {
                const uint64_t draw = mix(run * kBlocksPerRun + b + static_cast<uint64_t>(setting.rate) * 7 + setting.block);
                switch (supply) {
                case Supply::AtTarget:
                    setFill(target());
                    break;
                case Supply::AboveClamp:
                    setFill(std::min(target() + target() * 3 / 4 + 1, target() + overfillMarginFor(setting.block, setting.rate, rig.capture().largestBurst.load())));
                    break;
                case Supply::BelowClamp:
                    setFill(static_cast<uint32_t>(draw % (target() / 4)));
                    if (b > 0)
                        setState(phases[(run + b) % phases.size()], reference.rateTrim);
                    break;
                case Supply::Scattered: {
                    // Mostly fills around what one block takes, where the ring
                    // runs dry at any frame, some very low ones, and last in
                    // the run one just above the skip threshold.
                    const bool low = (draw >> 60) < 4;
                    const uint32_t level = b == kBlocksPerRun - 1 ? target() + overfillMarginFor(setting.block, setting.rate, rig.capture().largestBurst.load()) + 1
                                         : low                    ? static_cast<uint32_t>(draw % (4 * mostPerFrame))
                                                                  : static_cast<uint32_t>(draw % (mostPerBlock + 4 * mostPerFrame));
                    setFill(level);
                    setState(phases[(run + b) % phases.size()], reference.rateTrim);
                    break;
                }
                case Supply::Drifting:
                    if (b == 0)
                        setFill(target());
                    owed += ratio0 * (1.0 + drift) * setting.block;
                    while (owed >= 128.0) {
                        ASSERT_EQ(rig.feed(128), 128u);
                        owed -= 128.0;
                    }
                    break;
                }
                if (::testing::Test::HasFatalFailure())
                    return;
                compareBlock(std::string("fill ") + kSupplyNames[static_cast<int>(supply)] + ", starting trim " + std::to_string(trim) + ", block " + std::to_string(b) + " of the run");
                if (::testing::Test::HasFatalFailure())
                    return;
            }
            ++run;
        }
    }
}

class ObviousLoop : public ::testing::TestWithParam<double> {};

TEST_P(ObviousLoop, GivesTheSameBitsBlockByBlockAtEveryBlockSize)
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
        const ObviousRenderer& reference = sides.reference;
        EXPECT_GT(reference.shortSteps, 0u);
        EXPECT_GT(reference.longSteps, 0u);
        EXPECT_GT(reference.wholeLandings, 0u);
        EXPECT_GT(reference.ranDry, 0u);
        EXPECT_GT(reference.skips, 0u);
        EXPECT_TRUE(sides.wrapped()) << "the counters did not wrap";
        blocks += sides.blocks;
        frames += reference.framesPlayed;
    }
    RecordProperty("blocks", std::to_string(blocks));
    RecordProperty("frames_played", std::to_string(frames));
}

INSTANTIATE_TEST_SUITE_P(Rates, ObviousLoop, ::testing::ValuesIn(kRates),
                         [](const ::testing::TestParamInfo<double>& info) { return std::to_string(static_cast<long>(info.param)) + "Hz"; });

} // namespace
} // namespace render_test
} // namespace DISTRHO
