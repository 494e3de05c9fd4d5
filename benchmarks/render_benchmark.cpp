// What one output frame costs: the capture engine's renderer, beside
// libsamplerate's linear converter and speexdsp's resampler at quality 0 on
// the same 44100 Hz stereo material, at the same ratio and block size, and a
// plain deinterleaving copy of as many frames as the floor. The interpolation
// kernels on their own (linear and band-limited), beside libsamplerate's
// fastest sinc converter.
//
// Every benchmark takes two arguments, the host rate and the block size, and
// reports `per_frame`, the time per output frame.
#include "Capture.hpp"
#include "CaptureTestAccess.hpp"
#include "SincInterpolator.hpp"

#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <speex/speex_resampler.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using DISTRHO::CaptureTestAccess;
using DISTRHO::Input;

constexpr double kSourceRate = 44100.0;
constexpr uint32_t kSourceFrames = 1u << 16;

// 1.5 s of interleaved stereo at 44100 Hz: two tones and a little noise.
const std::vector<float>& source()
{
    static const std::vector<float> samples = [] {
        std::vector<float> s(2 * static_cast<size_t>(kSourceFrames));
        uint32_t noise = 12345;
        for (uint32_t n = 0; n < kSourceFrames; ++n) {
            noise = noise * 1664525u + 1013904223u;
            const double dither = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 1e-3;
            s[2 * n] = static_cast<float>(0.5 * std::sin(n * 2.0 * M_PI * 440.0 / kSourceRate) + dither);
            s[2 * n + 1] = static_cast<float>(0.5 * std::sin(n * 2.0 * M_PI * 1000.0 / kSourceRate) - dither);
        }
        return s;
    }();
    return samples;
}

// Source frames one block needs at most, with room for the interpolators'
// neighbours.
uint32_t inputFramesFor(double hostRate, uint32_t block)
{
    return static_cast<uint32_t>(std::ceil(kSourceRate / hostRate * block)) + 4;
}

// Cycles through the source without splitting a chunk at its end.
struct SourceCursor {
    uint32_t position = 0;
    const float* take(uint32_t frames)
    {
        if (position + frames > kSourceFrames)
            position = 0;
        const float* chunk = source().data() + 2 * static_cast<size_t>(position);
        position += frames;
        return chunk;
    }
};

