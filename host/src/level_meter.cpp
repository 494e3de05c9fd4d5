/*
 * Gathers peak and RMS levels per channel over successive blocks of samples and gives them in
 * dBFS, with amplitude 1.0 as 0 dB.
 */
#include "lx4host/level_meter.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

namespace lx4host {

LevelMeter::LevelMeter(std::size_t channelCount) : channels_(channelCount) {}

void LevelMeter::add(std::size_t channel, const float* samples, std::size_t count)
{
    // at() throws for a channel beyond the number given at construction.
    Channel& state = channels_.at(channel);
    for (std::size_t i = 0; i < count; ++i) {
        const double sample = samples[i];
        if (!std::isfinite(sample)) {
            // Counted apart, because one NaN or infinity in the sum would spoil every later RMS.
            ++state.nonFinite;
            continue;
        }
        const double magnitude = std::fabs(sample);
        if (magnitude > state.peak)
            state.peak = magnitude;
        state.sumOfSquares += sample * sample;
        ++state.count;
    }
}

double LevelMeter::rms(std::size_t channel) const
{
    const Channel& state = channels_.at(channel);
    // Samples 0.5 and -0.5 give sqrt(0.5 / 2) = 0.5. With no finite samples the answer is 0, not 0
    // / 0.
    return state.count == 0 ? 0.0 : std::sqrt(state.sumOfSquares / static_cast<double>(state.count));
}

double LevelMeter::peakDbfs(std::size_t channel) const
{
    return amplitudeToDbfs(peak(channel));
}

double LevelMeter::rmsDbfs(std::size_t channel) const
{
    return amplitudeToDbfs(rms(channel));
}

double amplitudeToDbfs(double amplitude)
{
    // Silence has no logarithm; formatDbfs prints this as "-inf".
    if (amplitude <= 0.0)
        return -std::numeric_limits<double>::infinity();
    // Amplitude 0.5 gives about -6.02.
    return 20.0 * std::log10(amplitude);
}

std::string formatDbfs(double dbfs)
{
    if (std::isnan(dbfs))
        return "nan";
    if (std::isinf(dbfs))
        return dbfs < 0 ? "-inf" : "inf";
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", dbfs);
    return text;
}

} // namespace lx4host
