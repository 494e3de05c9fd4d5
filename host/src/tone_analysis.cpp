/*
 * Finds the strongest frequency in a stretch of samples and tracks a live signal for that purpose.
 * The search removes the mean, applies a window, locates the highest FFT bin and then narrows the
 * frequency between its neighbours. ToneTracker counts frames over successive calls, notes the
 * first sound and keeps the latest samples in a ring, which it unrolls in time order for the
 * search.
 */
#include "lx4host/tone_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>

namespace lx4host {

namespace {

constexpr std::size_t kMinimumSamples = 16;
constexpr double kSilenceAmplitude = 1e-7;
constexpr double kPi = 3.14159265358979323846;

using Complex = std::complex<double>;

// In-place iterative radix-2 FFT; size is a power of two.
void fft(std::vector<Complex>& values)
{
    const std::size_t size = values.size();
    // Bit-reversal reordering: j follows i with its bits mirrored, so for size 8, i = 1 gives j =
    // 4 and i = 3 gives j = 6. The i < j test swaps each pair once; a second swap would undo it.
    for (std::size_t i = 1, j = 0; i < size; ++i) {
        std::size_t bit = size >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(values[i], values[j]);
    }
    // Merges transforms of half the length into longer ones, doubling until the whole array is one
    // transform.
    for (std::size_t length = 2; length <= size; length <<= 1) {
        const double angle = -2.0 * kPi / static_cast<double>(length);
        const std::size_t half = length / 2;
        for (std::size_t k = 0; k < half; ++k) {
            // Each twiddle factor computed directly: no drift over long sizes.
            const Complex twiddle = std::polar(1.0, angle * static_cast<double>(k));
            for (std::size_t start = 0; start < size; start += length) {
                const Complex even = values[start + k];
                const Complex odd = values[start + k + half] * twiddle;
                values[start + k] = even + odd;
                values[start + k + half] = even - odd;
            }
        }
    }
}

// |sum of signal[n] e^(-i 2 pi f n / rate)|^2 at any frequency f. The
// rotating phasor is recomputed exactly every 1024 samples.
double powerAt(const std::vector<double>& signal, double frequency, double sampleRate)
{
    // Unlike an FFT bin, the frequency here can be any value. The result is not normalised, which
    // is enough for comparing two frequencies over the same signal.
    const double omega = -2.0 * kPi * frequency / sampleRate;
    const Complex step = std::polar(1.0, omega);
    Complex sum = 0.0;
    constexpr std::size_t kBlock = 1024;
    for (std::size_t start = 0; start < signal.size(); start += kBlock) {
        Complex phasor = std::polar(1.0, omega * static_cast<double>(start));
        const std::size_t end = std::min(signal.size(), start + kBlock);
        for (std::size_t n = start; n < end; ++n) {
            sum += signal[n] * phasor;
            phasor *= step;
        }
    }
    return std::norm(sum);
}

} // namespace

std::optional<double> dominantFrequency(const float* samples, std::size_t count, double sampleRate)
{
    // The negated comparison also turns away NaN, for which every ordering test is false.
    if (count < kMinimumSamples || !(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return std::nullopt;

    std::vector<double> signal(count);
    double mean = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        // A non-finite sample becomes zero rather than being dropped, so the later samples keep
        // their place in time.
        signal[i] = std::isfinite(samples[i]) ? static_cast<double>(samples[i]) : 0.0;
        mean += signal[i];
    }
    mean /= static_cast<double>(count);
    double largest = 0.0;
    for (double& value : signal) {
        // Without this, a constant offset would leak through the window into the lowest bins. A
        // constant signal ends up near zero and leaves at the silence test.
        value -= mean;
        largest = std::max(largest, std::fabs(value));
    }
    if (largest <= kSilenceAmplitude)
        return std::nullopt;

    // Hann window: its transform has one main lobe four bins wide and low
    // side lobes, so the strongest peak is the strongest tone's.
    const double span = static_cast<double>(count - 1);
    for (std::size_t i = 0; i < count; ++i)
        signal[i] *= 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / span);

    // Coarse search: zero-padded to at least twice the length, so the bin
    // spacing is at most half the window's resolution.
    std::size_t size = 1;
    // For 36000 samples this gives 131072; at 48 kHz the bins are then about 0.37 Hz apart.
    while (size < 2 * count)
        size <<= 1;
    std::vector<Complex> bins(size, 0.0);
    std::copy(signal.begin(), signal.end(), bins.begin());
    fft(bins);
    // Bin 0 is the offset and is skipped. The upper half mirrors the lower one for real input.
    std::size_t peak = 1;
    for (std::size_t bin = 2; bin < size / 2; ++bin)
        if (std::norm(bins[bin]) > std::norm(bins[peak]))
            peak = bin;

    // Fine search: golden-section search of the windowed DFT magnitude between the
    // neighbouring bins, which lie inside the main lobe (unimodal there).
    const double binWidth = sampleRate / static_cast<double>(size);
    double low = std::max(0.0, (static_cast<double>(peak) - 1.0) * binWidth);
    double high = std::min(sampleRate / 2.0, (static_cast<double>(peak) + 1.0) * binWidth);
    const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = high - ratio * (high - low);
    double b = low + ratio * (high - low);
    double powerA = powerAt(signal, a, sampleRate);
    double powerB = powerAt(signal, b, sampleRate);
    // Each round keeps about 0.618 of the interval, and the surviving inner point falls where the
    // next round needs it, so one new power is computed per round. From two bins wide this takes
    // about 26 rounds; the absolute term ends the loop when bins are very narrow.
    while (high - low > 1e-5 * binWidth + 1e-9) {
        if (powerA < powerB) {
            low = a;
            a = b;
            powerA = powerB;
            b = low + ratio * (high - low);
            powerB = powerAt(signal, b, sampleRate);
        } else {
            high = b;
            b = a;
            powerB = powerA;
            a = high - ratio * (high - low);
            powerA = powerAt(signal, a, sampleRate);
        }
    }
    return (low + high) / 2.0;
}

ToneTracker::ToneTracker(double sampleRate, std::uint64_t ignoredFrames, std::size_t windowFrames)
    : sampleRate_(sampleRate), ignoredFrames_(ignoredFrames), ring_(windowFrames)
{
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate))
        throw std::invalid_argument("ToneTracker needs a positive sample rate");
    // An empty ring would leave add() no slot to write to.
    if (windowFrames == 0)
        throw std::invalid_argument("ToneTracker needs a window of at least one frame");
}

