// The LV2 plug-in: one instance of the plug-in behind the LV2 descriptor's
// functions, its ports, the state extension and the options it takes, on
// the lifecycle every format shares.
#pragma once

#include "PluginExporter.hpp"
#include "format/plugin_lifecycle.hpp"
#include "identity.hpp"

#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace DISTRHO {
namespace lv2 {

class Instance {
public:
    // `map` is the host's, needed; the plug-in is made by start.
    Instance(LV2_URID_Map* map, const PluginCreator& create);

    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // The instance behind a handle a host gives back, or null (with one
    // diagnostic line naming `call`) for a handle that is not one of ours.
    static Instance* from(void* handle, const char* call) noexcept;

    // Makes the plug-in for the host's rate and the block size its options
    // give; false (with one diagnostic line) when it cannot be made.
    bool start(double sampleRate, const char* bundlePath, const LV2_Options_Option* options) noexcept;

    PluginExporter& plugin() noexcept { return *lifecycle_.plugin(); }

    void connectPort(uint32_t port, void* data) noexcept;
    void activate() noexcept;
    void deactivate() noexcept;
    void run(uint32_t frames) noexcept;

    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle) noexcept;
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) noexcept;

    uint32_t setOptions(const LV2_Options_Option* options) noexcept;

    // A pair from the editor, on the host's UI thread: straight to the
    // plug-in, as the editor reaches it directly.
    void setStateFromEditor(const char* key, const char* value) noexcept;

private:
    // The block size an options array gives, or 0 for none.
    uint32_t blockLengthIn(const LV2_Options_Option* options) const noexcept;

    static constexpr uint32_t kTag = 0x4C56324C; // "LV2L": recognises our handles
    const uint32_t tag_ = kTag;

    struct StateKey {
        LV2_URID urid;
        String key;
        String defaultValue;
    };

    LV2_URID_Map* const map_;
    const LV2_URID atomString_;
    const LV2_URID atomInt_;
    const LV2_URID maxBlockLength_;
    const LV2_URID nominalBlockLength_;
    PluginLifecycle lifecycle_;
    std::vector<StateKey> states_;

    // Set by the host with connect_port; the audio ports must all be
    // connected before run, the latency port may stay unconnected.
    float* ports_[kPortCount] = {};
    std::atomic<uint32_t> runMisuseReported_{0};
};

// The descriptor's functions, for the entry point and for tests that make
// instances on their own services.
const LV2_Descriptor* pluginDescriptor() noexcept;
LV2_Handle instantiate(const LV2_Feature* const* features, double sampleRate, const char* bundlePath,
                       const PluginCreator& create) noexcept;

} // namespace lv2
} // namespace DISTRHO
