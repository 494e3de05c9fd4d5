// What a recording of a tone holds besides the tone: the spectrum of a
// stretch through a Kaiser window (beta 20, side lobes below -190 dB) with
// FFTW, power summed over groups of 15 bins (a main lobe's width, so that a
// tone between bins or smeared by a drifting rate counts whole), each group
// read as the square of a sine's amplitude.
#pragma once

#include <cstdint>
#include <vector>

namespace lx4test {

class SpurMeter {
public:
    explicit SpurMeter(uint32_t frames);
    ~SpurMeter();
    SpurMeter(const SpurMeter&) = delete;
    SpurMeter& operator=(const SpurMeter&) = delete;

    struct Measure {
        double toneHertz;
        // The tone's level against a sine of `amplitude` (-inf without a tone).
        double toneDecibels;
        // The largest group between 20 Hz and 0.95 x the Nyquist frequency
        // more than `exclusion` from the tone, against the tone (without a
        // tone, against a sine of `amplitude`), and where it lies.
        double worstDecibels;
        double worstHertz;
        // The tone against everything else in that band.
        double sinadDecibels;
    };

    // `frames` samples at `rate` with a tone at `toneHertz` (0: the tone has
    // no place in the band, everything there counts).
    Measure measure(const float* samples, double rate, double toneHertz, double exclusionHertz, double amplitude);
    // The same about the strongest tone in the band.
    Measure measureStrongest(const float* samples, double rate, double exclusionHertz, double amplitude);

private:
    void transform(const float* samples);

    uint32_t frames_;
    std::vector<double> window_;
    std::vector<double> input_;
    std::vector<double> power_;
    void* spectrum_;
    void* plan_;
    double scale_;
};

} // namespace lx4test
