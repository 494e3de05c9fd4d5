// The band-limited kernel driven directly through the interpolation seam: a
// ring holding a tone, the read position moved on by a trim that changes
// from block to block, and what comes out measured against the tone it
// should be. Every output frame stands for a known instant (read position +
// delay + phase); a least-squares fit of the tone at those instants gives
// its level and phase, and what the fit leaves over is everything else the
// kernel made: images, aliases, rounding. Nothing here is timed.
#include "InterpolatorFactory.hpp"
#include "SincInterpolator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace DISTRHO {
namespace {

constexpr double kDeviceRate = 44100.0;
constexpr double kTwoPi = 6.283185307179586476925;
constexpr double kLeftAmplitude = 0.5;
constexpr double kRightAmplitude = 0.25;
// The right channel's tone is this far ahead of the left one's, so that a
// kernel that mixed up the channels would show in level and phase.
constexpr double kRightPhase = 1.0;

double decibels(double ratio)
{
    return 20.0 * std::log10(ratio);
}

// The rate trim of block b: a slow swing over most of the renderer's range,
// so that the fractional positions the kernel sees keep changing.
double swingingTrim(uint32_t block)
{
    return 0.0025 * std::sin(static_cast<double>(block) * 0.047 + 0.3);
}

// Device frames from stream position `first` on: a tone of `frequency` Hz
// on both channels whose phase counts from `first`, computed in double
// precision and stored as the device delivers it, in single precision.
struct ToneRing {
    std::vector<RingFrame> frames = std::vector<RingFrame>(CaptureRing::kFrames);
    double frequency;
    uint64_t first;
    uint64_t written;

    ToneRing(double toneFrequency, uint64_t firstFrame) : frequency(toneFrequency), first(firstFrame), written(firstFrame) {}

    static double angle(double frequency, double instant) { return kTwoPi * frequency * instant / kDeviceRate; }

