/*
 * Sample arrays go into a meter through add, one channel at a time, and the accumulated peak, RMS
 * and counts are then checked as numbers or as formatDbfs text. State builds up over successive
 * add calls, so each test makes its own meter. Expected decibels are 20*log10 of a linear level
 * where 1.0 is full scale.
 */
#include "lx4host/level_meter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace lx4host {
namespace {

TEST(LevelMeter, SilenceIsMinusInfinity)
{
    LevelMeter meter(2);
    const std::vector<float> silence(64, 0.0f);
    meter.add(0, silence.data(), silence.size());
    EXPECT_TRUE(std::isinf(meter.peakDbfs(0)) && meter.peakDbfs(0) < 0);
    EXPECT_TRUE(std::isinf(meter.rmsDbfs(0)) && meter.rmsDbfs(0) < 0);
    EXPECT_EQ(formatDbfs(meter.peakDbfs(0)), "-inf");
    EXPECT_EQ(formatDbfs(meter.rmsDbfs(1)), "-inf"); // nothing measured at all
}

TEST(LevelMeter, MeasuresPeakAndRmsPerChannel)
{
    // For a constant signal peak and RMS agree: 20*log10(0.5) = -6.0206. Channel 1 holds -0.25, so
    // its peak of -12.0412 also shows that the sign is dropped.
    LevelMeter meter(2);
    const std::vector<float> half(100, 0.5f);
    const std::vector<float> quarter(100, -0.25f);
    meter.add(0, half.data(), half.size());
    meter.add(1, quarter.data(), quarter.size());
    EXPECT_NEAR(meter.peakDbfs(0), -6.0206, 1e-3);
    EXPECT_NEAR(meter.rmsDbfs(0), -6.0206, 1e-3);
    EXPECT_NEAR(meter.peakDbfs(1), -12.0412, 1e-3);
    EXPECT_EQ(formatDbfs(meter.peakDbfs(1)), "-12.04");
}

TEST(LevelMeter, RmsOfAFullScaleSineIsThreeDecibelsDown)
{
    LevelMeter meter(1);
    // 4800 samples at 48 per period make 100 whole periods, so the RMS is 1/sqrt(2), or -3.0103
    // dB, and sample 12 lands on the crest.
    std::vector<float> sine(4800);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<float>(std::sin(2.0 * M_PI * static_cast<double>(i) / 48.0));
    meter.add(0, sine.data(), 2400);
    meter.add(0, sine.data() + 2400, 2400); // spread over calls, as blocks are
    EXPECT_NEAR(meter.peakDbfs(0), 0.0, 1e-3);
    EXPECT_NEAR(meter.rmsDbfs(0), -3.0103, 1e-3);
    // Each half holds 50 whole periods and would give the same levels alone; only this count
    // proves that the second add did not start over.
    EXPECT_EQ(meter.measuredSampleCount(0), 4800u);
}

TEST(LevelMeter, CountsNonFiniteSamplesApart)
{
    LevelMeter meter(1);
    // One infinity let into the peak would hide the real 0.5, and one NaN would spoil the RMS sum.
    const float samples[] = {0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -0.5f};
    meter.add(0, samples, 4);
    EXPECT_EQ(meter.nonFiniteCount(0), 2u);
    EXPECT_EQ(meter.measuredSampleCount(0), 2u);
    EXPECT_NEAR(meter.peak(0), 0.5, 1e-9);
}

TEST(LevelMeter, RejectsAChannelItDoesNotHave)
{
    LevelMeter meter(2);
    const float sample = 0.0f;
    // Channels count from zero, so 2 is the first invalid index of a two-channel meter.
    EXPECT_THROW(meter.add(2, &sample, 1), std::out_of_range);
}

TEST(FormatDbfs, UsesTwoDecimalsAndNamesInfinityAndNaN)
{
    EXPECT_EQ(formatDbfs(-6.0206), "-6.02");
    EXPECT_EQ(formatDbfs(0.0), "0.00");
    EXPECT_EQ(formatDbfs(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(formatDbfs(std::numeric_limits<double>::quiet_NaN()), "nan");
}

} // namespace
} // namespace lx4host