void reportPerFrame(benchmark::State& state, double frames)
{
    state.counters["per_frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// An engine synchronised to an open stream with `fill` frames in the ring.
struct Engine {
    std::unique_ptr<Input::Capture> capture = std::make_unique<Input::Capture>();
    std::unique_ptr<ma_device> device = std::make_unique<ma_device>();
    SourceCursor cursor;

    Engine(double hostRate, uint32_t block, uint32_t fill, float* left, float* right)
    {
        device->pUserData = capture.get();
        CaptureTestAccess::openStream(*capture);
        float* outputs[2] = {left, right};
        capture->render(outputs, block, hostRate); // synchronises, silent
        feed(fill);
    }

    void feed(uint32_t frames)
    {
        while (frames > 0) {
            const uint32_t chunk = frames < 4096 ? frames : 4096;
            Input::Capture::receive(device.get(), nullptr, cursor.take(chunk), chunk);
            frames -= chunk;
        }
    }
};

uint32_t fillTarget(double hostRate, uint32_t block)
{
    const uint32_t target = static_cast<uint32_t>(std::ceil(kSourceRate / hostRate * block)) + 192;
    return target < 512 ? 512 : target;
}

// The renderer alone: the same ring content is played again and again; after
// each call the read counter is put back where the call found it (one atomic store),
// so the fill stays at the target and no frame has to be delivered.
void BM_Render(benchmark::State& state)
{
    const double hostRate = static_cast<double>(state.range(0));
    const uint32_t block = static_cast<uint32_t>(state.range(1));
    std::vector<float> left(block), right(block);
    float* outputs[2] = {left.data(), right.data()};
    Engine engine(hostRate, block, fillTarget(hostRate, block), left.data(), right.data());
    Input::Capture& capture = *engine.capture;
    DISTRHO::CaptureRing& ring = CaptureTestAccess::ring(capture);

    bool dry = false;
    for (auto _ : state) {
        const uint32_t r = ring.read();
        capture.render(outputs, block, hostRate);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
        dry = dry || !CaptureTestAccess::playing(capture);
        ring.release(r);
    }
    if (dry)
        state.SkipWithError("the renderer ran dry");
    reportPerFrame(state, static_cast<double>(state.iterations()) * block);
}

// The engine's whole path: before each render call the device callback
// delivers exactly the frames the previous call consumed, so the fill stays
// at the target. Includes the copy into the ring.
void BM_ReceiveAndRender(benchmark::State& state)
{
    const double hostRate = static_cast<double>(state.range(0));
    const uint32_t block = static_cast<uint32_t>(state.range(1));
    std::vector<float> left(block), right(block);
    float* outputs[2] = {left.data(), right.data()};
    Engine engine(hostRate, block, fillTarget(hostRate, block), left.data(), right.data());
    Input::Capture& capture = *engine.capture;
    const DISTRHO::CaptureRing& ring = CaptureTestAccess::ring(capture);

    bool dry = false;
    uint32_t consumed = 0;
    for (auto _ : state) {
        if (consumed > 0)
            Input::Capture::receive(engine.device.get(), nullptr, engine.cursor.take(consumed), consumed);
        const uint32_t r = ring.read();
        capture.render(outputs, block, hostRate);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
        consumed = ring.read() - r;
        dry = dry || !CaptureTestAccess::playing(capture);
    }
    if (dry)
        state.SkipWithError("the renderer ran dry");
    reportPerFrame(state, static_cast<double>(state.iterations()) * block);
}

// An interpolation kernel alone, through the renderer's seam: a ring full of
// the source material, the read position moving on through it block after
// block (across the ring's end now and then), at a trim of 1e-4.
void playKernel(benchmark::State& state, const DISTRHO::Interpolator& kernel)
{
    const double hostRate = static_cast<double>(state.range(0));
    const uint32_t block = static_cast<uint32_t>(state.range(1));
    std::vector<DISTRHO::RingFrame> ring(DISTRHO::CaptureRing::kFrames);
    for (uint32_t n = 0; n < DISTRHO::CaptureRing::kFrames; ++n)
        ring[n] = DISTRHO::RingFrame{source()[2 * n], source()[2 * n + 1]};
    std::vector<float> left(block), right(block);
    const DISTRHO::Advance advance(kSourceRate / hostRate, 1e-4);
    DISTRHO::ReadPosition position{0, 0.0};
    for (auto _ : state) {
        kernel.play(ring.data(), position, advance, left.data(), right.data(), block);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    reportPerFrame(state, static_cast<double>(state.iterations()) * block);
}

void BM_LinearKernel(benchmark::State& state)
{
    playKernel(state, DISTRHO::LinearInterpolator());
}

void BM_SincKernel(benchmark::State& state)
{
    const DISTRHO::SincInterpolator kernel(static_cast<double>(state.range(0)));
    playKernel(state, kernel);
}

// libsamplerate, interleaved stereo in and out.
template <int ConverterType>
void BM_Libsamplerate(benchmark::State& state)
{
    const double hostRate = static_cast<double>(state.range(0));
    const uint32_t block = static_cast<uint32_t>(state.range(1));
    int error = 0;
    SRC_STATE* converter = src_new(ConverterType, 2, &error);
    if (converter == nullptr) {
        state.SkipWithError(src_strerror(error));
        return;
    }
    std::vector<float> out(2 * static_cast<size_t>(block));
    const uint32_t offered = inputFramesFor(hostRate, block);
    SourceCursor cursor;
    SRC_DATA data{};
    data.src_ratio = hostRate / kSourceRate;
    double produced = 0.0;
    for (auto _ : state) {
        data.data_in = cursor.take(offered);
        data.input_frames = offered;
        data.data_out = out.data();
        data.output_frames = block;
        data.end_of_input = 0;
        error = src_process(converter, &data);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        // Give back what the converter did not use.
        cursor.position -= offered - static_cast<uint32_t>(data.input_frames_used);
        produced += static_cast<double>(data.output_frames_gen);
    }
    src_delete(converter);
    if (error != 0)
        state.SkipWithError(src_strerror(error));
    reportPerFrame(state, produced);
}

// speexdsp's resampler at quality 0, interleaved stereo in and out.
void BM_SpeexQuality0(benchmark::State& state)
{
    const double hostRate = static_cast<double>(state.range(0));
    const uint32_t block = static_cast<uint32_t>(state.range(1));
    int error = 0;
    SpeexResamplerState* resampler =
        speex_resampler_init(2, static_cast<spx_uint32_t>(kSourceRate), static_cast<spx_uint32_t>(hostRate), 0, &error);
    if (resampler == nullptr) {
        state.SkipWithError(speex_resampler_strerror(error));
        return;
    }
    std::vector<float> out(2 * static_cast<size_t>(block));
    const uint32_t offered = inputFramesFor(hostRate, block);
    SourceCursor cursor;
    double produced = 0.0;
    for (auto _ : state) {
        spx_uint32_t inLength = offered;
        spx_uint32_t outLength = block;
        error = speex_resampler_process_interleaved_float(resampler, cursor.take(offered), &inLength, out.data(), &outLength);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        cursor.position -= offered - inLength;
        produced += outLength;
    }
    speex_resampler_destroy(resampler);
    if (error != 0)
        state.SkipWithError(speex_resampler_strerror(error));
    reportPerFrame(state, produced);
}

// The floor: as many source frames as the block has output frames, split
// into the two channel buffers.
void BM_DeinterleaveCopy(benchmark::State& state)
{
    const uint32_t block = static_cast<uint32_t>(state.range(1));
    std::vector<float> left(block), right(block);
    SourceCursor cursor;
    for (auto _ : state) {
        const float* in = cursor.take(block);
        for (uint32_t i = 0; i < block; ++i) {
            left[i] = in[2 * i];
            right[i] = in[2 * i + 1];
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    reportPerFrame(state, static_cast<double>(state.iterations()) * block);
}

void settings(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"rate", "block"});
    b->Args({48000, 256});
    b->Args({96000, 1024});
    b->Args({192000, 64});
    b->Args({8000, 256});
}

BENCHMARK(BM_Render)->Apply(settings);
BENCHMARK(BM_ReceiveAndRender)->Apply(settings);
BENCHMARK_TEMPLATE(BM_Libsamplerate, SRC_LINEAR)->Name("BM_LibsamplerateLinear")->Apply(settings);
BENCHMARK(BM_LinearKernel)->Apply(settings);
BENCHMARK(BM_SincKernel)->Apply(settings);
BENCHMARK_TEMPLATE(BM_Libsamplerate, SRC_SINC_FASTEST)->Name("BM_LibsamplerateSincFastest")->Apply(settings);
BENCHMARK(BM_SpeexQuality0)->Apply(settings);
BENCHMARK(BM_DeinterleaveCopy)->Apply(settings);

} // namespace

BENCHMARK_MAIN();