    // Fills the ring up to (not including) stream position `end`.
    void writeUpTo(uint64_t end)
    {
        for (; written < end; ++written) {
            const double a = angle(frequency, static_cast<double>(written - first));
            frames[CaptureRing::slot(written)] = RingFrame{static_cast<float>(kLeftAmplitude * std::sin(a)),
                                                    static_cast<float>(kRightAmplitude * std::sin(a + kRightPhase))};
        }
    }
};

// What one run of the kernel gave: both channels and, for each output
// frame, the instant (in device frames from the run's first frame) it
// stands for, and where the read position ended.
struct Played {
    std::vector<float> left, right;
    std::vector<double> instants;
    ReadPosition end;
};

// Plays `frames` output frames in blocks, the trim of block b given by
// `trimOf(b)`, keeping the ring filled ahead of the window as the renderer
// does. The read position starts at stream position `first` (64 bits; the
// ring counter is its low 32 bits) with a phase of 0.
template <typename TrimOf>
Played play(const Interpolator& kernel, double hostRate, double toneFrequency, uint32_t frames, TrimOf trimOf,
            uint64_t first = 0, uint32_t blockFrames = 64)
{
    ToneRing ring(toneFrequency, first);
    Played played;
    played.left.resize(frames);
    played.right.resize(frames);
    played.instants.resize(frames);
    ReadPosition position{static_cast<uint32_t>(first), 0.0};
    uint64_t stream = first; // the read position, unwrapped
    const double delay = kernel.delay();
    for (uint32_t done = 0, block = 0; done < frames; done += blockFrames, ++block) {
        const uint32_t count = std::min(blockFrames, frames - done);
        const Advance advance(kDeviceRate / hostRate, trimOf(block));
        ring.writeUpTo(stream + kernel.span() + static_cast<uint64_t>(count) * (advance.whole + 1) + 1);
        // The instants, by the step rule of the seam.
        double phase = position.phase;
        uint64_t at = stream;
        for (uint32_t i = 0; i < count; ++i) {
            played.instants[done + i] = static_cast<double>(at - first) + delay + phase;
            const uint32_t step = advance.stepAt(phase);
            phase = advance.ratio + phase - static_cast<double>(step);
            at += step;
        }
        const uint32_t before = position.frame;
        kernel.play(ring.frames.data(), position, advance, played.left.data() + done, played.right.data() + done, count);
        stream += position.frame - before;
    }
    played.end = position;
    return played;
}

// The tone at the given instants, fitted to one channel: level and phase
// against the tone the ring holds, and the rest relative to the tone.
struct Fit {
    double gainDecibels;
    double phaseError; // radians
    double restDecibels;
};

Fit fit(const std::vector<float>& samples, const std::vector<double>& instants, double frequency, double amplitude,
        double phaseOffset, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min(to, samples.size());
    // Least squares for y = a sin(angle) + b cos(angle).
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (size_t i = from; i < to; ++i) {
        const double angle = ToneRing::angle(frequency, instants[i]) + phaseOffset;
        const double s = std::sin(angle), c = std::cos(angle), y = samples[i];
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y * s;
        yc += y * c;
    }
    const double determinant = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / determinant;
    const double b = (yc * ss - ys * sc) / determinant;
    double rest = 0.0;
    for (size_t i = from; i < to; ++i) {
        const double angle = ToneRing::angle(frequency, instants[i]) + phaseOffset;
        const double e = samples[i] - (a * std::sin(angle) + b * std::cos(angle));
        rest += e * e;
    }
    const double toneMeanSquare = amplitude * amplitude / 2.0;
    return Fit{decibels(std::hypot(a, b) / amplitude), std::atan2(b, a),
               10.0 * std::log10(rest / static_cast<double>(to - from) / toneMeanSquare + 1e-300)};
}

// Mean square of a channel relative to a tone of the given amplitude.
double levelDecibels(const std::vector<float>& samples, double amplitude)
{
    double sum = 0.0;
    for (float y : samples)
        sum += static_cast<double>(y) * y;
    return 10.0 * std::log10(sum / static_cast<double>(samples.size()) / (amplitude * amplitude / 2.0) + 1e-300);
}

// ---------------------------------------------------------------------------
// Images and aliases of tones the kernel passes, and the passband level.

struct ToneCase {
    double hostRate;
    double tone;
};

// The most that everything besides the tone may add up to, in dB relative
// to the tone: all images and aliases together, so each one is lower still.
constexpr double kRestLimit = -110.0;

std::string caseName(const testing::TestParamInfo<ToneCase>& info)
{
    return "host" + std::to_string(static_cast<int>(info.param.hostRate)) + "_tone" +
           std::to_string(static_cast<int>(info.param.tone));
}

class SincTone : public testing::TestWithParam<ToneCase> {};

// All the images and aliases together, at most 110 dB below the tone, on
// both channels; the tone itself within 0.05 dB of its level in the ring and
// in phase at the instant the output frame stands for.
TEST_P(SincTone, LeavesOnlyTheToneAtItsLevelAndInstant)
{
    const ToneCase c = GetParam();
    SincInterpolator kernel(c.hostRate);
    const Played played = play(kernel, c.hostRate, c.tone, 6144, swingingTrim);
    const Fit left = fit(played.left, played.instants, c.tone, kLeftAmplitude, 0.0);
    const Fit right = fit(played.right, played.instants, c.tone, kRightAmplitude, kRightPhase);
    for (const Fit& channel : {left, right}) {
        EXPECT_LT(channel.restDecibels, kRestLimit);
        EXPECT_NEAR(channel.gainDecibels, 0.0, 0.05);
        EXPECT_NEAR(channel.phaseError, 0.0, 1e-4);
    }
}

// The hardest tones are the highest: 20 kHz, whose first image lies at
// 24.1 kHz, right at the stop band, and whose images from interpolating
// between table phases are the largest; at 192000 Hz every image of the
// device rate falls inside the host's band. Below 44100 Hz the passband
// ends at 0.9 of the host's Nyquist frequency.
const ToneCase kToneCases[] = {
    {44100, 20000}, {44100, 15000}, {44100, 20},
    {48000, 20000}, {48000, 10000}, {48000, 1000}, {48000, 20},
    {88200, 20000}, {96000, 20000}, {96000, 5000},
    {192000, 20000}, {192000, 15000}, {192000, 1000},
    {44000, 19700}, {32000, 14400}, {32000, 1000},
    {22050, 9900}, {16000, 7200}, {8000, 3600}, {8000, 100},
};
INSTANTIATE_TEST_SUITE_P(Tones, SincTone, testing::ValuesIn(kToneCases), caseName);

// ---------------------------------------------------------------------------
// Below 44100 Hz: a tone above the host's Nyquist frequency has no place in
// the output and would fold back into the band; it must be gone.

struct FoldCase {
    double hostRate;
    double tone;
};

std::string foldName(const testing::TestParamInfo<FoldCase>& info)
{
    return "host" + std::to_string(static_cast<int>(info.param.hostRate)) + "_tone" +
           std::to_string(static_cast<int>(info.param.tone));
}

class SincFold : public testing::TestWithParam<FoldCase> {};

TEST_P(SincFold, RemovesWhatLiesAboveTheHostNyquistFrequency)
{
    const FoldCase c = GetParam();
    SincInterpolator kernel(c.hostRate);
    const Played played = play(kernel, c.hostRate, c.tone, 4096, swingingTrim);
    EXPECT_LT(levelDecibels(played.left, kLeftAmplitude), -100.0);
    EXPECT_LT(levelDecibels(played.right, kRightAmplitude), -100.0);
}

// Just above the host's Nyquist frequency (where the stop band starts), and
// the highest tone the device delivers.
const FoldCase kFoldCases[] = {
    {32000, 16050}, {32000, 22000}, {22050, 11100}, {22050, 20000},
    {16000, 8040}, {16000, 15000}, {8000, 4020}, {8000, 20000}, {44000, 22040},
};
INSTANTIATE_TEST_SUITE_P(AboveNyquist, SincFold, testing::ValuesIn(kFoldCases), foldName);

// ---------------------------------------------------------------------------
// At 44100 Hz with the device clock drifting against the host's, the ratio
// stays near 1 and the phase crawls through every fraction of a frame. The
// level of a 15 kHz tone must not follow it (linear interpolation's level
// swings by several dB there).
TEST(SincDrift, HoldsA15kHzToneSteadyWhileThePhaseCrawls)
{
    SincInterpolator kernel(44100);
    // 400 ppm: the phase crosses a whole frame every 2500 output frames.
    const Played played = play(kernel, 44100, 15000, 10240, [](uint32_t) { return 4e-4; });
    double lowest = 1e9, highest = -1e9;
    constexpr size_t kPiece = 256;
    for (size_t from = 0; from + kPiece <= played.left.size(); from += kPiece) {
        const Fit piece = fit(played.left, played.instants, 15000, kLeftAmplitude, 0.0, from, from + kPiece);
        lowest = std::min(lowest, piece.gainDecibels);
        highest = std::max(highest, piece.gainDecibels);
    }
    EXPECT_LT(highest - lowest, 0.01);
    EXPECT_NEAR(highest, 0.0, 0.05);
}

// ---------------------------------------------------------------------------
// The window and the read position.

// A window that runs past the end of the ring reads on from the ring's
// start, and gives the same bits as the same frames read in one piece. The
// same stream is played twice: once from ring counter 0, where no window
// reaches the ring's end, and once from a counter where the windows cross
// it halfway through the run (and the counter wraps past 2^32 there too).
TEST(SincWindow, AcrossTheRingsEndGivesWhatItGivesInOnePiece)
{
    for (double hostRate : {48000.0, 8000.0}) {
        SCOPED_TRACE(hostRate);
        SincInterpolator kernel(hostRate);
        const uint32_t frames = static_cast<uint32_t>(CaptureRing::kFrames / 4 * hostRate / kDeviceRate);
        const Played inOnePiece = play(kernel, hostRate, 997.0, frames, swingingTrim, 0);
        const uint64_t crossing = (uint64_t{1} << 32) - CaptureRing::kFrames / 8;
        const Played across = play(kernel, hostRate, 997.0, frames, swingingTrim, crossing);
        ASSERT_EQ(0, std::memcmp(inOnePiece.left.data(), across.left.data(), frames * sizeof(float)));
        ASSERT_EQ(0, std::memcmp(inOnePiece.right.data(), across.right.data(), frames * sizeof(float)));
        // The run really went past the ring's end.
        EXPECT_GT(static_cast<uint64_t>(across.end.frame - static_cast<uint32_t>(crossing)), CaptureRing::kFrames / 8);
        // And played the tone.
        EXPECT_NEAR(fit(across.left, across.instants, 997.0, kLeftAmplitude, 0.0).gainDecibels, 0.0, 0.05);
    }
}

// The kernel reads no frame outside its span: every other slot of the ring
// holds a NaN, which would reach the output through any coefficient.
TEST(SincWindow, ReadsNothingBeyondItsSpan)
{
    for (double hostRate : {44100.0, 48000.0, 192000.0, 32000.0, 8000.0}) {
        SCOPED_TRACE(hostRate);
        SincInterpolator kernel(hostRate);
        for (uint32_t start : {0u, 1000u, CaptureRing::kFrames - 7u}) {
            std::vector<RingFrame> ring(CaptureRing::kFrames, RingFrame{NAN, NAN});
            for (uint32_t j = 0; j < kernel.span(); ++j)
                ring[CaptureRing::slot(start + j)] = RingFrame{0.25f, -0.5f};
            for (double phase : {0.0, 0.3, 0.999999}) {
                ReadPosition position{start, phase};
                float left = 0.0f, right = 0.0f;
                kernel.play(ring.data(), position, Advance(kDeviceRate / hostRate, 0.001), &left, &right, 1);
                EXPECT_NEAR(left, 0.25f, 1e-4f) << "start " << start << " phase " << phase;
                EXPECT_NEAR(right, -0.5f, 1e-4f) << "start " << start << " phase " << phase;
            }
        }
    }
}

// Where an output frame sits in time: with a single click in the ring, each
// output frame is the filter's response at the distance from the instant it
// stands for (read position + delay + phase) to the click; a kernel whose
// delay() were off by a frame, or that read the phase backwards, would give
// the response somewhere else.
TEST(SincWindow, AnOutputFrameStandsForReadPositionPlusDelayPlusPhase)
{
    for (double hostRate : {48000.0, 96000.0, 22050.0}) {
        SCOPED_TRACE(hostRate);
        SincInterpolator kernel(hostRate);
        constexpr uint32_t kClick = 3000;
        std::vector<RingFrame> ring(CaptureRing::kFrames, RingFrame{0.0f, 0.0f});
        ring[kClick] = RingFrame{1.0f, -1.0f};
        const Advance advance(kDeviceRate / hostRate, 0.0017);
        ReadPosition position{kClick - kernel.span(), 0.0};
        double largestMiss = 0.0, largestResponse = 0.0;
        while (position.frame <= kClick) {
            const double instant = static_cast<double>(position.frame) + kernel.delay() + position.phase;
            const double expected = SincInterpolator::response(kernel.design(), static_cast<double>(kClick) - instant);
            float left = 0.0f, right = 0.0f;
            kernel.play(ring.data(), position, advance, &left, &right, 1);
            largestMiss = std::max({largestMiss, std::fabs(left - expected), std::fabs(right + expected)});
            largestResponse = std::max(largestResponse, std::fabs(expected));
        }
        EXPECT_LT(largestMiss, 1e-5 * largestResponse);
        // The click came through near its full height (the filter's centre
        // was met within a fraction of a frame).
        EXPECT_GT(largestResponse, 0.5 * SincInterpolator::response(kernel.design(), 0.0));
    }
}

// The read position moves on exactly as the linear kernel moves it for the
// same advance: the same frames and the same phases, bit for bit, whatever
// the ratio, trim and starting phase.
TEST(SincWindow, MovesTheReadPositionAsTheLinearKernelDoes)
{
    struct Case {
        double hostRate;
        double trim;
        double phase;
    };
    const Case cases[] = {
        {44100, 0.0, 0.0}, {44100, 3e-3, 0.5}, {44100, -3e-3, 0.999}, {48000, 1.234e-4, 0.1},
        {88200, -2e-3, 0.75}, {192000, 2.9e-3, 0.0}, {32000, 1e-3, 0.3}, {8000, -2.5e-3, 0.6},
        {22050, 0.0, 0.0}, {71359, 7e-4, 0.42},
    };
    LinearInterpolator linear;
    std::vector<RingFrame> ring(CaptureRing::kFrames, RingFrame{0.125f, 0.25f});
    std::vector<float> left(1000), right(1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostRate);
        SincInterpolator sinc(c.hostRate);
        const Advance advance(kDeviceRate / c.hostRate, c.trim);
        ReadPosition bySinc{4000, c.phase}, byLinear{4000, c.phase};
        for (uint32_t count : {1u, 7u, 64u, 1000u}) {
            sinc.play(ring.data(), bySinc, advance, left.data(), right.data(), count);
            linear.play(ring.data(), byLinear, advance, left.data(), right.data(), count);
            ASSERT_EQ(bySinc.frame, byLinear.frame);
            ASSERT_EQ(0, std::memcmp(&bySinc.phase, &byLinear.phase, sizeof(double)));
        }
    }
}

