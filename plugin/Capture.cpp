#include "Capture.hpp"

#include "DeviceManager.hpp"
#include "Status.hpp"

#include <algorithm>
#include <cmath>

namespace DISTRHO {

Input::Capture::Capture(Kernel kernel, double hostRate, LatencyMode latency, RateLaw law)
    : rate(law, rateStagesFor(kernel))
    , latencyMode_(latency)
    , kernelKind(kernel)
{
    prepare(hostRate);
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
    kernels.push_back(makeInterpolator(kernelKind, hostRate));
    kernel.store(kernels.back().get());
}

uint32_t Input::Capture::holdDelay(double hostRate, uint32_t maxBlock) noexcept
{
    const Interpolator& kernelInUse = *kernel.load(std::memory_order_acquire);
    uint32_t target = 0;
    if (latencyMode_ == LatencyMode::low) {
        // The fill's swing, which the low policy's delivery counts, takes in
        // what late deliveries did to it: a late allowance on top of it
        // would count them twice, and count too what a held target too low
        // for the swing ran dry by.
        const uint32_t measured = needs.delivery.load(std::memory_order_relaxed);
        const uint32_t delivery = measured != 0 ? measured : kUnmeasuredDelivery;
        target = lowFillLevelsFor(maxBlock, hostRate, delivery, kernelInUse.span(), 0).target;
    } else {
        target = fillLevelsFor(maxBlock, hostRate, needs.burst.load(std::memory_order_relaxed), kernelInUse.span(),
                               needs.lateAllowance.load(std::memory_order_relaxed))
                     .target;
    }
    heldTarget.store(target, std::memory_order_relaxed);
    // The rate trim holds the fill's middle at the target; the output stands
    // for the kernel's delay beyond the read position, and half a frame's
    // phase on average.
    const double delayFrames = static_cast<double>(target) - static_cast<double>(kernelInUse.delay()) - 0.5;
    return static_cast<uint32_t>(std::llround(std::max(0.0, delayFrames) * hostRate / kStreamRate));
}

void Input::Capture::start(const DeviceService& service)
{
    managerThread = std::thread([this, service] { manage(service); });
}

void Input::Capture::manage(const DeviceService& service)
{
    manageDevices(*this, service);
}

// ---- the host's threads -----------------------------------------------------

void Input::Capture::select(const char* id)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (view.selectedId == id)
        return;
    view.selectedId = id;
    generation.fetch_add(1);
    ++requestSerial;
    wakeup.notify_one();
}

std::string Input::Capture::selection() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return view.selectedId;
}

View Input::Capture::copyView() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return view;
}

void Input::Capture::activate() noexcept
{
    active.store(true);
    activationSerial.fetch_add(1);
    wakeup.notify_one();
}

void Input::Capture::deactivate() noexcept
{
    active.store(false);
    generation.fetch_add(1);
    activationSerial.fetch_add(1);
    wakeup.notify_one();
}

// ---- the device manager's side ----------------------------------------------

bool Input::Capture::beginCycle(Wakeups& wakeups)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (stopRequested)
        return false;
    wakeups.requestSerial = requestSerial;
    wakeups.activationSerial = activationSerial.load();
    return true;
}

Input::Capture::Wanted Input::Capture::publishSources(const std::vector<Source>& sources)
{
    std::lock_guard<std::mutex> lock(mutex);
    view.sources = sources;
    if (selectsByItself(sources.size(), !view.selectedId.empty()) && active.load())
        view.selectedId = sources.front().id;
    return Wanted{view.selectedId, generation.load()};
}

void Input::Capture::streamStarting(uint32_t startingUnder) noexcept
{
    bursts.reset();
    // Published to the renderer by streamStarted's exchange, which follows.
    streamStart.store((static_cast<uint64_t>(startingUnder) << 32) | ring.written(), std::memory_order_relaxed);
}

void Input::Capture::streamClosing(uint32_t generationSeen) noexcept
{
    const uint32_t openedUnder = streamGeneration.exchange(0);
    if (generationSeen == openedUnder)
        generation.fetch_add(1);
}

void Input::Capture::publishStatusAndWait(const char* status, const Wakeups& wakeups, std::chrono::milliseconds period)
{
    // How often the wait looks at the activation counter: activate and
    // deactivate notify without the mutex, so their notification can fall
    // between the check below and the wait; waking now and then bounds what
    // such a miss costs.
    constexpr std::chrono::milliseconds kActivationRecheck{50};

    std::unique_lock<std::mutex> lock(mutex);
    view.status = status;
    const auto deadline = std::chrono::steady_clock::now() + period;
    while (!stopRequested && requestSerial == wakeups.requestSerial
           && activationSerial.load() == wakeups.activationSerial) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        wakeup.wait_until(lock, std::min(deadline, now + kActivationRecheck));
    }
}

void Input::Capture::publishStatus(const char* status)
{
    std::lock_guard<std::mutex> lock(mutex);
    view.status = status;
}

// ---- the capture thread -----------------------------------------------------

// Appends what fits and drops the newest rest.
void Input::Capture::receive(ma_device* device, void*, const void* input, ma_uint32 frameCount)
{
    Capture& self = *static_cast<Capture*>(device->pUserData);
    if (input == nullptr)
        return;
    const uint32_t stored = std::min<uint32_t>(frameCount, self.ring.space());
    self.bursts.delivery(frameCount, stored);
    self.deliveredFrames.store(self.deliveredFrames.load(std::memory_order_relaxed) + frameCount,
                               std::memory_order_relaxed);
    self.ring.write(static_cast<const float*>(input), stored);
}

} // namespace DISTRHO
