// Peak and RMS levels of an audio stream, per channel, in dBFS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lx4host {

class LevelMeter {
public:
    explicit LevelMeter(std::size_t channelCount);

    void add(std::size_t channel, const float* samples, std::size_t count);

    std::size_t channelCount() const noexcept { return channels_.size(); }
    // Finite samples taken into the levels.
    std::uint64_t measuredSampleCount(std::size_t channel) const { return channels_.at(channel).count; }

    // Largest finite absolute sample; 0 for silence.
    double peak(std::size_t channel) const { return channels_.at(channel).peak; }
    double rms(std::size_t channel) const;

    // 20 log10 of the above: -infinity for pure silence (or no samples).
    double peakDbfs(std::size_t channel) const;
    double rmsDbfs(std::size_t channel) const;

    // NaN and infinite samples are counted here and left out of the levels,
    // so one bad sample does not hide what the rest of the signal did.
    std::uint64_t nonFiniteCount(std::size_t channel) const { return channels_.at(channel).nonFinite; }

private:
    struct Channel {
        std::uint64_t count = 0;
        std::uint64_t nonFinite = 0;
        double peak = 0.0;
        double sumOfSquares = 0.0;
    };

    std::vector<Channel> channels_;
};

double amplitudeToDbfs(double amplitude);

// "-6.02" (two decimals), "-inf" for -infinity, "nan" for NaN.
std::string formatDbfs(double dbfs);

} // namespace lx4host
