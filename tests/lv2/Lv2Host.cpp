/*
 * Drives an LV2 plug-in and its editor from the host's side, with lilv doing the discovery and
 * loading. The world comes first: it finds the plug-in and owns the URID map and feature memory
 * that instances are given, so it has to outlive them. State travels by two routes, as Turtle text
 * through lilv or as raw key and value records through the plug-in's own state interface. The
 * editor route starts at the same world but loads the UI binary itself, and that binary must stay
 * loaded while an editor made from it exists. Failures are reported through error strings, null
 * handles or return values.
 */
#include "Lv2Host.hpp"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace lx4test {

namespace {

// LeakSanitizer attributes what a module allocated only while the module is
// mapped, and lilv unloads the plug-in's binary with its instance: sanitizer
// builds load it once more, never to be unmapped, so the stacks stay.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepBinaryMapped = true;
#else
constexpr bool kKeepBinaryMapped = false;
#endif

void keepPluginBinaryMapped()
{
    if (!kKeepBinaryMapped)
        return;
    // The handle is dropped on purpose: RTLD_NODELETE keeps the binary mapped after lilv closes
    // its own handle.
    const std::string binary = std::string(lv2BundlePath()) + "/lx4-input.so";
    ::dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

} // namespace

// The C callbacks capture nothing, so the handle carries this object to them. A copied map would
// still point at the original, which is why copying is deleted.
UridMap::UridMap()
{
    map_.handle = this;
    map_.map = [](LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*>(handle)->map(uri); };
    unmap_.handle = this;
    unmap_.unmap = [](LV2_URID_Unmap_Handle handle, LV2_URID urid) {
        return static_cast<UridMap*>(handle)->unmap(urid);
    };
}

// An id is the URI's position in uris_ plus one, because LV2 reserves 0 for "no URID". The first
// URI mapped makes the size 1 and gets id 1, which unmap finds at uris_[0]; mapping it again
// returns 1 without adding anything.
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
    // Id 0 and ids not yet handed out give null.
    return urid >= 1 && urid <= uris_.size() ? uris_[urid - 1].c_str() : nullptr;
}

Lv2World::Lv2World() : world_(lilv_world_new())
{
    keepPluginBinaryMapped();
    // The specifications (for the ports' classes) from the system's LV2
    // path, the plug-in from the build only.
    LilvNode* const path = lilv_new_string(world_, "/usr/lib/lv2");
    lilv_world_set_option(world_, LILV_OPTION_LV2_PATH, path);
    lilv_node_free(path);
    lilv_world_load_specifications(world_);
    lilv_world_load_plugin_classes(world_);
    // lilv expects a bundle URI to name the directory with its trailing slash.
    std::string bundle = std::string("file://") + lv2BundlePath() + "/";
    LilvNode* const bundleUri = lilv_new_uri(world_, bundle.c_str());
    lilv_world_load_bundle(world_, bundleUri);
    lilv_node_free(bundleUri);

    LilvNode* const uri = lilv_new_uri(world_, kLv2PluginUri);
    // The plug-in belongs to the world and is not freed separately. When it is missing the
    // constructor still completes, with plugin_ null and error_ set.
    plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
    lilv_node_free(uri);
    if (plugin_ == nullptr)
        error_ = std::string("the bundle ") + lv2BundlePath() + " holds no plug-in " + kLv2PluginUri;
}

Lv2World::~Lv2World()
{
    lilv_world_free(world_);
}

// Builds a null-terminated array whose parts stay allocated until the world is destroyed. Each
// object has its own allocation, so growth of the owning vectors leaves pointers from earlier
// calls valid. With the defaults the list holds map, unmap and options, so the array has four
// slots and slot 3 is null.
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
        // The option points at this member instead of holding a copy, so a later call with another
        // block length changes what earlier arrays show too.
        blockLength_ = wanted.maxBlockLength;
        optionArrays_.emplace_back(new LV2_Options_Option[2]);
        LV2_Options_Option* const options = optionArrays_.back().get();
        options[0] = LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, urids_.map(LV2_BUF_SIZE__maxBlockLength),
                                        sizeof(int32_t), urids_.map(LV2_ATOM__Int), &blockLength_};
        // A zero key with a null value ends an LV2 options array.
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
    // The buffers get their full size before their addresses are connected, and later runs refill
    // them in place, so the ports stay valid.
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
    // LV2 wants an active instance deactivated before its cleanup, which lilv_instance_free
    // performs.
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

// frames must not exceed kMaxFrames, the length of the connected buffers. After run(64), samples
// 64 to 4095 still hold 5.0 unless the plug-in wrote past its block, and a latency of -1 shows
// that the port was not written.
void Lv2Instance::run(uint32_t frames)
{
    for (auto& buffer : outputs_)
        std::fill(buffer.begin(), buffer.end(), kSentinel);
    latency_ = -1.0f;
    lilv_instance_run(instance_, frames);
}

