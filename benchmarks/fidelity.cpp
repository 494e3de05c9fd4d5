// How faithfully, and at what cost, each converter turns the 44100 Hz device
// stream into the host's rate: our two interpolation kernels through the
// renderer's seam, libsamplerate's three sinc converters and speexdsp's
// resampler at qualities 4 and 10. All are fed the same stereo tones and the
// same slowly drifting ratio, in blocks of 64 output frames, and their left
// channel is analysed with a Kaiser-windowed FFT; then each is timed on
// blocks of 256.
//
//   lx4_fidelity           the full set (about 30 s)
//   lx4_fidelity --quick   two host rates, two tones, short analysis
//   lx4_fidelity --renderer [--quick]
//                          the sinc kernel through the whole renderer, with
//                          each rate law making the trim: a device off the
//                          host's clock delivering periods a little late
//   lx4_fidelity --wav FILE [--from S]
//                          the same analysis of a recording: the left
//                          channel of a 32-bit float WAV file (as
//                          `lx4-host run --wav` writes it) from S seconds on
//                          (9), its strongest tone, the worst spur more than
//                          50 Hz from it and the SINAD
#include "Capture.hpp"
#include "CaptureTestAccess.hpp"
#include "DeliveryDelays.hpp"
#include "Interpolation.hpp"
#include "SincInterpolator.hpp"
#include "SpurMeter.hpp"

#include <samplerate.h>
#include <speex/speex_resampler.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace DISTRHO;

constexpr double kDeviceRate = 44100.0;
constexpr double kTwoPi = 6.283185307179586476925;
constexpr double kAmplitude = 0.5;
// Blocks for the analysis: short, so that the steps of the ratio from one
// block to the next (the ratio is constant within a block, as in the
// renderer) stay far below what is measured; the frequency steps of 256-frame
// blocks at 8000 Hz would lay sidebands near -85 dB beside a 3.6 kHz tone.
constexpr uint32_t kAnalysisBlock = 64;
// Blocks for the timing, of a common host size.
constexpr uint32_t kTimingBlock = 256;
constexpr uint32_t kTimingFrames = 1u << 17;
constexpr uint32_t kTimingRuns = 5;
constexpr double kMeanTrim = 2e-3;
// Output frames dropped before the analysis: the library converters start
// with a filter full of silence.
constexpr uint32_t kWarmUp = 4096;

// The ratio's drift: 44100 / host rate x (1 + trim), the trim a slow swing
// of 1e-4 around 2e-3, as the renderer's rate trim moves under clock drift.
// The offset keeps the images that a ratio of exactly 1 would lay on the
// tone itself (at 44100 Hz) 88 Hz away from it, where they are measured.
double trimAt(double seconds)
{
    return kMeanTrim + 1e-4 * std::sin(kTwoPi * seconds / 20.0);
}

// Tone frame n of the device stream, both channels (the right one a
// quarter turn ahead), in single precision as the device delivers it.
struct ToneSource {
    double frequency;
    uint64_t next = 0;
    void take(float* interleaved, uint32_t frames)
    {
        for (uint32_t i = 0; i < frames; ++i, ++next) {
            const double angle = kTwoPi * frequency * static_cast<double>(next) / kDeviceRate;
            interleaved[2 * i] = static_cast<float>(kAmplitude * std::sin(angle));
            interleaved[2 * i + 1] = static_cast<float>(kAmplitude * std::cos(angle));
        }
    }
};

using Clock = std::chrono::steady_clock;

// One converter at one host rate, producing output frames block by block.
class Converter {
public:
    virtual ~Converter() = default;
    // Writes `count` frames of the left channel to `left`; the time spent in
    // the conversion itself is added to `nanoseconds` (and the time spent
    // telling it a new ratio, where that is a call of its own, to
    // `rateNanoseconds`).
    virtual void convert(double trim, float* left, uint32_t count) = 0;
    double nanoseconds = 0.0;
    double rateNanoseconds = 0.0;
};

double elapsed(Clock::time_point since)
{
    return std::chrono::duration<double, std::nano>(Clock::now() - since).count();
}