// ---------------------------------------------------------------------------
// The filter per host rate, and the kernels by name.

// At and above 44100 Hz the kernel adds under a millisecond; below, the
// filter is scaled with the host's Nyquist frequency, so it grows, and its
// window with it, in proportion to 44100 / host rate.
TEST(SincDesign, LatencyAndWindowFollowTheHostRate)
{
    for (double hostRate : {44100.0, 48000.0, 88200.0, 96000.0, 192000.0}) {
        SincInterpolator kernel(hostRate);
        EXPECT_LE(kernel.delay(), 44u) << hostRate;
        EXPECT_GE(kernel.span(), kernel.delay() + 1 + kernel.design().halfLength) << hostRate;
    }
    uint32_t previousSpan = 0;
    for (double hostRate : {44000.0, 32000.0, 22050.0, 16000.0, 11025.0, 8000.0}) {
        SincInterpolator kernel(hostRate);
        EXPECT_GT(kernel.span(), previousSpan) << hostRate;
        EXPECT_NEAR(kernel.span() * hostRate / kDeviceRate, 128.0, 4.0) << hostRate;
        EXPECT_EQ(kernel.delay(), kernel.span() / 2 - 1) << hostRate;
        EXPECT_EQ(kernel.span() % 4, 0u) << hostRate;
        previousSpan = kernel.span();
    }
}

