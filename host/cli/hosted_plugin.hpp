// The plug-in `run` and `editor` drive, whatever its format: lx4-host takes
// a path ending in ".clap" for a CLAP plug-in, one ending in ".lv2" for an
// LV2 bundle folder (Linux), and anything else for a VST3 bundle or module. Each format's hosting is its own (PluginInstance,
// ClapPluginInstance); this is only what the commands ask of both.
#pragma once

#include "lx4host/clap_plugin_instance.hpp"
#include "lx4host/plugin_instance.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lx4host::cli {

class HostedPlugin {
public:
    virtual ~HostedPlugin() = default;

    // The state's bytes as a project holds them; each throws Error (the
    // call that failed) when the plug-in refuses.
    virtual void loadState(const std::vector<uint8_t>& chunk) = 0;
    virtual std::vector<uint8_t> saveState() = 0;

    // Set up, activated and processing (real time, 32-bit samples).
    virtual void start(double sampleRate, int32_t maxFrames) = 0;
    // One block of stereo; throws Error naming the call and `block` when
    // the plug-in answers failure.
    virtual void processStereo(float* const inputs[2], float* const outputs[2], int32_t frames, uint64_t block) = 0;
    // Processing stopped and deactivated, for whatever is on.
    virtual void stop() = 0;
    // Torn down in host order; the calls that failed doing it.
    virtual std::vector<FailedCall> shutdown() = 0;

    // The format's own instance, for what only one format has; null for
    // the other.
    virtual PluginInstance* vst3Instance() noexcept { return nullptr; }
    virtual ClapPluginInstance* clapInstance() noexcept { return nullptr; }
};

// Loads the path's plug-in as its format does. Throws Error.
std::unique_ptr<HostedPlugin> openHostedPlugin(const std::string& path);

} // namespace lx4host::cli