// Our kernels, driven as the renderer drives them: a ring filled ahead of
// the window, the read position moved on by the block's advance.
class KernelConverter final : public Converter {
public:
    KernelConverter(std::unique_ptr<Interpolator> kernel, double hostRate, double frequency)
        : kernel_(std::move(kernel)), nominal_(kDeviceRate / hostRate), source_{frequency}
    {
    }
    void convert(double trim, float* left, uint32_t count) override
    {
        const Advance advance(nominal_, trim);
        const uint64_t needed = read_ + kernel_->span() + static_cast<uint64_t>(count) * (advance.whole + 1) + 1;
        float frame[2];
        while (source_.next < needed) {
            const uint64_t n = source_.next;
            source_.take(frame, 1);
            ring_[CaptureRing::slot(n)] = RingFrame{frame[0], frame[1]};
        }
        right_.resize(count);
        const uint32_t before = position_.frame;
        const Clock::time_point start = Clock::now();
        kernel_->play(ring_.data(), position_, advance, left, right_.data(), count);
        nanoseconds += elapsed(start);
        read_ += position_.frame - before;
    }

private:
    std::unique_ptr<Interpolator> kernel_;
    double nominal_;
    ToneSource source_;
    std::vector<RingFrame> ring_ = std::vector<RingFrame>(CaptureRing::kFrames);
    ReadPosition position_{0, 0.0};
    uint64_t read_ = 0;
    std::vector<float> right_;
};

// Keeps unconsumed interleaved input for the library converters.
struct InputQueue {
    ToneSource source;
    std::vector<float> frames; // interleaved
    void ensure(uint32_t count)
    {
        const size_t have = frames.size() / 2;
        if (have >= count)
            return;
        frames.resize(2 * static_cast<size_t>(count));
        source.take(frames.data() + 2 * have, static_cast<uint32_t>(count - have));
    }
    void consume(uint32_t count) { frames.erase(frames.begin(), frames.begin() + 2 * static_cast<ptrdiff_t>(count)); }
};

// libsamplerate: src_process with the block's ratio (libsamplerate moves
// from the previous block's ratio to it across the block).
class LibsamplerateConverter final : public Converter {
public:
    LibsamplerateConverter(int type, double hostRate, double frequency) : hostRate_(hostRate), input_{ToneSource{frequency}, {}}
    {
        int error = 0;
        state_ = src_new(type, 2, &error);
    }
    ~LibsamplerateConverter() override { src_delete(state_); }
    bool ready() const { return state_ != nullptr; }
    void convert(double trim, float* left, uint32_t count) override
    {
        output_.resize(2 * static_cast<size_t>(count));
        uint32_t produced = 0;
        while (produced < count) {
            const uint32_t offered = static_cast<uint32_t>(std::ceil((count - produced) * kDeviceRate / hostRate_ * 1.01)) + 16;
            input_.ensure(offered);
            SRC_DATA data{};
            data.data_in = input_.frames.data();
            data.input_frames = offered;
            data.data_out = output_.data() + 2 * static_cast<size_t>(produced);
            data.output_frames = count - produced;
            data.src_ratio = hostRate_ / (kDeviceRate * (1.0 + trim));
            const Clock::time_point start = Clock::now();
            const int error = src_process(state_, &data);
            nanoseconds += elapsed(start);
            if (error != 0) {
                std::fprintf(stderr, "libsamplerate: %s\n", src_strerror(error));
                std::exit(1);
            }
            input_.consume(static_cast<uint32_t>(data.input_frames_used));
            produced += static_cast<uint32_t>(data.output_frames_gen);
        }
        for (uint32_t i = 0; i < count; ++i)
            left[i] = output_[2 * i];
    }

private:
    double hostRate_;
    SRC_STATE* state_ = nullptr;
    InputQueue input_;
    std::vector<float> output_;
};

