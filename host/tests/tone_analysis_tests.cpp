/*
 * Checks the frequency measurement against signals whose right answer is known beforehand. The
 * first tests hand whole buffers to the free function dominantFrequency; the later ones push
 * samples block by block through a ToneTracker, which also has to find the first sound and decide
 * which frames to keep. Signals are built with sine, append joins sections in time, and overlaid
 * sounds are added sample by sample. Expected frame counts follow from rate times seconds, so a
 * changed rate or duration means recomputing them.
 */
#include "lx4host/tone_analysis.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

namespace lx4host {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The frame count is rounded to the nearest whole number: 1.0123 s at 48000 Hz is 48590.4 frames
// and gives 48590. The default phase starts the signal at amplitude times sin(0.3), not at 0.
std::vector<float> sine(double rate, double frequency, double seconds, double amplitude, double phase = 0.3)
{
    std::vector<float> samples(static_cast<std::size_t>(std::llround(rate * seconds)));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * frequency * static_cast<double>(i) / rate + phase));
    return samples;
}

void append(std::vector<float>& to, const std::vector<float>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

struct SineCase {
    double rate;
    double frequency;
    double seconds;
    double amplitude;
};

TEST(DominantFrequency, FindsTheFrequencyOfASteadySine)
{
    // A plain Fourier transform of one second resolves steps of 1 Hz, so 440.5 Hz lies halfway
    // between two of them and the 0.05 Hz tolerance demands more than picking the nearest step.
    // 3001.7 Hz at a rate of 8000 Hz comes near the 4000 Hz limit, and the amplitude of 0.001
    // covers a faint signal.
    const SineCase cases[] = {
        {48000, 997, 1.0, 0.5},      {44100, 440.5, 1.0, 0.25},  {96000, 50, 1.5, 0.5},
        {44100, 10000.25, 1.0, 0.1}, {8000, 3001.7, 2.0, 0.9},   {96000, 997, 1.0, 0.001},
        {44100, 997, 5.9, 0.5},      {48000, 2999.9, 1.2, 0.5},
    };
    for (const SineCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.frequency << " Hz at " << c.rate << " Hz for " << c.seconds << " s");
        const std::vector<float> samples = sine(c.rate, c.frequency, c.seconds, c.amplitude);
        const std::optional<double> found = dominantFrequency(samples.data(), samples.size(), c.rate);
        // Has to be an assertion that ends the test, because the next line dereferences the
        // optional.
        ASSERT_TRUE(found.has_value());
        EXPECT_NEAR(*found, c.frequency, 0.05);
    }
}

TEST(DominantFrequency, DoesNotDependOnThePhaseOrTheLength)
{
    // In 1.0 s, 997 Hz completes whole periods and 997.4 Hz does not; 1.0123 s cuts both off in
    // the middle of a period.
    for (const double phase : {0.0, 1.0, 2.5, 4.0})
        for (const double seconds : {1.0, 1.0123, 1.5})
            for (const double frequency : {997.0, 997.4}) {
                const std::vector<float> samples = sine(48000, frequency, seconds, 0.5, phase);
                const std::optional<double> found = dominantFrequency(samples.data(), samples.size(), 48000);
                ASSERT_TRUE(found.has_value());
                EXPECT_NEAR(*found, frequency, 0.05) << "phase " << phase << ", " << seconds << " s";
            }
}

TEST(DominantFrequency, GivesNoneForSilenceAConstantOrTooFewSamples)
{
    const std::vector<float> silence(48000, 0.0f);
    EXPECT_FALSE(dominantFrequency(silence.data(), silence.size(), 48000).has_value());
    const std::vector<float> constant(48000, 0.5f);
    EXPECT_FALSE(dominantFrequency(constant.data(), constant.size(), 48000).has_value());
    // The product of the rate and 15.0 / 48000 may miss 15 slightly in floating point; the
    // rounding in sine absorbs that, and the size check confirms it.
    const std::vector<float> shortSine = sine(48000, 1000, 15.0 / 48000, 0.5);
    ASSERT_EQ(shortSine.size(), 15u);
    EXPECT_FALSE(dominantFrequency(shortSine.data(), shortSine.size(), 48000).has_value());
    EXPECT_FALSE(dominantFrequency(nullptr, 0, 48000).has_value());
    // A real tone of 4800 frames, so that the unusable rate is what these two calls test.
    const std::vector<float> tone = sine(48000, 1000, 0.1, 0.5);
    EXPECT_FALSE(dominantFrequency(tone.data(), tone.size(), 0).has_value());
    EXPECT_FALSE(dominantFrequency(tone.data(), tone.size(), std::numeric_limits<double>::quiet_NaN()).has_value());
}

