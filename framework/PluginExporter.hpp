// How the format wrappers own and drive one plug-in instance.
#pragma once

#include "DistrhoPlugin.hpp"
#include "DistrhoPluginInfo.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace DISTRHO {

struct InstanceOptions {
    double sampleRate = 44100.0;
    uint32_t bufferSize = 512;
    bool dummy = false;
    bool selfTest = false;
    const char* bundlePath = nullptr;
};

// Makes a new plug-in instance, owned by the caller: createPlugin for every
// host; a test can make one on a service of its own.
using PluginCreator = std::function<Plugin*()>;

class PluginExporter {
public:
    static constexpr uint32_t kNumInputs = DISTRHO_PLUGIN_NUM_INPUTS;
    static constexpr uint32_t kNumOutputs = DISTRHO_PLUGIN_NUM_OUTPUTS;

    // Constructs the plug-in through `create`. Whatever the plug-in's
    // constructor throws propagates; no instance then exists.
    explicit PluginExporter(const InstanceOptions& options, const PluginCreator& create = createPlugin);
    ~PluginExporter();

    PluginExporter(const PluginExporter&) = delete;
    PluginExporter& operator=(const PluginExporter&) = delete;

    const char* getName() const;
    const char* getLabel() const;
    const char* getDescription() const;
    const char* getMaker() const;
    const char* getHomePage() const;
    uint32_t getVersion() const;
    int64_t getUniqueId() const;

    const AudioPort& getAudioPort(bool input, uint32_t index) const noexcept;

    uint32_t getStateCount() const noexcept;
    const State& getStateInfo(uint32_t index) const noexcept;
    String getStateValue(const char* key) const;
    void setStateValue(const char* key, const char* value);

    // Activation is idempotent here so that the plug-in sees activate and
    // deactivate strictly alternate, whichever host call triggers them.
    void activate();
    void deactivate();
    bool isActive() const noexcept;

    void run(const float** inputs, float** outputs, uint32_t frames);

    double getSampleRate() const noexcept;
    uint32_t getBufferSize() const noexcept;
    void setSampleRate(double sampleRate) noexcept;
    void setBufferSize(uint32_t bufferSize) noexcept;
    // What the plug-in last set with Plugin::setLatency.
    uint32_t getLatency() const noexcept;

    Plugin* getPluginInstancePointer() const noexcept { return plugin_.get(); }

private:
    std::unique_ptr<Plugin> plugin_;
    std::vector<AudioPort> inputPorts_;
    std::vector<AudioPort> outputPorts_;
    std::vector<State> states_;
    std::atomic<bool> active_{false};
};

} // namespace DISTRHO
