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

    // The platform's own service, from the file the build picks for it:
    // PulseAudio (which PipeWire also serves) on Linux, WASAPI on Windows,
    // Core Audio on macOS.
    static DeviceService platform() noexcept;
};

} // namespace DISTRHO