TEST(DominantFrequency, HearsATinySineOnTopOfAConstant)
{
    // The constant added below is 50 times the sine's amplitude, so the level at 0 Hz must not
    // count as a candidate.
    std::vector<float> samples = sine(48000, 1234, 1.0, 0.01);
    for (float& sample : samples)
        sample += 0.5f;
    const std::optional<double> found = dominantFrequency(samples.data(), samples.size(), 48000);
    ASSERT_TRUE(found.has_value());
    EXPECT_NEAR(*found, 1234, 0.5);
}

TEST(DominantFrequency, PicksTheStrongerOfTwoTones)
{
    std::vector<float> samples = sine(44100, 1000, 1.0, 0.2);
    // The louder tone is also the higher one, so an answer that took the lowest peak would give
    // 1000 and fail.
    const std::vector<float> louder = sine(44100, 3000, 1.0, 0.5, 1.1);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] += louder[i];
    const std::optional<double> found = dominantFrequency(samples.data(), samples.size(), 44100);
    ASSERT_TRUE(found.has_value());
    EXPECT_NEAR(*found, 3000, 0.5);
}

TEST(DominantFrequency, FindsASineInNoise)
{
    std::vector<float> samples = sine(48000, 997, 1.0, 0.5);
    // The fixed seed repeats the same noise from run to run, but normal_distribution may turn it
    // into other values in another standard library, so the tolerance must not be tuned to one set
    // of samples.
    std::mt19937 generator(7);
    std::normal_distribution<float> noise(0.0f, 0.35f); // about the sine's own RMS
    for (float& sample : samples)
        sample += noise(generator);
    const std::optional<double> found = dominantFrequency(samples.data(), samples.size(), 48000);
    ASSERT_TRUE(found.has_value());
    EXPECT_NEAR(*found, 997, 0.5);
}

TEST(DominantFrequency, ToleratesADropoutAndNonFiniteSamples)
{
    std::vector<float> samples = sine(48000, 997, 1.5, 0.5);
    for (std::size_t i = 30000; i < 32400; ++i) // 50 ms of silence
        samples[i] = 0.0f;
    // A single NaN or infinity would spoil a plain sum over the whole buffer, so this fails unless
    // such samples are kept out of the calculation.
    samples[100] = std::numeric_limits<float>::quiet_NaN();
    samples[200] = std::numeric_limits<float>::infinity();
    const std::optional<double> found = dominantFrequency(samples.data(), samples.size(), 48000);
    ASSERT_TRUE(found.has_value());
    EXPECT_NEAR(*found, 997, 0.5);
}

// Feeds the tracker in blocks of an awkward size, as a host's blocks.
void feed(ToneTracker& tracker, const std::vector<float>& samples, std::size_t block = 37)
{
    // The last block is cut to what remains: 49000 samples in blocks of 37 end with a block of 12.
    for (std::size_t start = 0; start < samples.size(); start += block)
        tracker.add(samples.data() + start, std::min(block, samples.size() - start));
}

TEST(ToneTracker, FindsTheFirstSoundAcrossBlocks)
{
    std::vector<float> samples(1000, 0.0f);
    append(samples, sine(48000, 997, 1.0, 0.5, 1.0)); // starts with a sample that is not 0
    // With blocks of 37, frame 1000 is the second sample of the block that starts at 999, so
    // reporting the block's start would fail. The capacity of 65536 frames exceeds the 48000 that
    // sound.
    ToneTracker tracker(48000, 0, 1 << 16);
    feed(tracker, samples);
    ASSERT_TRUE(tracker.firstSoundFrame().has_value());
    EXPECT_EQ(*tracker.firstSoundFrame(), 1000u);
    EXPECT_NEAR(*tracker.firstSoundSeconds(), 1000.0 / 48000, 1e-12);
    EXPECT_EQ(tracker.frames(), samples.size());
    // Everything from the first sound on, within the window's capacity.
    EXPECT_EQ(tracker.windowSize(), 48000u);
    ASSERT_TRUE(tracker.dominantFrequency().has_value());
    EXPECT_NEAR(*tracker.dominantFrequency(), 997, 0.05);
}

