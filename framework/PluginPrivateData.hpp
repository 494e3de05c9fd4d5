// Internals of Plugin shared with PluginExporter.
#pragma once

#include "PluginExporter.hpp"

#include <atomic>
#include <string>

namespace DISTRHO {

struct Plugin::PrivateData {
    double sampleRate;
    uint32_t bufferSize;
    bool dummy;
    bool selfTest;
    std::string bundlePath;
    uint32_t stateCount;
    // Set by the plug-in, read by the format wrapper on the host's threads.
    std::atomic<uint32_t> latency{0};
};

// The options of the instance being constructed. The wrapper fills them just
// before createPlugin(), and the Plugin base constructor reads them, so a
// plug-in's constructor already sees its rate, block size and kind.
InstanceOptions& nextInstanceOptions() noexcept;

} // namespace DISTRHO