// speexdsp: the ratio given as a fraction before every block. speexdsp
// rescales its position by the new denominator in 32-bit arithmetic, which
// overflows (and leaves the state broken) unless the denominators stay below
// 65536; and it reduces the fraction first, so a denominator that shares
// factors with the numerator shrinks and the position is cut to its coarser
// grid at every change. The fraction is therefore n / 65521, a prime: a step
// of 1.5e-5 in the ratio, coarser than the trim's moves but never reduced.
// A new fraction makes speexdsp recompute its interpolation table, which is
// timed apart (rateNanoseconds).
class SpeexConverter final : public Converter {
public:
    SpeexConverter(int quality, double hostRate, double frequency)
        : hostRate_(static_cast<spx_uint32_t>(hostRate)),
          input_{ToneSource{frequency}, {}}
    {
        int error = 0;
        state_ = speex_resampler_init_frac(2, numeratorFor(0.0), kDenominator, 44100, hostRate_, quality, &error);
    }
    ~SpeexConverter() override { speex_resampler_destroy(state_); }
    bool ready() const { return state_ != nullptr; }
    void convert(double trim, float* left, uint32_t count) override
    {
        Clock::time_point start = Clock::now();
        if (speex_resampler_set_rate_frac(state_, numeratorFor(trim), kDenominator, 44100, hostRate_) != RESAMPLER_ERR_SUCCESS) {
            std::fprintf(stderr, "speexdsp refused the ratio\n");
            std::exit(1);
        }
        rateNanoseconds += elapsed(start);
        output_.resize(2 * static_cast<size_t>(count));
        uint32_t produced = 0;
        while (produced < count) {
            const uint32_t offered = static_cast<uint32_t>(std::ceil((count - produced) * kDeviceRate / hostRate_ * 1.01)) + 16;
            input_.ensure(offered);
            spx_uint32_t inLength = offered;
            spx_uint32_t outLength = count - produced;
            start = Clock::now();
            speex_resampler_process_interleaved_float(state_, input_.frames.data(), &inLength,
                                                      output_.data() + 2 * static_cast<size_t>(produced), &outLength);
            nanoseconds += elapsed(start);
            input_.consume(inLength);
            produced += outLength;
        }
        for (uint32_t i = 0; i < count; ++i)
            left[i] = output_[2 * i];
    }

private:
    spx_uint32_t numeratorFor(double trim) const
    {
        return static_cast<spx_uint32_t>(std::lround(kDenominator * kDeviceRate * (1.0 + trim) / hostRate_));
    }
    static constexpr spx_uint32_t kDenominator = 65521;
    spx_uint32_t hostRate_;
    SpeexResamplerState* state_ = nullptr;
    InputQueue input_;
    std::vector<float> output_;
};

// The exact tone at the instants the drifting ratio asks for, rounded to
// single precision: what the analysis itself can see.
class IdealConverter final : public Converter {
public:
    IdealConverter(double hostRate, double frequency) : nominal_(kDeviceRate / hostRate), frequency_(frequency) {}
    void convert(double trim, float* left, uint32_t count) override
    {
        const double ratio = nominal_ * (1.0 + trim);
        for (uint32_t i = 0; i < count; ++i) {
            left[i] = static_cast<float>(kAmplitude * std::sin(kTwoPi * frequency_ * instant_ / kDeviceRate));
            instant_ += ratio;
        }
    }

private:
    double nominal_;
    double frequency_;
    double instant_ = 0.0;
};

struct ConverterKind {
    const char* name;
    std::unique_ptr<Converter> (*make)(double hostRate, double frequency);
};

template <int Type>
std::unique_ptr<Converter> makeLibsamplerate(double hostRate, double frequency)
{
    auto converter = std::make_unique<LibsamplerateConverter>(Type, hostRate, frequency);
    return converter->ready() ? std::move(converter) : nullptr;
}

template <int Quality>
std::unique_ptr<Converter> makeSpeex(double hostRate, double frequency)
{
    auto converter = std::make_unique<SpeexConverter>(Quality, hostRate, frequency);
    return converter->ready() ? std::move(converter) : nullptr;
}

const ConverterKind kConverters[] = {
    {"ideal (analysis floor)", [](double r, double f) -> std::unique_ptr<Converter> { return std::make_unique<IdealConverter>(r, f); }},
    {"lx4 linear", [](double r, double f) -> std::unique_ptr<Converter> {
         return std::make_unique<KernelConverter>(std::make_unique<LinearInterpolator>(), r, f);
     }},
    {"lx4 sinc", [](double r, double f) -> std::unique_ptr<Converter> {
         return std::make_unique<KernelConverter>(std::make_unique<SincInterpolator>(r), r, f);
     }},
    {"src SINC_FASTEST", makeLibsamplerate<SRC_SINC_FASTEST>},
    {"src SINC_MEDIUM", makeLibsamplerate<SRC_SINC_MEDIUM_QUALITY>},
    {"src SINC_BEST", makeLibsamplerate<SRC_SINC_BEST_QUALITY>},
    {"speex q4", makeSpeex<4>},
    {"speex q10", makeSpeex<10>},
};
constexpr size_t kConverterCount = sizeof(kConverters) / sizeof(kConverters[0]);

struct AnalysisSettings {
    std::vector<double> hostRates;
    std::vector<double> tones;
    uint32_t analysisFrames;
};

