// A digest of everything the renderer plays with the default settings, over
// a grid of host rates, block sizes, kernels and delivery patterns, in
// simulated time. Two builds whose digests agree play the same samples, bit
// for bit, in every case of the grid:
//
//   lx4_render_digest            one line per case and the digest of all
//
// It uses only the engine's constructor, its device callback, its render call
// and the test access's stream opening and closing, so the same file builds
// against an older tree to compare with it.
#include "Capture.hpp"
#include "CaptureTestAccess.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using DISTRHO::CaptureTestAccess;
using DISTRHO::Input;
using DISTRHO::Kernel;

// FNV-1a over the bits of every sample.
struct Digest {
    uint64_t value = 1469598103934665603ull;
    void add(const float* samples, size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            uint32_t bits = 0;
            std::memcpy(&bits, &samples[i], sizeof bits);
            for (int b = 0; b < 4; ++b) {
                value ^= (bits >> (8 * b)) & 0xffu;
                value *= 1099511628211ull;
            }
        }
    }
};

// How the simulated device delivers: `chunk` frames per callback, `chunks`
// callbacks back to back every cycle of chunk x chunks frames, at 44100 x
// (1 + ppm) Hz. At `pauseAt` seconds the host stops calling for `pause`
// seconds without deactivating; at `lateAt` one cycle comes `late` seconds
// late; at `reopenAt` the stream is closed and opened again.
struct Pattern {
    const char* name;
    uint32_t chunk;
    uint32_t chunks;
    double ppm;
    double pauseAt = -1.0, pause = 0.0;
    double lateAt = -1.0, late = 0.0;
    double reopenAt = -1.0;
};

uint64_t run(Kernel kernel, double hostRate, uint32_t block, const Pattern& pattern, double seconds)
{
    auto engine = std::make_unique<Input::Capture>(kernel, hostRate);
    auto device = std::make_unique<ma_device>();
    device->pUserData = engine.get();
    CaptureTestAccess::openStream(*engine);

    const uint32_t cycleFrames = pattern.chunk * pattern.chunks;
    const double cycleSeconds = cycleFrames / (44100.0 * (1.0 + pattern.ppm * 1e-6));
    const double blockSeconds = block / hostRate;
    std::vector<float> left(block), right(block), chunk(2 * static_cast<size_t>(pattern.chunk));
    float* outputs[2] = {left.data(), right.data()};
    Digest digest;
    uint64_t cycles = 0, blocks = 0, frame = 0;
    bool reopened = false, lateDone = false;
    for (;;) {
        double deviceTime = (cycles + 1) * cycleSeconds;
        if (pattern.lateAt >= 0.0 && deviceTime >= pattern.lateAt && !lateDone)
            deviceTime += pattern.late;
        double hostTime = blocks * blockSeconds;
        if (pattern.pauseAt >= 0.0 && hostTime >= pattern.pauseAt)
            hostTime += pattern.pause;
        if (std::min(deviceTime, hostTime) >= seconds)
            break;
        if (deviceTime <= hostTime) {
            if (pattern.lateAt >= 0.0 && deviceTime >= pattern.lateAt)
                lateDone = true;
            for (uint32_t c = 0; c < pattern.chunks; ++c) {
                for (uint32_t k = 0; k < pattern.chunk; ++k, ++frame) {
                    chunk[2 * k] = static_cast<float>(0.5 * std::sin(frame * 0.0731));
                    chunk[2 * k + 1] = static_cast<float>(0.25 * std::cos(frame * 0.317) + 0.1);
                }
                Input::Capture::receive(device.get(), nullptr, chunk.data(), pattern.chunk);
            }
            ++cycles;
            continue;
        }
        if (pattern.reopenAt >= 0.0 && hostTime >= pattern.reopenAt && !reopened) {
            CaptureTestAccess::closeStream(*engine);
            CaptureTestAccess::openStream(*engine);
            reopened = true;
        }
        engine->render(outputs, block, hostRate);
        digest.add(left.data(), block);
        digest.add(right.data(), block);
        ++blocks;
    }
    return digest.value;
}

} // namespace

int main()
{
    const Pattern patterns[] = {
        {"periods of 128", 128, 1, 0.0},
        {"periods of 128, -2000 ppm", 128, 1, -2000.0},
        {"periods of 128, +300 ppm", 128, 1, 300.0},
        {"periods of 32", 32, 1, 150.0},
        {"cycles of 8 x 128", 128, 8, -100.0},
        {"cycles of 4 x 236", 236, 4, 200.0},
        {"a host pause of 0.9 s", 128, 1, 0.0, 3.0, 0.9},
        {"a cycle 40 ms late", 128, 1, 0.0, -1.0, 0.0, 2.5, 0.04},
        {"a stream opened again", 128, 1, 0.0, -1.0, 0.0, -1.0, 0.0, 2.0},
    };
    const double rates[] = {8000.0, 44100.0, 48000.0, 96000.0, 192000.0};
    const uint32_t blocks[] = {32, 64, 256, 1024, 4096};
    const Kernel kernels[] = {Kernel::Linear, Kernel::Sinc};
    Digest all;
    for (const Kernel kernel : kernels)
        for (const double rate : rates)
            for (const uint32_t block : blocks)
                for (const Pattern& pattern : patterns) {
                    const uint64_t value = run(kernel, rate, block, pattern, 5.0);
                    std::printf("%-6s %6.0f Hz %4u  %-28s %016llx\n", kernel == Kernel::Sinc ? "sinc" : "linear", rate,
                                block, pattern.name, static_cast<unsigned long long>(value));
                    all.add(reinterpret_cast<const float*>(&value), 2);
                }
    std::printf("all cases: %016llx\n", static_cast<unsigned long long>(all.value));
    return 0;
}
