// The audio service the device manager talks to, and how long it waits
// between looks at the device list. The plug-in uses its platform's service;
// tests hand the engine a simulated one.
#pragma once

#include "MiniaudioConfig.h"

#include <chrono>

namespace DISTRHO {

struct DeviceService {
    ma_backend backend;
    // Null: miniaudio's defaults, no context configuration.
    const ma_context_config* contextConfig = nullptr;
    std::chrono::milliseconds cyclePeriod{750};

    // Core Audio on macOS, WASAPI on Windows, PulseAudio (which PipeWire also
    // serves) elsewhere.
    static DeviceService platform() noexcept
    {
#if defined(__APPLE__)
        return DeviceService{ma_backend_coreaudio};
#elif defined(_WIN32)
        return DeviceService{ma_backend_wasapi};
#else
        return DeviceService{ma_backend_pulseaudio};
#endif
    }
};

} // namespace DISTRHO
