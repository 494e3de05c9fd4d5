#include "Lv2Host.hpp"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>

#include <algorithm>
#include <cstring>

namespace lx4test {

UridMap::UridMap()
{
    map_.handle = this;
    map_.map = [](LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*>(handle)->map(uri); };
    unmap_.handle = this;
    unmap_.unmap = [](LV2_URID_Unmap_Handle handle, LV2_URID urid) {
        return static_cast<UridMap*>(handle)->unmap(urid);
    };
}

LV2_URID UridMap::map(const char* uri)
{
    const auto found = ids_.find(uri);
    if (found != ids_.end())
        return found->second;
    uris_.emplace_back(uri);
    const LV2_URID id = static_cast<LV2_URID>(uris_.size());
    ids_.emplace(uri, id);
    return id;
}

const char* UridMap::unmap(LV2_URID urid) const
{
    return urid >= 1 && urid <= uris_.size() ? uris_[urid - 1].c_str() : nullptr;
}

Lv2World::Lv2World() : world_(lilv_world_new())
{
    // The specifications (for the ports' classes) from the system's LV2
    // path, the plug-in from the build only.
    LilvNode* const path = lilv_new_string(world_, "/usr/lib/lv2");
    lilv_world_set_option(world_, LILV_OPTION_LV2_PATH, path);
    lilv_node_free(path);
    lilv_world_load_specifications(world_);
    lilv_world_load_plugin_classes(world_);
    std::string bundle = std::string("file://") + lv2BundlePath() + "/";
    LilvNode* const bundleUri = lilv_new_uri(world_, bundle.c_str());
    lilv_world_load_bundle(world_, bundleUri);
    lilv_node_free(bundleUri);

    LilvNode* const uri = lilv_new_uri(world_, kLv2PluginUri);
    plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
    lilv_node_free(uri);
    if (plugin_ == nullptr)
        error_ = std::string("the bundle ") + lv2BundlePath() + " holds no plug-in " + kLv2PluginUri;
}

Lv2World::~Lv2World()
{
    lilv_world_free(world_);
}

const LV2_Feature* const* Lv2World::features(const HostFeatures& wanted)
{
    std::vector<const LV2_Feature*> list;
    if (wanted.map) {
        featureObjects_.emplace_back(new LV2_Feature{LV2_URID__map, urids_.mapFeature()});
        list.push_back(featureObjects_.back().get());
        featureObjects_.emplace_back(new LV2_Feature{LV2_URID__unmap, urids_.unmapFeature()});
        list.push_back(featureObjects_.back().get());
    }
    if (wanted.options) {
        blockLength_ = wanted.maxBlockLength;
        optionArrays_.emplace_back(new LV2_Options_Option[2]);
        LV2_Options_Option* const options = optionArrays_.back().get();
        options[0] = LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, urids_.map(LV2_BUF_SIZE__maxBlockLength),
                                        sizeof(int32_t), urids_.map(LV2_ATOM__Int), &blockLength_};
        options[1] = LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        featureObjects_.emplace_back(new LV2_Feature{LV2_OPTIONS__options, options});
        list.push_back(featureObjects_.back().get());
    }
    featureArrays_.emplace_back(new const LV2_Feature*[list.size() + 1]);
    std::copy(list.begin(), list.end(), featureArrays_.back().get());
    featureArrays_.back()[list.size()] = nullptr;
    return featureArrays_.back().get();
}

Lv2Instance::Lv2Instance(Lv2World& world, double sampleRate, const HostFeatures& features)
{
    for (auto& buffer : inputs_)
        buffer.assign(kMaxFrames, 0.0f);
    for (auto& buffer : outputs_)
        buffer.assign(kMaxFrames, kSentinel);
    if (world.plugin() == nullptr)
        return;
    instance_ = lilv_plugin_instantiate(world.plugin(), sampleRate, world.features(features));
    if (instance_ == nullptr)
        return;
    lilv_instance_connect_port(instance_, 0, inputs_[0].data());
    lilv_instance_connect_port(instance_, 1, inputs_[1].data());
    lilv_instance_connect_port(instance_, 2, outputs_[0].data());
    lilv_instance_connect_port(instance_, 3, outputs_[1].data());
    lilv_instance_connect_port(instance_, kLv2LatencyPort, &latency_);
}

Lv2Instance::~Lv2Instance()
{
    if (instance_ == nullptr)
        return;
    if (active_)
        lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
}

const LV2_State_Interface* Lv2Instance::stateInterface() const
{
    return static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
}

void Lv2Instance::activate()
{
    lilv_instance_activate(instance_);
    active_ = true;
}

void Lv2Instance::deactivate()
{
    lilv_instance_deactivate(instance_);
    active_ = false;
}

void Lv2Instance::run(uint32_t frames)
{
    for (auto& buffer : outputs_)
        std::fill(buffer.begin(), buffer.end(), kSentinel);
    latency_ = -1.0f;
    lilv_instance_run(instance_, frames);
}

std::string Lv2Instance::saveAsText(Lv2World& world)
{
    LilvState* const state = lilv_state_new_from_instance(
        world.plugin(), instance_, world.urids().mapFeature(), nullptr, nullptr, nullptr, nullptr,
        [](const char*, void*, uint32_t* size, uint32_t* type) -> const void* {
            *size = 0;
            *type = 0;
            return nullptr; // the latency port is an output: nothing to keep
        },
        nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
    if (state == nullptr)
        return {};
    char* const text = lilv_state_to_string(world.world(), world.urids().mapFeature(), world.urids().unmapFeature(),
                                            state, "urn:lx4test:state", nullptr);
    std::string result = text != nullptr ? text : "";
    lilv_free(text);
    lilv_state_free(state);
    return result;
}

bool Lv2Instance::restoreFromText(Lv2World& world, const std::string& text)
{
    LilvState* const state = lilv_state_new_from_string(world.world(), world.urids().mapFeature(), text.c_str());
    if (state == nullptr)
        return false;
    lilv_state_restore(state, instance_, nullptr, nullptr, 0, nullptr);
    lilv_state_free(state);
    return true;
}

LV2_State_Status StateRecord::save(const LV2_State_Interface& state, LV2_Handle instance)
{
    return state.save(
        instance,
        [](LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t flags) {
            StateRecord& record = *static_cast<StateRecord*>(handle);
            if (record.storeAnswer != LV2_STATE_SUCCESS)
                return record.storeAnswer;
            record.values[key] = Value{std::string(static_cast<const char*>(value), size), type, flags};
            return LV2_STATE_SUCCESS;
        },
        this, 0, nullptr);
}

LV2_State_Status StateRecord::restore(const LV2_State_Interface& state, LV2_Handle instance)
{
    return state.restore(
        instance,
        [](LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
            const StateRecord& record = *static_cast<const StateRecord*>(handle);
            const auto found = record.values.find(key);
            if (found == record.values.end())
                return nullptr;
            *size = found->second.bytes.size();
            *type = found->second.type;
            *flags = found->second.flags;
            return found->second.bytes.data();
        },
        this, 0, nullptr);
}

} // namespace lx4test
