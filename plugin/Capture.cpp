#include "Capture.hpp"

#include "DeviceList.hpp"

#include <algorithm>
#include <cmath>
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

// Renderer constants.
constexpr double kSourceRateHz = 44100.0;
constexpr uint32_t kTargetHeadroom = 192;
constexpr uint32_t kMinimumTarget = 512;
constexpr uint32_t kOverfillMargin = 1536;
constexpr double kSmoothingSeconds = -0.5;
constexpr double kErrorGain = 0.004;
constexpr double kCorrectionClamp = 0.003;
// A stream that delivers its frames in bursts (a whole server cycle at once)
// needs a fill target that holds the largest burst: between two bursts the
// fill falls by a burst, and it must still hold a block at its low point.
// Half a device period more, so that bursts of up to a block and one period
// leave the target as it is.
//
// The fill then runs as a sawtooth a burst high, and the rate trim holds its
// middle at the target: its low point stands half a burst below the target,
// which leaves half a burst for a late cycle. Playing starts half a burst
// above the target, right after a burst has arrived, so that the low point
// is there from the start rather than after the slow trim has lifted it;
// what that burst brought beyond the start level is skipped.
constexpr uint32_t kBurstMargin = 64;
// A renderer that started before any burst was measured started at the
// stream's first delivery, with a low point of about nothing. When the
// first measures show that it would not have started yet, it starts again
// at the right level: one gap right at the start instead of several later.
// Only measures from the stream's first half second count for this; a
// larger burst later means a host that called late, not a stream that
// changed its rhythm.
constexpr uint32_t kStartFrames = 22050;
// A burst counts at most this much, which bounds the latency it can add at
// about 190 ms.
constexpr uint32_t kLargestBurst = 8192;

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
            burstTick = renderTick.load();
            burstFrames = 0;
            burstOverflowed = false;
            largestBurst.store(0);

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
    self.measureBurst(frameCount, n);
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

// Capture thread: adds a delivery to the current burst, and closes the burst
// before it once the renderer has ticked.
void Input::Capture::measureBurst(uint32_t delivered, uint32_t stored) noexcept
{
    const uint32_t tick = renderTick.load(std::memory_order_relaxed);
    if (tick != burstTick) {
        const bool bothPlayed = (tick & burstTick & 1u) != 0;
        const uint32_t burst = std::min(burstFrames, kLargestBurst);
        if (bothPlayed && !burstOverflowed && burst > largestBurst.load(std::memory_order_relaxed))
            largestBurst.store(burst, std::memory_order_relaxed);
        burstTick = tick;
        burstFrames = 0;
        burstOverflowed = false;
    }
    burstFrames += delivered;
    if (stored < delivered)
        burstOverflowed = true;
}

void Input::Capture::render(float** outputs, uint32_t frames, double hostRate) noexcept
{
    renderBlock(outputs, frames, hostRate);
    // The renderer is the tick's only writer: the next call count comes from it.
    const uint32_t calls = (renderTick.load(std::memory_order_relaxed) >> 1) + 1;
    renderTick.store(calls << 1 | (playedSinceSync ? 1u : 0u), std::memory_order_relaxed);
}

// The host's audio thread: one block out of the ring at 44100 / host rate,
// trimmed to hold the fill level near its target.
void Input::Capture::renderBlock(float** outputs, uint32_t frames, double hostRate) noexcept
{
    float* const left = outputs[0];
    float* const right = outputs[1];
    if (frames > 0) {
        std::memset(left, 0, sizeof(float) * frames);
        std::memset(right, 0, sizeof(float) * frames);
    }

    const uint32_t g = generation.load();
    uint32_t r = readIndex.load(std::memory_order_relaxed);
    const uint32_t w = writeIndex.load(std::memory_order_acquire);

    if (g != renderGeneration || streamGeneration.load() != g) {
        readIndex.store(w, std::memory_order_release);
        renderGeneration = g;
        phase = 0.0;
        rateTrim = 0.0;
        primed = false;
        playedSinceSync = false;
        return;
    }

    const double ratio0 = kSourceRateHz / hostRate;
    uint32_t target = static_cast<uint32_t>(std::ceil(ratio0 * frames) + kTargetHeadroom);
    if (target < kMinimumTarget)
        target = kMinimumTarget;
    const uint32_t burst = largestBurst.load(std::memory_order_relaxed);
    uint32_t overfillMargin = kOverfillMargin;
    uint32_t fill = w - r;
    uint32_t startLevel = target;
    const bool raised = target < burst + kBurstMargin;
    if (raised) {
        target = burst + kBurstMargin;
        startLevel = target + burst / 2;
        // Right after starting the fill can stand up to a burst and a half
        // above the target, which must not count as overfilled.
        overfillMargin = std::max(kOverfillMargin, 2 * burst);
    }

    if (primed && startedUnmeasured) {
        if (r - readAtStart >= kStartFrames) {
            startedUnmeasured = false;
        } else if (raised && fillAtStart < startLevel) {
            startedUnmeasured = false;
            // Where the fill stands high enough now, the low point ahead is
            // where starting now would put it, and playing goes on.
            if (fill < startLevel) {
                primed = false;
                phase = 0.0;
            }
        }
    }

    if (!primed && fill < startLevel)
        return;

    // The burst that reached the start level may have brought up to a burst
    // more. Playing from the start level itself puts the fill's middle at
    // the target from the first cycle on, so the tone is not held sharp
    // while the slow trim drains the excess.
    if (!primed && raised && fill > startLevel) {
        r = w - startLevel;
        fill = startLevel;
    }

    if (fill > target + overfillMargin) {
        r = w - target;
        phase = 0.0;
        fill = target;
    }

    if (!primed) {
        startedUnmeasured = burst == 0;
        fillAtStart = fill;
        readAtStart = r;
    }
    const double decay = std::exp(frames / (hostRate * kSmoothingSeconds));
    primed = true;
    playedSinceSync = true;

    const double error = std::clamp((static_cast<double>(fill) - static_cast<double>(target)) / static_cast<double>(target) * kErrorGain,
                                    -kCorrectionClamp, kCorrectionClamp);
    rateTrim = (error - rateTrim) * (1.0 - decay) + rateTrim;

    if (frames == 0) {
        readIndex.store(r, std::memory_order_release);
        return;
    }

    const Advance advance(ratio0, rateTrim);
    const uint32_t k = advance.whole;
    // No frame moves on by more than k + 1, nor needs more frames than this
    // in the ring where it starts.
    const uint32_t span = interpolator.span();
    const uint32_t mostNeeded = std::max(k + 1, span);
    ReadPosition position{r, phase};
    uint32_t i = 0;
    while (i < frames) {
        // The frames sure to find what they need in the ring, even if every
        // one of them moves on by k + 1, run without looking at it. When not
        // even the next one is sure to, its own step decides, as it would
        // frame by frame.
        const uint32_t available = w - position.frame;
        uint32_t run;
        if (available >= mostNeeded) {
            run = std::min((available - mostNeeded) / (k + 1) + 1, frames - i);
        } else {
            if (available < std::max(advance.stepAt(position.phase), span)) {
                primed = false;
                phase = 0.0;
                readIndex.store(position.frame, std::memory_order_release);
                return;
            }
            run = 1;
        }
        interpolator.play(ring.data(), position, advance, left + i, right + i, run);
        i += run;
    }
    phase = position.phase;
    readIndex.store(position.frame, std::memory_order_release);
}

} // namespace DISTRHO
