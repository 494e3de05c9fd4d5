// What an output channel carries: when sound first appeared, and the
// frequency of its strongest tone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace lx4host {

// The frequency in Hz of the strongest DFT peak of the samples (with the
// mean removed, under a Hann window): a coarse FFT finds the peak, a search of
// the windowed DFT between its neighbours refines it. For a steady sine
// lasting a second or more the result is within a small fraction of a hertz.
// No value for fewer than 16 samples, a rate that is not positive, or a signal
// whose every sample is within 1e-7 of the mean (silence or a constant).
// Samples that are not finite count as 0.
std::optional<double> dominantFrequency(const float* samples, std::size_t count, double sampleRate);

// Follows one channel block by block. Remembers the first sound (the first
// finite sample that is not exactly 0) over the whole stream, and keeps the
// newest `windowFrames` samples of the stretch that begins at the later of
// the first sound and frame `ignoredFrames` (a settling time), for
// dominantFrequency.
class ToneTracker {
public:
    ToneTracker(double sampleRate, std::uint64_t ignoredFrames, std::size_t windowFrames);

    void add(const float* samples, std::size_t count);

    double sampleRate() const noexcept { return sampleRate_; }
    std::uint64_t frames() const noexcept { return frames_; }
    // Index of the first sound among all frames added; none while silent.
    std::optional<std::uint64_t> firstSoundFrame() const noexcept { return firstSound_; }
    std::optional<double> firstSoundSeconds() const;

    // Frames held for the frequency (at most windowFrames).
    std::size_t windowSize() const noexcept { return held_; }
    double windowSeconds() const { return static_cast<double>(held_) / sampleRate_; }
    // The held frames, oldest first.
    std::vector<float> window() const;
    std::optional<double> dominantFrequency() const;

private:
    double sampleRate_;
    std::uint64_t ignoredFrames_;
    std::vector<float> ring_; // windowFrames slots
    std::size_t next_ = 0;    // slot of the next sample
    std::size_t held_ = 0;
    std::uint64_t frames_ = 0;
    std::optional<std::uint64_t> firstSound_;
};

} // namespace lx4host
