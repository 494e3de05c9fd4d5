// Internals of Plugin shared with PluginExporter.
#pragma once

#include "PluginExporter.hpp"

#include <string>

namespace DISTRHO {

struct Plugin::PrivateData {
    double sampleRate;
    uint32_t bufferSize;
    bool dummy;
    bool selfTest;
    std::string bundlePath;
    uint32_t stateCount;
};

// The options of the instance being constructed. The wrapper fills them just
// before createPlugin(), and the Plugin base constructor reads them, so a
// plug-in's constructor already sees its rate, block size and kind.
InstanceOptions& nextInstanceOptions() noexcept;

} // namespace DISTRHO