// The world must be the one the instance was made with, since the stored URIDs have meaning only
// in its map. Returns an empty string when lilv makes no state or no text.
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

// True means the text was parsed into a state, not that the plug-in accepted it. No port setter is
// passed, so port values are not restored.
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
            // A refusal leaves values untouched.
            if (record.storeAnswer != LV2_STATE_SUCCESS)
                return record.storeAnswer;
            // The bytes are copied with their explicit size, so embedded zeros survive. A repeated
            // key replaces its entry, while keys from an earlier save remain.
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
            // The plug-in reads straight from the record, so values must not change during the
            // restore.
            return found->second.bytes.data();
        },
        this, 0, nullptr);
}

} // namespace lx4test

#include <dlfcn.h>
#include <lv2/instance-access/instance-access.h>

namespace lx4test {

Lv2EditorBinary::Lv2EditorBinary(const Lv2World& world)
{
    if (world.plugin() == nullptr) {
        error_ = world.error();
        return;
    }
    LilvUIs* const uis = lilv_plugin_get_uis(world.plugin());
    // The UI belongs to the collection, so uis is freed only after both URIs have been read.
    const LilvUI* ui = lilv_uis_size(uis) == 1 ? lilv_uis_get(uis, lilv_uis_begin(uis)) : nullptr;
    if (ui == nullptr) {
        error_ = "the plug-in does not list exactly one editor";
        lilv_uis_free(uis);
        return;
    }
    char* const binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
    char* const bundle = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_bundle_uri(ui)), nullptr);
    bundlePath_ = bundle != nullptr ? bundle : "";
    library_ = binary != nullptr ? ::dlopen(binary, RTLD_NOW | RTLD_LOCAL) : nullptr;
    lilv_free(binary);
    lilv_free(bundle);
    lilv_uis_free(uis);
    if (library_ == nullptr) {
        error_ = std::string("cannot load the editor's binary: ") + ::dlerror();
        return;
    }
    using Entry = const LV2UI_Descriptor* (*)(uint32_t);
    const auto entry = reinterpret_cast<Entry>(::dlsym(library_, "lv2ui_descriptor"));
    if (entry == nullptr) {
        error_ = "the editor's binary exports no lv2ui_descriptor";
        return;
    }
    // Descriptors are numbered from 0 and a null ends them.
    for (uint32_t i = 0; entry(i) != nullptr; ++i)
        if (std::strcmp(entry(i)->URI, kLv2UiUri) == 0)
            descriptor_ = entry(i);
    if (descriptor_ == nullptr)
        error_ = std::string("the editor's binary has no descriptor for ") + kLv2UiUri;
}

// descriptor_ points into the library, so editors must be destroyed before this closes it.
Lv2EditorBinary::~Lv2EditorBinary()
{
    if (library_ != nullptr)
        ::dlclose(library_);
}

const LV2UI_Idle_Interface* Lv2EditorBinary::idleInterface() const
{
    return descriptor_ != nullptr && descriptor_->extension_data != nullptr
        ? static_cast<const LV2UI_Idle_Interface*>(descriptor_->extension_data(LV2_UI__idleInterface))
        : nullptr;
}

// Needs a binary whose error() is empty, as the descriptor is used unchecked. The resize callback
// is ready before instantiate because the editor may report a size during that call.
Lv2Editor::Lv2Editor(const Lv2EditorBinary& binary, const EditorFeatures& features, const char* pluginUri)
    : descriptor_(binary.descriptor()), idle_(binary.idleInterface())
{
    resize_.handle = this;
    resize_.ui_resize = [](LV2UI_Feature_Handle handle, int width, int height) {
        static_cast<Lv2Editor*>(handle)->sizes_.emplace_back(width, height);
        return 0;
    };
    std::vector<LV2_Feature> list;
    if (features.parent != 0)
        list.push_back(LV2_Feature{LV2_UI__parent, reinterpret_cast<void*>(features.parent)});
    if (features.instance != nullptr)
        list.push_back(LV2_Feature{LV2_INSTANCE_ACCESS_URI, features.instance});
    if (features.resize)
        list.push_back(LV2_Feature{LV2_UI__resize, &resize_});
    std::vector<const LV2_Feature*> pointers;
    // Addresses are taken only once the list is complete, since a growing vector may move its
    // elements.
    for (const LV2_Feature& feature : list)
        pointers.push_back(&feature);
    pointers.push_back(nullptr);
    // No write function or controller is passed, so the plug-in's handle, when given, is the
    // editor's link to it.
    handle_ = descriptor_->instantiate(descriptor_, pluginUri, binary.bundlePath().c_str(), nullptr, nullptr, &widget_,
                                       pointers.data());
}

Lv2Editor::~Lv2Editor()
{
    if (handle_ != nullptr)
        descriptor_->cleanup(handle_);
}

// Requires an instantiated editor that offers the idle interface. In LV2 a nonzero answer means
// the UI has been closed.
int Lv2Editor::idle()
{
    return idle_->idle(handle_);
}

} // namespace lx4test
