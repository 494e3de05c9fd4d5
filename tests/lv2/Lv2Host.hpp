// Loads the built LV2 bundle the way a host does, through lilv: a world that
// holds the bundle and the LV2 specifications, a URID map, and instances
// run with buffers of the test's own. The editor is made from the
// descriptor the binary exports, in a window the test gives.
#pragma once

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lx4test {

inline const char* lv2BundlePath()
{
    return LX4_LV2_BUNDLE_PATH;
}

constexpr const char* kLv2PluginUri = "urn:quilbex:lx4-input";
constexpr const char* kLv2UiUri = "urn:quilbex:lx4-input#ui";
constexpr const char* kLv2DeviceKey = "urn:quilbex:lx4-input#device";
constexpr uint32_t kLv2PortCount = 5;
constexpr uint32_t kLv2LatencyPort = 4;

// URIs and their URIDs, both ways, as a host keeps them.
class UridMap {
public:
    UridMap();
    UridMap(const UridMap&) = delete;
    UridMap& operator=(const UridMap&) = delete;

    LV2_URID map(const char* uri);
    const char* unmap(LV2_URID urid) const;

    LV2_URID_Map* mapFeature() { return &map_; }
    LV2_URID_Unmap* unmapFeature() { return &unmap_; }

private:
    std::map<std::string, LV2_URID> ids_;
    std::vector<std::string> uris_;
    LV2_URID_Map map_;
    LV2_URID_Unmap unmap_;
};

// The features a host passes: which of them, and the block size it runs.
struct HostFeatures {
    bool map = true;
    bool options = true;
    int32_t maxBlockLength = 512;
};

class Lv2World {
public:
    // Loads the LV2 specifications installed on the system and the built
    // bundle; check error().
    Lv2World();
    ~Lv2World();
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    const std::string& error() const { return error_; }
    LilvWorld* world() const { return world_; }
    const LilvPlugin* plugin() const { return plugin_; }
    UridMap& urids() { return urids_; }

    // The feature array for instantiate: kept alive by the world.
    const LV2_Feature* const* features(const HostFeatures& wanted);

private:
    LilvWorld* world_ = nullptr;
    const LilvPlugin* plugin_ = nullptr;
    UridMap urids_;
    std::string error_;
    int32_t blockLength_ = 0;
    std::vector<uint32_t> optionValues_;
    std::vector<std::unique_ptr<LV2_Options_Option[]>> optionArrays_;
    std::vector<std::unique_ptr<LV2_Feature>> featureObjects_;
    std::vector<std::unique_ptr<const LV2_Feature*[]>> featureArrays_;
};

// One instance with its buffers connected: four audio ports of `frames`
// frames (outputs filled with a sentinel before each run) and the latency
// port.
class Lv2Instance {
public:
    static constexpr uint32_t kMaxFrames = 4096;
    static constexpr float kSentinel = 5.0f;

    Lv2Instance(Lv2World& world, double sampleRate, const HostFeatures& features = {});
    ~Lv2Instance();
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    // Null when instantiate refused.
    LilvInstance* get() const { return instance_; }
    LV2_Handle handle() const { return lilv_instance_get_handle(instance_); }
    const LV2_Descriptor* descriptor() const { return lilv_instance_get_descriptor(instance_); }
    const LV2_State_Interface* stateInterface() const;

    void activate();
    void deactivate();
    // Refills the outputs with the sentinel and the latency port with -1, then runs.
    void run(uint32_t frames);

    const std::vector<float>& output(int channel) const { return outputs_[channel]; }
    float latency() const { return latency_; }

    // What the host saves and gives back: a lilv state made from the
    // instance, as Turtle text, and that text restored onto an instance.
    std::string saveAsText(Lv2World& world);
    bool restoreFromText(Lv2World& world, const std::string& text);

private:
    LilvInstance* instance_ = nullptr;
    bool active_ = false;
    std::vector<float> inputs_[2];
    std::vector<float> outputs_[2];
    float latency_ = -1.0f;
};

// A state as a host keeps it for the plug-in's restore: keys with their
// bytes and type, and what the plug-in stored at save.
class StateRecord {
public:
    struct Value {
        std::string bytes;
        LV2_URID type = 0;
        uint32_t flags = 0;
    };

    // Calls the instance's save with this record's store.
    LV2_State_Status save(const LV2_State_Interface& state, LV2_Handle instance);
    // Calls the instance's restore with this record's retrieve.
    LV2_State_Status restore(const LV2_State_Interface& state, LV2_Handle instance);

    std::map<LV2_URID, Value> values;
    // A refusal the store gives for every key, for a host that cannot store.
    LV2_State_Status storeAnswer = LV2_STATE_SUCCESS;
};

} // namespace lx4test

namespace lx4test {

// The editor's descriptor from the binary the description names for it,
// loaded as a host loads a UI binary.
class Lv2EditorBinary {
public:
    explicit Lv2EditorBinary(const Lv2World& world);
    ~Lv2EditorBinary();
    Lv2EditorBinary(const Lv2EditorBinary&) = delete;
    Lv2EditorBinary& operator=(const Lv2EditorBinary&) = delete;

    // Empty when the binary is loaded and describes the editor.
    const std::string& error() const { return error_; }
    const LV2UI_Descriptor* descriptor() const { return descriptor_; }
    const std::string& bundlePath() const { return bundlePath_; }
    const LV2UI_Idle_Interface* idleInterface() const;

private:
    void* library_ = nullptr;
    const LV2UI_Descriptor* descriptor_ = nullptr;
    std::string bundlePath_;
    std::string error_;
};

// What a host hands the editor: its window, the plug-in's handle and a
// place to hear the editor's size.
struct EditorFeatures {
    unsigned long parent = 0;
    LV2_Handle instance = nullptr;
    bool resize = true;
};

class Lv2Editor {
public:
    Lv2Editor(const Lv2EditorBinary& binary, const EditorFeatures& features, const char* pluginUri = kLv2PluginUri);
    ~Lv2Editor();
    Lv2Editor(const Lv2Editor&) = delete;
    Lv2Editor& operator=(const Lv2Editor&) = delete;

    // Null when instantiate refused.
    LV2UI_Handle handle() const { return handle_; }
    unsigned long widget() const { return reinterpret_cast<unsigned long>(widget_); }
    // The sizes the editor told the host, in order.
    const std::vector<std::pair<int, int>>& sizesTold() const { return sizes_; }
    // One of the host's idle calls; returns what the editor answers.
    int idle();

private:
    const LV2UI_Descriptor* descriptor_;
    const LV2UI_Idle_Interface* idle_;
    LV2UI_Handle handle_ = nullptr;
    LV2UI_Widget widget_ = nullptr;
    LV2UI_Resize resize_{};
    std::vector<std::pair<int, int>> sizes_;
};

} // namespace lx4test