void ToneTracker::add(const float* samples, std::size_t count)
{
    // frames_ advances with each sample, also those skipped below, and so stays the position in
    // the whole stream.
    for (std::size_t i = 0; i < count; ++i, ++frames_) {
        const float sample = samples[i];
        // Sound inside the ignored frames still counts as the first sound; only the ring leaves
        // those frames out.
        if (!firstSound_ && sample != 0.0f && std::isfinite(sample))
            firstSound_ = frames_;
        if (!firstSound_ || frames_ < ignoredFrames_)
            continue;
        ring_[next_] = sample;
        next_ = next_ + 1 == ring_.size() ? 0 : next_ + 1;
        held_ = std::min(held_ + 1, ring_.size());
    }
}

std::optional<double> ToneTracker::firstSoundSeconds() const
{
    if (!firstSound_)
        return std::nullopt;
    return static_cast<double>(*firstSound_) / sampleRate_;
}

std::vector<float> ToneTracker::window() const
{
    std::vector<float> samples;
    samples.reserve(held_);
    // Once the ring is full, next_ is the slot to be overwritten next, hence the oldest. After 6
    // samples in a ring of 4 the order is 2, 3, 0, 1.
    const std::size_t oldest = held_ < ring_.size() ? 0 : next_;
    for (std::size_t i = 0; i < held_; ++i)
        samples.push_back(ring_[(oldest + i) % ring_.size()]);
    return samples;
}

std::optional<double> ToneTracker::dominantFrequency() const
{
    const std::vector<float> samples = window();
    // The qualified name reaches the free function; unqualified, the member would hide it.
    return lx4host::dominantFrequency(samples.data(), samples.size(), sampleRate_);
}

} // namespace lx4host
