#include "Capture.hpp"

#include <cstring>

namespace DISTRHO {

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

void Input::Capture::start()
{
    managerThread = std::thread(&Capture::manage, this);
}

void Input::Capture::manage()
{
    std::unique_lock<std::mutex> lock(mutex);
    wakeup.wait(lock, [this] { return stopRequested; });
}

void Input::Capture::render(float** outputs, uint32_t frames, double) noexcept
{
    if (frames == 0)
        return;
    std::memset(outputs[0], 0, sizeof(float) * frames);
    std::memset(outputs[1], 0, sizeof(float) * frames);
}

} // namespace DISTRHO