TEST(ToneTracker, MeasuresOnlyTheNewestFramesAfterTheSettlingTime)
{
    // 0.5 s silence, 1 s at 440 Hz, 1 s at 880 Hz; the window holds 0.5 s.
    std::vector<float> samples(24000, 0.0f);
    append(samples, sine(48000, 440, 1.0, 0.5, 1.0));
    append(samples, sine(48000, 880, 1.0, 0.5));
    // Of the 120000 frames fed, 48000 are settling time and the other 72000 compete for 24000
    // places. The newest 24000 begin at frame 96000, well after the change to 880 Hz at frame
    // 72000.
    ToneTracker tracker(48000, 48000, 24000);
    feed(tracker, samples);
    EXPECT_EQ(*tracker.firstSoundFrame(), 24000u);
    EXPECT_EQ(tracker.windowSize(), 24000u);
    EXPECT_NEAR(tracker.windowSeconds(), 0.5, 1e-12);
    const std::vector<float> window = tracker.window();
    ASSERT_EQ(window.size(), 24000u);
    EXPECT_TRUE(std::equal(window.begin(), window.end(), samples.end() - 24000)) << "not the newest frames, in order";
    EXPECT_NEAR(*tracker.dominantFrequency(), 880, 0.05);
}

TEST(ToneTracker, LeavesTheSettlingTimeOut)
{
    // Sound from frame 0 at 440 Hz for 1 s, then 660 Hz for 0.6 s; the
    // first second is the settling time and the window could hold it all.
    std::vector<float> samples = sine(48000, 440, 1.0, 0.5, 1.0);
    append(samples, sine(48000, 660, 0.6, 0.5));
    // The capacity of 262144 frames exceeds the 76800 fed, so only the settling time can remove
    // the 440 Hz part: 76800 - 48000 leaves 28800.
    ToneTracker tracker(48000, 48000, 1 << 18);
    feed(tracker, samples, 480);
    EXPECT_EQ(*tracker.firstSoundFrame(), 0u);
    EXPECT_EQ(tracker.windowSize(), 28800u);
    EXPECT_NEAR(*tracker.dominantFrequency(), 660, 0.05);
}

TEST(ToneTracker, WaitsForTheFirstSoundAfterTheSettlingTime)
{
    // The settling time ends before the sound begins: the silence between
    // them is not measured.
    std::vector<float> samples(30000, 0.0f);
    append(samples, sine(48000, 500, 1.0, 0.5, 1.0));
    ToneTracker tracker(48000, 10000, 1 << 18);
    feed(tracker, samples);
    // The settling time counts from frame 0, not from the first sound. Measuring starts at the
    // later of 10000 and 30000, which leaves 78000 - 30000 = 48000 frames; counted from the sound,
    // it would leave 38000.
    EXPECT_EQ(tracker.windowSize(), 48000u);
    EXPECT_NEAR(*tracker.dominantFrequency(), 500, 0.05);
}

TEST(ToneTracker, SilenceHasNoFirstSoundAndNoFrequency)
{
    const std::vector<float> silence(96000, 0.0f);
    ToneTracker tracker(96000, 0, 1 << 18);
    feed(tracker, silence);
    EXPECT_FALSE(tracker.firstSoundFrame().has_value());
    EXPECT_FALSE(tracker.firstSoundSeconds().has_value());
    EXPECT_EQ(tracker.windowSize(), 0u);
    EXPECT_FALSE(tracker.dominantFrequency().has_value());
    // Silent frames still count as fed, although none of them enters the window.
    EXPECT_EQ(tracker.frames(), 96000u);
}

TEST(ToneTracker, RejectsARateThatIsNotPositiveAndAnEmptyWindow)
{
    EXPECT_THROW(ToneTracker(0, 0, 16), std::invalid_argument);
    EXPECT_THROW(ToneTracker(-48000, 0, 16), std::invalid_argument);
    EXPECT_THROW(ToneTracker(48000, 0, 0), std::invalid_argument);
}

} // namespace
} // namespace lx4host
