/*
 * Sets the engine up, runs its device manager thread and fills the ring from the capture callback.
 * The manager opens streams whose callback is receive, which writes frames and then moves
 * writeIndex. The renderer frees space by moving readIndex, so neither side needs a lock.
 */
#include "Capture.hpp"

#include "DeviceManager.hpp"
#include "InterpolatorFactory.hpp"

#include <algorithm>
#include <cstring>

namespace DISTRHO {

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
    // A return to an earlier host rate reuses its kernel instead of adding another.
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
        // The manager checks the flag under this mutex, so the notification cannot fall between
        // its check and its wait.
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

    // Unsigned wrap-around keeps this right: with w = 5 and r = 4294967295, 6 frames are waiting
    // and kRingFrames - 6 are free.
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
    // Stored after the samples, so a reader that acquires the index sees complete frames.
    self.writeIndex.store(w + n, std::memory_order_release);
}

} // namespace DISTRHO