TEST(InterpolatorFactory, MakesEachKernel)
{
    const std::unique_ptr<Interpolator> linear = makeInterpolator(Kernel::Linear, 48000);
    ASSERT_NE(linear, nullptr);
    EXPECT_NE(dynamic_cast<LinearInterpolator*>(linear.get()), nullptr);
    EXPECT_EQ(rateStagesFor(Kernel::Linear), 1u);

    const std::unique_ptr<Interpolator> sinc = makeInterpolator(Kernel::Sinc, 16000);
    ASSERT_NE(sinc, nullptr);
    ASSERT_NE(dynamic_cast<SincInterpolator*>(sinc.get()), nullptr);
    EXPECT_EQ(sinc->span(), SincInterpolator(16000).span());
    EXPECT_EQ(rateStagesFor(Kernel::Sinc), 3u);
}

// Exactly the two names, nothing like them.
TEST(InterpolatorFactory, KnowsTheKernelsByTheirExactNames)
{
    EXPECT_EQ(kernelNamed("linear"), Kernel::Linear);
    EXPECT_EQ(kernelNamed("sinc"), Kernel::Sinc);
    for (const char* other : {"cubic", "", "Sinc", "LINEAR", "sinc ", " linear", "sin", "sincc"})
        EXPECT_EQ(kernelNamed(other), std::nullopt) << '"' << other << '"';
    EXPECT_EQ(kernelNamed(nullptr), std::nullopt);
}

} // namespace
} // namespace DISTRHO
