#include "Capture.hpp"

#include "DeviceList.hpp"
#include "InterpolatorFactory.hpp"

#include <algorithm>
#include <cstring>

namespace DISTRHO {

namespace {

constexpr const char* kStatusUnavailable = "Audio capture unavailable";
constexpr const char* kStatusWaiting = "Waiting for LX-4";
constexpr const char* kStatusSelect = "Select an LX-4";
constexpr const char* kStatusSelectedUnavailable = "Selected LX-4 unavailable";
constexpr const char* kStatusCannotOpen = "Cannot open LX-4. Check input permission.";
constexpr const char* kStatusReceiving = "Receiving USB audio";

// How often the device manager looks at the activation counter while it waits.
constexpr std::chrono::milliseconds kActivationRecheck{50};

// The device stream's fixed format.
constexpr ma_uint32 kSourceRate = 44100;
constexpr ma_uint32 kSourceChannels = 2;
constexpr ma_uint32 kPeriodFrames = 128;
// The record buffer the server may fill before the stream reads it: 8192
// frames, several cycles of a sound server running long ones (a 2048-frame
// quantum at 48000 Hz is 1882 frames here). Anything that does not fit is
// dropped by the server. More periods rather than longer ones: the period
// still sets how soon the first frames of a cycle reach the ring.
constexpr ma_uint32 kRecordPeriods = 64;

// Stops the stream before releasing it. miniaudio's release alone waits for
// its PulseAudio worker to notice, which never happens once the source has
// gone (unplugged): the worker sleeps in the server's event loop for good,
// and so would the device manager and whoever destroys the instance.
void closeDevice(ma_device& device)
{
    ma_device_stop(&device);
    ma_device_uninit(&device);
}

} // namespace

Input::Capture::Capture(const char* resampler, double hostRate)
    : rate(rateStagesFor(resampler))
    , resampler(resampler)
{
    prepare(hostRate);
}

void Input::Capture::prepare(double hostRate)
{
    const Interpolator* current = kernel.load();
    if (current != nullptr && current->suits(hostRate))
        return;
    for (const auto& made : kernels) {
        if (made->suits(hostRate)) {
            kernel.store(made.get());
            return;
        }
    }
    std::unique_ptr<Interpolator> made = makeInterpolator(resampler.c_str(), hostRate);
    if (!made)
        made = std::make_unique<LinearInterpolator>();
    kernels.push_back(std::move(made));
    kernel.store(kernels.back().get());
}

Input::Capture::~Capture()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopRequested = true;
    }
    wakeup.notify_one();
    if (managerThread.joinable())
        managerThread.join();
}

void Input::Capture::start(const DeviceService& service)
{
    managerThread = std::thread([this, service] { manage(service); });
}