std::string formatDecibels(double value)
{
    char text[32];
    if (std::isinf(value))
        std::snprintf(text, sizeof text, "-inf");
    else
        std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Three decimals, without a minus sign on a level that rounds to zero.
std::string formatLevel(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return std::strcmp(text, "-0.000") == 0 ? "0.000" : text;
}

// The left channel of a 32-bit float WAV file, and its rate; false when the
// file is not one.
bool readWav(const char* path, std::vector<float>& left, double& rate)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto u16 = [&](size_t at) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8); };
    const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;
    uint32_t channels = 0, bits = 0, format = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = u32(at + 4);
        const size_t body = at + 8;
        if (body + size > bytes.size())
            return false;
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16) {
            format = u16(body);
            channels = u16(body + 2);
            rate = u32(body + 4);
            bits = u16(body + 14);
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            if (format != 3 || bits != 32 || channels == 0)
                return false;
            const size_t frames = size / (4 * channels);
            left.resize(frames);
            for (size_t n = 0; n < frames; ++n)
                std::memcpy(&left[n], bytes.data() + body + 4 * channels * n, 4);
            return true;
        }
        at = body + size + (size & 1);
    }
    return false;
}

// The analysis of a recording: 2^16 frames from `fromSeconds` on.
int analyseRecording(const char* path, double fromSeconds)
{
    std::vector<float> left;
    double rate = 0.0;
    if (!readWav(path, left, rate) || !(rate > 0.0)) {
        std::fprintf(stderr, "%s is not a 32-bit float WAV file\n", path);
        return 1;
    }
    constexpr uint32_t kFrames = 65536;
    const size_t from = static_cast<size_t>(fromSeconds * rate);
    if (left.size() < from + kFrames) {
        std::fprintf(stderr, "%s holds %.2f s, fewer than %.2f s from %.2f s on\n", path, left.size() / rate, kFrames / rate, fromSeconds);
        return 1;
    }
    lx4test::SpurMeter spectrum(kFrames);
    const lx4test::SpurMeter::Measure result = spectrum.measureStrongest(left.data() + from, rate, 50.0, kAmplitude);
    const double tone = result.toneHertz;
    std::printf("recording: %s, %.0f Hz, %u frames from %.2f s\n", path, rate, kFrames, fromSeconds);
    std::printf("tone: %.1f Hz at %s dB against amplitude 0.5\n", tone, formatLevel(result.toneDecibels).c_str());
    std::printf("worst spur: %s dBc at %.0f Hz (more than 50 Hz from the tone, 20 Hz to %.0f Hz)\n",
                formatDecibels(result.worstDecibels).c_str(), result.worstHertz, 0.95 * rate / 2.0);
    std::printf("SINAD: %.1f dB\n", result.sinadDecibels);
    return 0;
}

// The renderer plays a tone that the device delivers in periods of
// `period` frames, each 1 ms +- 1 ms late (a fixed sequence), its clock
// `drift` off the host's, in blocks of `block`; the left channel of
// `frames` output frames from `fromSeconds` on, when the loop has long
// settled, is analysed as above, around the tone where the drift puts it.
lx4test::SpurMeter::Measure playThroughRenderer(RateLaw law, double hostRate, double tone, double drift,
                                                uint32_t period, uint32_t block, double fromSeconds,
                                                uint32_t frames, lx4test::SpurMeter& spectrum)
{
    auto engine = std::make_unique<Input::Capture>(Kernel::Sinc, hostRate, law);
    auto device = std::make_unique<ma_device>();
    device->pUserData = engine.get();
    CaptureTestAccess::openStream(*engine);
    ToneSource source{tone};
    std::vector<float> delivery(2 * static_cast<size_t>(period)), left(block), right(block), kept;
    float* outputs[2] = {left.data(), right.data()};
    const double deviceRate = kDeviceRate * (1.0 + drift);
    const double blockSeconds = block / hostRate;
    const uint64_t firstKept = static_cast<uint64_t>(fromSeconds * hostRate);
    lx4test::DeliveryDelays delays;
    const auto delay = [&delays] { return delays.next(); };
    uint64_t periods = 0, blocks = 0;
    double nextDelivery = period / deviceRate + delay();
    while (kept.size() < frames) {
        const double hostTime = blocks * blockSeconds;
        if (nextDelivery <= hostTime) {
            source.take(delivery.data(), period);
            Input::Capture::receive(device.get(), nullptr, delivery.data(), period);
            ++periods;
            nextDelivery = std::max(nextDelivery, (periods + 1) * period / deviceRate + delay());
            continue;
        }
        engine->render(outputs, block, hostRate);
        for (uint32_t i = 0; i < block && kept.size() < frames; ++i)
            if (blocks * block + i >= firstKept)
                kept.push_back(left[i]);
        ++blocks;
    }
    // The device's tone, played at the device's own pace.
    const double toneHertz = tone * (1.0 + drift);
    const double exclusion = std::max(30.0, 16.0 * hostRate / frames);
    return spectrum.measure(kept.data(), hostRate, toneHertz, exclusion, kAmplitude);
}

