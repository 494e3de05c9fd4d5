// How long a host waits for sound after switching the plug-in on, measured
// through the VST3 interfaces in real time on a private audio server with one
// virtual LX-4 (Google Benchmark, manual time: the audio time from
// IComponent::setActive(true) to the first sample that is not exactly 0).
//
//   lx4_activation_benchmark [--bundle=PATH] [--server=pulseaudio|pipewire]
//                            [benchmark options, e.g. --benchmark_repetitions=10]
//
// BM_FirstActivation: a new instance, set up and switched on, finds the
// device and opens it. BM_Reactivation: an instance that was playing is
// switched off, left off for a while (100 ms to 1.5 s, a different pause
// per repetition, so that the device manager's timing is met at every
// phase) and switched on again, as hosts do when their settings change.
// Exits with status 1 when a run hears nothing within 5 s.
#include "e2e_support.hpp"

#include "lx4host/host_application.hpp"
#include "lx4host/module.hpp"
#include "lx4host/plugin_instance.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kRate = 48000;
constexpr vst3::int32 kBlock = 256;
constexpr double kSoundTimeoutSeconds = 5.0;

std::string gBundle = lx4e2e::kBundle;
bool gSilentRun = false;

// Processes blocks of silence on their wall-clock deadlines from now on until
// a sample that is not exactly 0 comes out; the frames before it, or nothing
// when none came within the timeout.
std::optional<std::uint64_t> framesUntilSound(lx4host::PluginInstance& instance)
{
    std::vector<float> inLeft(kBlock), inRight(kBlock), outLeft(kBlock), outRight(kBlock);
    float* const inputs[2] = {inLeft.data(), inRight.data()};
    float* const outputs[2] = {outLeft.data(), outRight.data()};
    const Clock::time_point start = Clock::now();
    const auto blocks = static_cast<std::uint64_t>(kSoundTimeoutSeconds * kRate / kBlock);
    for (std::uint64_t block = 0; block < blocks; ++block) {
        const auto offset = std::chrono::duration<double>(static_cast<double>(block) * kBlock / kRate);
        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(offset));
        std::fill(outLeft.begin(), outLeft.end(), 0.0f);
        std::fill(outRight.begin(), outRight.end(), 0.0f);
        lx4host::requireOk(instance.processStereo(inputs, outputs, kBlock), "IAudioProcessor::process");
        for (vst3::int32 i = 0; i < kBlock; ++i)
            if (outLeft[static_cast<std::size_t>(i)] != 0.0f || outRight[static_cast<std::size_t>(i)] != 0.0f)
                return block * kBlock + static_cast<std::uint64_t>(i);
    }
    return std::nullopt;
}

// Switches the instance on and times the way to its first sound.
void switchOnAndTime(benchmark::State& state, lx4host::PluginInstance& instance)
{
    lx4host::requireOk(instance.setActive(true), "IComponent::setActive(true)");
    lx4host::requireOk(instance.setProcessing(true), "IAudioProcessor::setProcessing(true)");
    const std::optional<std::uint64_t> frames = framesUntilSound(instance);
    if (!frames) {
        gSilentRun = true;
        state.SkipWithError("no sound within 5 s of setActive(true)");
        return;
    }
    state.SetIterationTime(static_cast<double>(*frames) / kRate);
}

std::unique_ptr<lx4host::PluginInstance> setUpInstance(const std::shared_ptr<lx4host::Module>& module)
{
    auto instance = std::make_unique<lx4host::PluginInstance>(module, lx4host::HostApplication::create().get());
    lx4host::requireOk(instance->setupProcessing(kRate, kBlock), "IAudioProcessor::setupProcessing");
    return instance;
}

void BM_FirstActivation(benchmark::State& state)
{
    const auto module = lx4host::Module::load(gBundle);
    for (auto _ : state) {
        auto instance = setUpInstance(module);
        switchOnAndTime(state, *instance);
        instance->shutdown();
    }
}

void BM_Reactivation(benchmark::State& state)
{
    static int repetition = 0;
    const auto module = lx4host::Module::load(gBundle);
    auto instance = setUpInstance(module);
    lx4host::requireOk(instance->setActive(true), "IComponent::setActive(true)");
    lx4host::requireOk(instance->setProcessing(true), "IAudioProcessor::setProcessing(true)");
    if (!framesUntilSound(*instance)) {
        gSilentRun = true;
        state.SkipWithError("the instance never sounded before it was switched off");
        return;
    }
    for (auto _ : state) {
        lx4host::requireOk(instance->setProcessing(false), "IAudioProcessor::setProcessing(false)");
        lx4host::requireOk(instance->setActive(false), "IComponent::setActive(false)");
        // 100 ms to 1.5 s in steps that do not divide 750 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(100 + (repetition++ * 317) % 1400));
        switchOnAndTime(state, *instance);
    }
    instance->shutdown();
}

BENCHMARK(BM_FirstActivation)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
BENCHMARK(BM_Reactivation)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });

// Takes --bundle= and --server= out of the arguments.
std::optional<std::string> takeOption(int& argc, char** argv, const char* prefix)
{
    std::optional<std::string> value;
    const std::size_t length = std::strlen(prefix);
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix, length) == 0)
            value = std::string(argv[i] + length);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return value;
}

} // namespace

int main(int argc, char** argv)
{
    if (const auto bundle = takeOption(argc, argv, "--bundle="))
        gBundle = *bundle;
    const std::string serverName = takeOption(argc, argv, "--server=").value_or("pulseaudio");
    if (serverName != "pulseaudio" && serverName != "pipewire") {
        std::fprintf(stderr, "lx4_activation_benchmark: --server must be pulseaudio or pipewire\n");
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    try {
        const auto kind =
            serverName == "pipewire" ? lx4e2e::AudioServer::PipeWire : lx4e2e::AudioServer::PulseAudio;
        lx4e2e::PrivatePulseServer server(kind);
        server.useInThisProcess();
        lx4e2e::VirtualLx4 device(server, lx4e2e::uniqueDeviceName(), "Tarnik Tendra LX-4 (benchmark)", 48000, 997);
        benchmark::AddCustomContext("bundle", gBundle);
        benchmark::AddCustomContext("server", serverName);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lx4_activation_benchmark: %s\n", error.what());
        return 1;
    }
    return gSilentRun ? 1 : 0;
}