// The device manager: one cycle lists the devices, publishes them, selects a
// lone device while active, keeps, closes or opens the one stream, publishes
// the status and waits. The library is never called while `mutex` is held.
void Input::Capture::manage(const DeviceService& service)
{
    ma_context context;
    const ma_backend backends[1] = {service.backend};
    if (ma_context_init(backends, 1, service.contextConfig, &context) != MA_SUCCESS) {
        std::lock_guard<std::mutex> lock(mutex);
        view.status = kStatusUnavailable;
        return;
    }

    ma_device device;
    std::memset(&device, 0, sizeof(device));
    std::string openId;
    uint32_t openGeneration = 0;
    // When the open stream was last seen delivering (or was opened).
    uint32_t deliveredAtLastLook = 0;
    std::chrono::steady_clock::time_point lastDelivery;

    for (;;) {
        uint32_t serialSnapshot;
        uint32_t activationSnapshot;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopRequested)
                break;
            serialSnapshot = requestSerial;
            activationSnapshot = activationSerial.load();
        }

        std::vector<Source> sources;
        std::vector<ma_device_id> deviceIds;
        for (CaptureDevice& listed : listCaptureDevices(&context)) {
            if (!listed.matches)
                continue;
            sources.push_back(Source{std::move(listed.id), std::move(listed.name)});
            deviceIds.push_back(listed.deviceId);
        }

        std::string wantedId;
        uint32_t generationSnapshot;
        {
            std::lock_guard<std::mutex> lock(mutex);
            view.sources = sources;
            if (view.selectedId.empty() && sources.size() == 1 && active.load())
                view.selectedId = sources.front().id;
            wantedId = view.selectedId;
            generationSnapshot = generation.load();
        }

        const auto wantedSource = wantedId.empty()
            ? sources.end()
            : std::find_if(sources.begin(), sources.end(), [&](const Source& s) { return s.id == wantedId; });
        const bool streamWanted = wantedSource != sources.end() && active.load();

        if (!openId.empty()) {
            // A stream that has delivered nothing for a whole cycle has failed
            // without saying so (PulseAudio record streams can stop receiving
            // while their state still reads started): it is closed like one
            // that stopped by itself, and reopened in the next cycle.
            const auto now = std::chrono::steady_clock::now();
            const uint32_t delivered = deliveredFrames.load();
            if (delivered != deliveredAtLastLook) {
                deliveredAtLastLook = delivered;
                lastDelivery = now;
            }
            const bool quiet = now - lastDelivery >= service.cyclePeriod;
            const bool keep = streamWanted && openId == wantedId && generationSnapshot == openGeneration
                && ma_device_get_state(&device) == ma_device_state_started && !quiet;
            if (!keep) {
                streamGeneration.exchange(0);
                // A close that nothing else announced makes the renderer drop
                // what it has buffered of this stream.
                if (generationSnapshot == openGeneration)
                    generation.fetch_add(1);
                closeDevice(device);
                openId.clear();
            }
        }

        const char* status = sources.empty() ? kStatusWaiting
                           : wantedId.empty() ? kStatusSelect
                           : kStatusSelectedUnavailable;

        if (streamWanted && openId.empty() && generation.load() == generationSnapshot) {
            ma_device_config config = ma_device_config_init(ma_device_type_capture);
            config.sampleRate = kSourceRate;
            config.periodSizeInFrames = kPeriodFrames;
            config.periods = kRecordPeriods;
            config.dataCallback = &Capture::receive;
            config.pUserData = this;
            config.capture.pDeviceID = &deviceIds[static_cast<size_t>(wantedSource - sources.begin())];
            config.capture.format = ma_format_f32;
            config.capture.channels = kSourceChannels;
            config.wasapi.noAutoStreamRouting = MA_TRUE;

            // No capture thread runs now: the last one ended with its device.
            bursts.reset();

            status = kStatusCannotOpen;
            if (ma_device_init(&context, &config, &device) == MA_SUCCESS) {
                if (ma_device_start(&device) == MA_SUCCESS) {
                    openId = wantedId;
                    deliveredAtLastLook = deliveredFrames.load();
                    lastDelivery = std::chrono::steady_clock::now();
                    streamGeneration.exchange(generationSnapshot);
                    openGeneration = generationSnapshot;
                } else {
                    ma_device_uninit(&device);
                }
            }
        }

        std::unique_lock<std::mutex> lock(mutex);
        view.status = openId.empty() ? status : kStatusReceiving;
        const auto deadline = std::chrono::steady_clock::now() + service.cyclePeriod;
        while (!stopRequested && requestSerial == serialSnapshot && activationSerial.load() == activationSnapshot) {
            // activate and deactivate notify without the mutex, so their
            // notification can fall between the check above and the wait;
            // waking now and then bounds what such a miss costs.
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                break;
            wakeup.wait_until(lock, std::min(deadline, now + kActivationRecheck));
        }
    }

    if (!openId.empty())
        closeDevice(device);
    ma_context_uninit(&context);
}

// miniaudio's capture thread: appends what fits, drops the newest rest.
void Input::Capture::receive(ma_device* device, void*, const void* input, ma_uint32 frameCount)
{
    Capture& self = *static_cast<Capture*>(device->pUserData);
    const uint32_t w = self.writeIndex.load(std::memory_order_relaxed);
    const uint32_t r = self.readIndex.load(std::memory_order_acquire);
    if (input == nullptr)
        return;

    const uint32_t space = r - w + kRingFrames;
    const uint32_t n = std::min<uint32_t>(frameCount, space);
    self.bursts.delivery(frameCount, n);
    self.deliveredFrames.store(self.deliveredFrames.load(std::memory_order_relaxed) + frameCount,
                               std::memory_order_relaxed);
    const float* samples = static_cast<const float*>(input);
    for (uint32_t k = 0; k < n; ++k) {
        Frame& frame = self.ring[(w + k) & kRingMask];
        frame.left = samples[2 * k];
        frame.right = samples[2 * k + 1];
    }
    self.writeIndex.store(w + n, std::memory_order_release);
}

} // namespace DISTRHO