int rendererTables(bool quick)
{
    const std::vector<double> hostRates = quick ? std::vector<double>{48000} : std::vector<double>{48000, 96000, 192000};
    const std::vector<double> tones = quick ? std::vector<double>{15000} : std::vector<double>{1000, 15000, 20000};
    const std::vector<double> drifts = quick ? std::vector<double>{-300} : std::vector<double>{-1000, 100};
    const uint32_t frames = quick ? 8192 : 65536;
    const double from = quick ? 20.0 : 60.0;
    lx4test::SpurMeter spectrum(frames);
    std::printf("The sinc kernel through the whole renderer: blocks of 256, device periods of 128 and bursts of\n"
                "1024 frames, each 1 ms +- 1 ms late, the device's clock off the host's by the drift; %u output\n"
                "frames from %.0f s on; worst (dB) / level (dB) as above, around the tone at the device's pace.\n\n",
                frames, from);
    for (double hostRate : hostRates) {
        std::printf("Host %.0f Hz\n| rate control | delivery | drift (ppm) |", hostRate);
        for (double tone : tones)
            std::printf(" %.0f Hz |", tone);
        std::printf("\n|---|---:|---:|");
        for (size_t t = 0; t < tones.size(); ++t)
            std::printf("---:|");
        std::printf("\n");
        for (const RateLaw law : {RateLaw::Proportional, RateLaw::Locked})
            for (const uint32_t period : {128u, 1024u})
                for (double drift : drifts) {
                    std::printf("| %s | %u | %+.0f |", definitionOf(SettingKey::rateControl).choices[static_cast<size_t>(law)],
                                period, drift);
                    for (double tone : tones) {
                        const lx4test::SpurMeter::Measure result =
                            playThroughRenderer(law, hostRate, tone, drift * 1e-6, period, 256, from, frames, spectrum);
                        std::printf(" %s / %s |", formatDecibels(result.worstDecibels).c_str(),
                                    formatLevel(result.toneDecibels).c_str());
                    }
                    std::printf("\n");
                }
        std::printf("\n");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    AnalysisSettings settings{{44100, 48000, 88200, 96000, 192000, 32000, 22050, 16000, 8000},
                      {20, 1000, 5000, 10000, 15000, 20000},
                      65536};
    uint32_t timingFrames = kTimingFrames;
    const char* wav = nullptr;
    double fromSeconds = 9.0;
    bool renderer = false, quick = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--renderer") == 0) {
            renderer = true;
        } else if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
            settings = AnalysisSettings{{48000, 8000}, {1000, 20000}, 8192};
            timingFrames = 8192;
        } else if (std::strcmp(argv[i], "--wav") == 0 && i + 1 < argc) {
            wav = argv[++i];
        } else if (std::strcmp(argv[i], "--from") == 0 && i + 1 < argc) {
            fromSeconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--quick] | --renderer [--quick] | --wav FILE [--from SECONDS]\n", argv[0]);
            return 2;
        }
    }
    if (wav != nullptr)
        return analyseRecording(wav, fromSeconds);
    if (renderer)
        return rendererTables(quick);

    std::printf("Converters fed a 44100 Hz stereo tone of amplitude 0.5; ratio = 44100 / host rate x (1 + trim),\n"
                "trim = 2e-3 + 1e-4 sin(2 pi t / 20 s), set before every block of %u output frames.\n"
                "Analysis of the left channel: %u output frames after %u dropped, Kaiser window (beta 20),\n"
                "power in 15-bin groups. 'worst' is the largest group between 20 Hz and 0.95 x host Nyquist\n"
                "more than max(30 Hz, 16 bins) from the tone, in dB relative to the tone; for a tone above\n"
                "0.95 x the host's Nyquist frequency (marked *) the tone has no place in the output, and it is\n"
                "all that lies in that band, relative to the input tone. 'level': the tone's level relative\n"
                "to the input's, in dB. 'ideal': the exact tone at the same instants in single precision.\n\n",
                kAnalysisBlock, settings.analysisFrames, kWarmUp);

    lx4test::SpurMeter spectrum(settings.analysisFrames);
    const uint32_t total = kWarmUp + settings.analysisFrames;
    std::vector<float> output(std::max(total, timingFrames));

    for (double hostRate : settings.hostRates) {
        std::printf("Host %.0f Hz: worst (dB) / level (dB)\n| converter |", hostRate);
        for (double tone : settings.tones)
            std::printf(" %.0f Hz%s |", tone, tone >= 0.95 * hostRate / 2.0 ? "*" : "");
        std::printf("\n|---|");
        for (size_t t = 0; t < settings.tones.size(); ++t)
            std::printf("---:|");
        std::printf("\n");
        for (const ConverterKind& kind : kConverters) {
            std::printf("| %s |", kind.name);
            for (double tone : settings.tones) {
                const bool folded = tone >= 0.95 * hostRate / 2.0;
                if (folded && kind.make == kConverters[0].make) {
                    std::printf(" |");
                    continue;
                }
                std::unique_ptr<Converter> converter = kind.make(hostRate, tone);
                if (!converter) {
                    std::fprintf(stderr, "%s could not be set up\n", kind.name);
                    return 1;
                }
                for (uint32_t done = 0; done < total; done += kAnalysisBlock) {
                    const uint32_t count = std::min(kAnalysisBlock, total - done);
                    converter->convert(trimAt(done / hostRate), output.data() + done, count);
                }
                // A ratio above the nominal one plays the tone higher.
                const double toneHertz = folded ? 0.0 : tone * (1.0 + kMeanTrim);
                const double exclusion = std::max(30.0, 16.0 * hostRate / settings.analysisFrames);
                const lx4test::SpurMeter::Measure result = spectrum.measure(output.data() + kWarmUp, hostRate, toneHertz, exclusion, kAmplitude);
                if (folded)
                    std::printf(" %s |", formatDecibels(result.worstDecibels).c_str());
                else
                    std::printf(" %s / %s |", formatDecibels(result.worstDecibels).c_str(), formatLevel(result.toneDecibels).c_str());
            }
            std::printf("\n");
        }
        std::printf("\n");
    }

    std::printf("ns per stereo output frame: time inside the converter over %u frames of a 1 kHz tone in blocks\n"
                "of %u with the same drift, the least of %u runs (the converters taking turns), which leaves out\n"
                "most of what other processes on the machine cost; for speex the set_rate_frac call before each\n"
                "block is timed apart (+rate).\n"
                "| converter |",
                timingFrames, kTimingBlock, kTimingRuns);
    for (double hostRate : settings.hostRates)
        std::printf(" %.0f |", hostRate);
    std::printf("\n|---|");
    for (size_t r = 0; r < settings.hostRates.size(); ++r)
        std::printf("---:|");
    std::printf("\n");
    // least[rate][converter], and the rate-setting time of that run
    std::vector<std::vector<double>> least(settings.hostRates.size(), std::vector<double>(kConverterCount, INFINITY));
    std::vector<std::vector<double>> rateOfLeast(settings.hostRates.size(), std::vector<double>(kConverterCount, 0.0));
    for (size_t r = 0; r < settings.hostRates.size(); ++r) {
        const double hostRate = settings.hostRates[r];
        for (uint32_t run = 0; run < kTimingRuns; ++run) {
            for (size_t c = 1; c < kConverterCount; ++c) {
                std::unique_ptr<Converter> converter = kConverters[c].make(hostRate, 1000.0);
                for (uint32_t done = 0; done < timingFrames; done += kTimingBlock) {
                    const uint32_t count = std::min(kTimingBlock, timingFrames - done);
                    converter->convert(trimAt(done / hostRate), output.data() + done, count);
                }
                if (converter->nanoseconds < least[r][c]) {
                    least[r][c] = converter->nanoseconds;
                    rateOfLeast[r][c] = converter->rateNanoseconds;
                }
            }
        }
    }
    for (size_t c = 1; c < kConverterCount; ++c) {
        std::printf("| %s |", kConverters[c].name);
        for (size_t r = 0; r < settings.hostRates.size(); ++r) {
            if (rateOfLeast[r][c] > 0.0)
                std::printf(" %.1f (+rate %.1f) |", least[r][c] / timingFrames, rateOfLeast[r][c] / timingFrames);
            else
                std::printf(" %.1f |", least[r][c] / timingFrames);
        }
        std::printf("\n");
    }
    return 0;
}
