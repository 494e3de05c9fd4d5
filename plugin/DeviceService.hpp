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

    // Asked before a context is created again after the service was lost,
    // with the configuration the context would get: whether the service
    // answers now. Null: the context is simply created. A service whose
    // failed context creation costs something for good answers this itself.
    bool (*answers)(const ma_context_config* config) = nullptr;

    // Whether a device opening that failed with `result` says that the audio
    // service itself is away (stopped, or restarting), as a failed listing
    // does, rather than that this one device cannot be opened. Null: no
    // opening says so.
    bool (*serviceAway)(ma_result result) = nullptr;

    // The platform's own service, from the file the build picks for it:
    // PulseAudio (which PipeWire also serves) on Linux, WASAPI on Windows,
    // Core Audio on macOS.
    static DeviceService platform() noexcept;
};

} // namespace DISTRHO
