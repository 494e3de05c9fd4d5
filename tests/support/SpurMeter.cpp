/*
 * Measures how much of a recorded stretch lies outside its tone. The constructor prepares the
 * window, the FFTW plan and the scale once; transform then leaves scaled bin powers in power_,
 * from which measure sums the tone and the groups around it. measureStrongest finds the tone first
 * and hands over to measure, which transforms the same samples again. The buffers are overwritten
 * by each call, so one meter serves one thread at a time.
 */
#include "SpurMeter.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cmath>

namespace lx4test {

namespace {

constexpr double kBeta = 20.0;
constexpr int64_t kHalfGroup = 7;

// Sums the power series of I0, where term k is the one before times (x / 2k) squared. It ends once
// a term no longer changes the sum in double precision.
double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 500 && term > sum * 1e-17; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

} // namespace

SpurMeter::SpurMeter(uint32_t frames)
    : frames_(frames), window_(frames), input_(frames), power_(frames / 2 + 1)
{
    auto* spectrum = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * (frames / 2 + 1)));
    spectrum_ = spectrum;
    // The plan is tied to these two buffers, so neither may be reallocated while it lives.
    // FFTW_ESTIMATE plans without running trial transforms over them.
    plan_ = fftw_plan_dft_r2c_1d(static_cast<int>(frames), input_.data(), spectrum, FFTW_ESTIMATE);
    double energy = 0.0;
    for (uint32_t n = 0; n < frames; ++n) {
        const double r = 2.0 * n / (frames - 1) - 1.0;
        window_[n] = besselI0(kBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / besselI0(kBeta);
        energy += window_[n] * window_[n];
    }
    // A sine of amplitude B has a windowed spectrum whose power adds up to
    // frames x B^2 / 2 x energy (Parseval), half of it on the positive
    // frequencies this transform gives.
    scale_ = 4.0 / (static_cast<double>(frames) * energy);
}

SpurMeter::~SpurMeter()
{
    fftw_destroy_plan(static_cast<fftw_plan>(plan_));
    fftw_free(spectrum_);
}

void SpurMeter::transform(const float* samples)
{
    for (uint32_t n = 0; n < frames_; ++n)
        input_[n] = samples[n] * window_[n];
    fftw_execute(static_cast<fftw_plan>(plan_));
    const auto* spectrum = static_cast<const fftw_complex*>(spectrum_);
    for (uint32_t k = 0; k <= frames_ / 2; ++k)
        power_[k] = (spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1]) * scale_;
}

SpurMeter::Measure SpurMeter::measure(const float* samples, double rate, double toneHertz, double exclusionHertz,
                                            double amplitude)
{
    transform(samples);
    const double binHertz = rate / frames_;
    const auto binOf = [&](double hertz) { return static_cast<int64_t>(std::lround(hertz / binHertz)); };
    const int64_t last = static_cast<int64_t>(frames_ / 2);
    const double input = amplitude * amplitude;
    double tone = 0.0;
    if (toneHertz > 0.0)
        for (int64_t k = std::max<int64_t>(0, binOf(toneHertz - exclusionHertz)); k <= std::min(last, binOf(toneHertz + exclusionHertz)); ++k)
            tone += power_[k];
    const double reference = toneHertz > 0.0 ? tone : input;
    Measure result{toneHertz, toneHertz > 0.0 ? 10.0 * std::log10(tone / input) : -INFINITY, -INFINITY, 0.0, INFINITY};
    const int64_t from = binOf(20.0), to = binOf(0.95 * rate / 2.0);
    double rest = 0.0;
    for (int64_t k = from; k <= to; ++k) {
        // The test is on the group's centre, so a group just outside the exclusion still takes in
        // up to seven bins from inside it.
        if (toneHertz > 0.0 && std::fabs(k * binHertz - toneHertz) <= exclusionHertz)
            continue;
        rest += power_[k];
        double group = 0.0;
        for (int64_t j = std::max<int64_t>(0, k - kHalfGroup); j <= std::min(last, k + kHalfGroup); ++j)
            group += power_[j];
        // The tiny addend keeps the logarithm finite for a group without power, which reads -3000
        // dB.
        const double decibels = 10.0 * std::log10(group / reference + 1e-300);
        if (decibels > result.worstDecibels) {
            result.worstDecibels = decibels;
            result.worstHertz = k * binHertz;
        }
    }
    if (toneHertz > 0.0 && rest > 0.0)
        result.sinadDecibels = 10.0 * std::log10(tone / rest);
    return result;
}

SpurMeter::Measure SpurMeter::measureStrongest(const float* samples, double rate, double exclusionHertz, double amplitude)
{
    transform(samples);
    const double binHertz = rate / frames_;
    int64_t best = static_cast<int64_t>(std::lround(20.0 / binHertz));
    // The strict comparison keeps the lowest of equal bins. The result is a bin's centre, up to
    // half a bin from the real tone.
    for (int64_t k = best; k <= static_cast<int64_t>(frames_ / 2); ++k)
        best = power_[k] > power_[best] ? k : best;
    return measure(samples, rate, best * binHertz, exclusionHertz, amplitude);
}

} // namespace lx4test
