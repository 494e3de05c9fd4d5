#include "Capture.hpp"

#include "DeviceManager.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace DISTRHO {

namespace {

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

void Input::Capture::manage(const DeviceService& service)
{
    manageDevices(*this, service);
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
