/*
 * Hosts one LV2 plug-in through lilv: the constructor reads a bundle's description, make() creates
 * the instance, start() also activates it, and processStereo() runs blocks on it. They share one
 * Impl, which holds the lilv world, the URID table, the instance and the buffers its control ports
 * are connected to. State goes in and out as key, type and bytes through callbacks that the
 * plug-in calls; values given before the instance exists wait until make() has created it. After a
 * block the control values are copied into atomics, from which controlValue() reads.
 * processStereo() throws unless start() came first.
 */
#include "lx4host/lv2_plugin.hpp"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>

namespace lx4host {

namespace {

// lilv's nodes are freed by whoever got them; these own one each.
struct NodeDeleter {
    void operator()(LilvNode* node) const noexcept { lilv_node_free(node); }
};
using Node = std::unique_ptr<LilvNode, NodeDeleter>;

// Copies the node's text, so the result outlives the node. A null node, or one without a string
// form, gives an empty string.
std::string text(const LilvNode* node)
{
    return node != nullptr && lilv_node_as_string(node) != nullptr ? lilv_node_as_string(node) : "";
}

// The host's URIDs: every URI gets the next number, for the whole run.
class UridTable {
public:
    // The feature structs carry this table as their handle. The lambdas capture nothing, so they
    // convert to the plain C function pointers LV2 expects, and cast the handle back to reach the
    // table.
    UridTable()
    {
        map_.handle = this;
        map_.map = [](LV2_URID_Map_Handle handle, const char* uri) {
            // A std::string cannot be built from a null pointer, so a null URI is mapped as the
            // empty string.
            return static_cast<UridTable*>(handle)->map(uri != nullptr ? uri : "");
        };
        unmap_.handle = this;
        unmap_.unmap = [](LV2_URID_Unmap_Handle handle, LV2_URID urid) {
            return static_cast<UridTable*>(handle)->unmap(urid);
        };
    }
    // A copy's handles would still point at the table it was copied from.
    UridTable(const UridTable&) = delete;
    UridTable& operator=(const UridTable&) = delete;

    // Looks the URI up first, so that it keeps its number. A new number is the list's size after
    // the append: the first URI gets 1, the second 2. 0 is not given out, as LV2 reserves it for
    // "no URID".
    LV2_URID map(const std::string& uri)
    {
        const auto found = ids_.find(uri);
        if (found != ids_.end())
            return found->second;
        uris_.push_back(uri);
        return ids_[uri] = static_cast<LV2_URID>(uris_.size());
    }
    // Reverses map(): number n sits at index n - 1. With three URIs stored, 3 reads index 2, while
    // 0 and 4 give null.
    const char* unmap(LV2_URID urid) const
    {
        return urid >= 1 && urid <= uris_.size() ? uris_[urid - 1].c_str() : nullptr;
    }

    LV2_URID_Map* mapFeature() noexcept { return &map_; }
    LV2_URID_Unmap* unmapFeature() noexcept { return &unmap_; }

private:
    LV2_URID_Map map_{};
    LV2_URID_Unmap unmap_{};
    // Both containers grow together in map(): one finds the number for a URI, the other the URI
    // for a number. Nothing is removed, so a number keeps its meaning.
    std::map<std::string, LV2_URID> ids_;
    std::vector<std::string> uris_;
};

} // namespace

// Stays at one heap address, which matters because the URID features, the options and the
// connected control ports hold pointers into it or its buffers.
struct Lv2Plugin::Impl {
    LilvWorld* world = nullptr;
    // Belongs to the world and is not freed on its own.
    const LilvPlugin* plugin = nullptr;
    std::string uri, name, maker, binary;
    // Filled in index order, so ports[i].index is i. controls and publishedControls use the same
    // index and have an element for every port, whatever its kind.
    std::vector<Port> ports;
    // -1 when the plug-in has no latency port.
    int latencyPort = -1;
    std::vector<std::string> required;

    UridTable urids;
    // The options point at these two members, so they have to live as long as the instance.
    int32_t minBlock = 1;
    int32_t maxBlock = 0;
    std::vector<LV2_Options_Option> options;
    LilvInstance* instance = nullptr;
    // Keeps activate and deactivate paired across start(), stop() and the destructor.
    bool active = false;
    // One value per control port (the latency output among them).
    std::vector<float> controls;
    // The control values copied after each block, for the editor's thread.
    std::unique_ptr<std::atomic<float>[]> publishedControls;
    // Set by restoreState() while there is no instance, and taken by make(). An empty vector in
    // here still counts as a state to restore.
    std::optional<std::vector<StateValue>> pendingState;

    // The instance goes before the world it was made from, deactivated first if needed. The
    // members are destroyed after this body, so the URID table and control buffers still exist
    // while the plug-in cleans up.
    ~Impl()
    {
        if (instance != nullptr) {
            if (active)
                lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
        if (world != nullptr)
            lilv_world_free(world);
    }

    // Needs an instance, since the plug-in's own code is asked for the interface. Throws unless
    // both functions are there, so callers can use either without a check.
    const LV2_State_Interface* stateInterface() const
    {
        const auto* state =
            static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(instance, LV2_STATE__interface));
        if (state == nullptr || state->save == nullptr || state->restore == nullptr)
            throw Error("the LV2 plug-in offers no state interface (" LV2_STATE__interface ")");
        return state;
    }

    // The plug-in pulls its values: its restore function calls retrieve for the keys it wants, and
    // retrieve looks them up in values. A value the plug-in does not ask for is passed over
    // without an error.
    void restore(const std::vector<StateValue>& values)
    {
        // Reaches the callback as its handle. It can live on the stack because retrieve is used
        // only while the restore call runs.
        struct Retrieval {
            Impl* impl;
            const std::vector<StateValue>* values;
        } retrieval{this, &values};
        const LV2_State_Retrieve_Function retrieve = [](LV2_State_Handle handle, uint32_t key, size_t* size,
                                                        uint32_t* type, uint32_t* flags) -> const void* {
            auto* const r = static_cast<Retrieval*>(handle);
            // A number the table never gave out yields null here, matches no value and so ends in
            // the null answer below.
            const char* const uri = r->impl->urids.unmap(key);
            // If a key occurs twice, the first one wins.
            for (const StateValue& value : *r->values) {
                if (uri == nullptr || value.key != uri)
                    continue;
                if (size != nullptr)
                    *size = value.bytes.size();
                if (type != nullptr)
                    *type = r->impl->urids.map(value.type);
                if (flags != nullptr)
                    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                // Points into values, so the vector must stay unchanged until the plug-in's
                // restore returns.
                return value.bytes.data();
            }
            return nullptr;
        };
        const LV2_State_Status status = stateInterface()->restore(lilv_instance_get_handle(instance), retrieve,
                                                                  &retrieval, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                                                                  nullptr);
        if (status != LV2_STATE_SUCCESS)
            throw Error("the LV2 plug-in's state restore answered status " + std::to_string(status));
    }
};

// Reads the whole description up front, so getters such as uri() and ports() just return stored
// values. The instance is not made here. If a step throws, impl_ is already built and its
// destructor frees the world.
Lv2Plugin::Lv2Plugin(const std::string& bundle) : impl_(std::make_unique<Impl>())
{
    Impl& d = *impl_;
    d.world = lilv_world_new();
    if (d.world == nullptr)
        throw Error("lilv could not make a world");
    // lilv expects a bundle's URI to end in a slash: /x/a.lv2 becomes /x/a.lv2/.
    std::string folder = bundle;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    const Node bundleUri(lilv_new_file_uri(d.world, nullptr, folder.c_str()));
    if (!bundleUri)
        throw Error("not a folder lilv can name: " + bundle);
    // Loads this one bundle and not the installed ones, so the count below is about this bundle.
    lilv_world_load_bundle(d.world, bundleUri.get());
    const LilvPlugins* const plugins = lilv_world_get_all_plugins(d.world);
    if (lilv_plugins_size(plugins) != 1)
        throw Error("the LV2 bundle " + bundle + " describes " + std::to_string(lilv_plugins_size(plugins)) +
                    " plug-ins, not one");
    d.plugin = lilv_plugins_get(plugins, lilv_plugins_begin(plugins));
    d.uri = text(lilv_plugin_get_uri(d.plugin));
    // lilv hands over the name and author nodes, so a temporary Node frees each once text() has
    // copied it. The URI node above stays the plug-in's and must not be freed here.
    d.name = text(Node(lilv_plugin_get_name(d.plugin)).get());
    d.maker = text(Node(lilv_plugin_get_author_name(d.plugin)).get());
    // lilv allocates the parsed path, hence lilv_free after the copy. If parsing gives null,
    // binary stays empty.
    if (char* const path = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_library_uri(d.plugin)), nullptr)) {
        d.binary = path;
        lilv_free(path);
    }

    // A port has several classes at once, such as input and audio, so each flag is asked for
    // separately. processStereo() takes an audio port that is not an input as an output.
    const Node inputClass(lilv_new_uri(d.world, LV2_CORE__InputPort));
    const Node audioClass(lilv_new_uri(d.world, LV2_CORE__AudioPort));
    const Node controlClass(lilv_new_uri(d.world, LV2_CORE__ControlPort));
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports(d.plugin); ++i) {
        const LilvPort* const port = lilv_plugin_get_port_by_index(d.plugin, i);
        d.ports.push_back(Port{i, text(lilv_port_get_symbol(d.plugin, port)),
                               lilv_port_is_a(d.plugin, port, inputClass.get()),
                               lilv_port_is_a(d.plugin, port, audioClass.get()),
                               lilv_port_is_a(d.plugin, port, controlClass.get())});
    }
    if (lilv_plugin_has_latency(d.plugin))
        d.latencyPort = static_cast<int>(lilv_plugin_get_latency_port_index(d.plugin));
    if (LilvNodes* const required = lilv_plugin_get_required_features(d.plugin)) {
        LILV_FOREACH (nodes, i, required)
            d.required.push_back(text(lilv_nodes_get(required, i)));
        lilv_nodes_free(required);
    }
}

// Defaulted here, where Impl is complete, because the unique_ptr needs the full type to delete it.
Lv2Plugin::~Lv2Plugin() = default;

const std::string& Lv2Plugin::uri() const noexcept { return impl_->uri; }
const std::string& Lv2Plugin::name() const noexcept { return impl_->name; }
const std::string& Lv2Plugin::maker() const noexcept { return impl_->maker; }
const std::string& Lv2Plugin::binary() const noexcept { return impl_->binary; }
const std::vector<Lv2Plugin::Port>& Lv2Plugin::ports() const noexcept { return impl_->ports; }
int Lv2Plugin::latencyPort() const noexcept { return impl_->latencyPort; }
const std::vector<std::string>& Lv2Plugin::requiredFeatures() const noexcept { return impl_->required; }

// Takes the first X11 editor in the plug-in's list and copies its description into plain strings
// and numbers, so the result does not depend on lilv's nodes.
Lv2Plugin::X11Ui Lv2Plugin::x11Ui() const
{
    const Impl& d = *impl_;
    // found points into this collection, so it is freed only after the last read through found.
    LilvUIs* const uis = lilv_plugin_get_uis(d.plugin);
    const Node x11Class(lilv_new_uri(d.world, LV2_UI__X11UI));
    const LilvUI* found = nullptr;
    LILV_FOREACH (uis, i, uis) {
        if (lilv_ui_is_a(lilv_uis_get(uis, i), x11Class.get())) {
            found = lilv_uis_get(uis, i);
            break;
        }
    }
    if (found == nullptr) {
        lilv_uis_free(uis);
        throw Error("the LV2 plug-in describes no X11 editor (" LV2_UI__X11UI ")");
    }
    X11Ui ui;
    ui.uri = text(lilv_ui_get_uri(found));
    // Gives an empty path for a missing node or a URI that lilv cannot parse as a file.
    const auto pathOf = [](const LilvNode* fileUri) {
        std::string path;
        if (fileUri != nullptr)
            if (char* const parsed = lilv_file_uri_parse(lilv_node_as_uri(fileUri), nullptr)) {
                path = parsed;
                lilv_free(parsed);
            }
        return path;
    };
    ui.binary = pathOf(lilv_ui_get_binary_uri(found));
    ui.bundle = pathOf(lilv_ui_get_bundle_uri(found));
    const LilvNode* const uiNode = lilv_ui_get_uri(found);

    // Returned unchecked, unlike the plug-in's own required features, which make() compares with
    // what it offers.
    const Node requiredFeature(lilv_new_uri(d.world, LV2_CORE__requiredFeature));
    if (LilvNodes* const features = lilv_world_find_nodes(d.world, uiNode, requiredFeature.get(), nullptr)) {
        LILV_FOREACH (nodes, i, features)
            ui.requiredFeatures.push_back(text(lilv_nodes_get(features, i)));
        lilv_nodes_free(features);
    }
    // Each notification names its port by index or by symbol.
    const Node notification(lilv_new_uri(d.world, LV2_UI__portNotification));
    const Node portIndex(lilv_new_uri(d.world, LV2_UI__portIndex));
    const Node portSymbol(lilv_new_uri(d.world, LV2_CORE__symbol));
    if (LilvNodes* const notes = lilv_world_find_nodes(d.world, uiNode, notification.get(), nullptr)) {
        LILV_FOREACH (nodes, i, notes) {
            const LilvNode* const note = lilv_nodes_get(notes, i);
            const Node index(lilv_world_get(d.world, note, portIndex.get(), nullptr));
            const Node symbol(lilv_world_get(d.world, note, portSymbol.get(), nullptr));
            // A usable index wins over a symbol. With 4 ports, index 3 is taken as it is, while 4
            // or -1 falls through to the symbol. A symbol that no port has adds nothing.
            if (index && lilv_node_is_int(index.get()) && lilv_node_as_int(index.get()) >= 0 &&
                static_cast<std::size_t>(lilv_node_as_int(index.get())) < d.ports.size()) {
                ui.notifiedPorts.push_back(static_cast<uint32_t>(lilv_node_as_int(index.get())));
            } else if (symbol) {
                for (const Port& port : d.ports)
                    if (port.symbol == text(symbol.get()))
                        ui.notifiedPorts.push_back(port.index);
            }
        }
        lilv_nodes_free(notes);
    }
    lilv_uis_free(uis);
    return ui;
}

// Null until make() has created the instance; stop() does not clear it.
void* Lv2Plugin::handle() const noexcept
{
    return impl_->instance != nullptr ? lilv_instance_get_handle(impl_->instance) : nullptr;
}

void* Lv2Plugin::uridMap() noexcept { return impl_->urids.mapFeature(); }
void* Lv2Plugin::uridUnmap() noexcept { return impl_->urids.unmapFeature(); }

// Gives the port's value as of the last published block. The answer is 0 before make(), for an
// index out of range and for a port that is not a control port.
float Lv2Plugin::controlValue(uint32_t port) const noexcept
{
    const Impl& d = *impl_;
    if (!d.publishedControls || port >= d.ports.size() || !d.ports[port].control)
        return 0.0f;
    // Relaxed order is enough for a single number, but two ports read one after the other may show
    // values from different blocks.
    return d.publishedControls[port].load(std::memory_order_relaxed);
}

// After stop() this activates the same instance again; make() then ignores the arguments.
void Lv2Plugin::start(double sampleRate, uint32_t maxFrames)
{
    make(sampleRate, maxFrames);
    Impl& d = *impl_;
    if (!d.active) {
        lilv_instance_activate(d.instance);
        d.active = true;
    }
}

// Creates the instance, connects its control ports and restores a waiting state, but does not
// activate. Once an instance exists the call does nothing, so another sampleRate or maxFrames has
// no effect.
void Lv2Plugin::make(double sampleRate, uint32_t maxFrames)
{
    Impl& d = *impl_;
    if (d.instance == nullptr) {
        // Set before instantiation, when the plug-in may read it. A maxFrames of 512 announces
        // blocks of 1 to 512 frames, with 512 as the nominal length too.
        d.maxBlock = static_cast<int32_t>(maxFrames);
        const LV2_URID atomInt = d.urids.map(LV2_ATOM__Int);
        // The entries hold addresses of members, not copies. The all-zero entry ends the list,
        // which carries no count.
        d.options = {
            {LV2_OPTIONS_INSTANCE, 0, d.urids.map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), atomInt, &d.minBlock},
            {LV2_OPTIONS_INSTANCE, 0, d.urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), atomInt, &d.maxBlock},
            {LV2_OPTIONS_INSTANCE, 0, d.urids.map(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t), atomInt, &d.maxBlock},
            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
        };
        const LV2_Feature mapFeature{LV2_URID__map, d.urids.mapFeature()};
        const LV2_Feature unmapFeature{LV2_URID__unmap, d.urids.unmapFeature()};
        const LV2_Feature optionsFeature{LV2_OPTIONS__options, d.options.data()};
        // Carries no data: offering it is itself the promise that blocks keep to the limits in the
        // options.
        const LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
        const LV2_Feature* const features[] = {&mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr};
        // Checked before instantiating, so that the error can name the missing feature. The search
        // stops one short of the end, because the last element is the null that closes the array
        // and has no URI to read.
        for (const std::string& feature : d.required) {
            const bool offered = std::any_of(std::begin(features), std::end(features) - 1,
                                             [&](const LV2_Feature* f) { return feature == f->URI; });
            if (!offered)
                throw Error("the LV2 plug-in requires a feature lx4-host does not offer: " + feature);
        }
        d.instance = lilv_plugin_instantiate(d.plugin, sampleRate, features);
        if (d.instance == nullptr)
            throw Error("the LV2 plug-in's instantiate answered null");
        // Must not be resized while the instance lives: the plug-in keeps the addresses connected
        // below, and a reallocation would leave them dangling.
        d.controls.assign(d.ports.size(), 0.0f);
        d.publishedControls = std::make_unique<std::atomic<float>[]>(d.ports.size());
        for (std::size_t i = 0; i < d.ports.size(); ++i)
            d.publishedControls[i].store(0.0f, std::memory_order_relaxed);
        for (const Port& port : d.ports)
            if (port.control)
                lilv_instance_connect_port(d.instance, port.index, &d.controls[port.index]);
        // Comes after the ports are connected and before start() activates. The values are moved
        // out and the optional cleared first, so a state that fails to restore is not tried again.
        if (d.pendingState) {
            const std::vector<StateValue> values = std::move(*d.pendingState);
            d.pendingState.reset();
            d.restore(values);
        }
    }
}

// The caller must keep frames within the limits announced in make(), as they are not compared
// here. The audio buffers are connected anew for each block, so they may change between calls.
void Lv2Plugin::processStereo(float* const inputs[2], float* const outputs[2], uint32_t frames)
{
    Impl& d = *impl_;
    if (d.instance == nullptr || !d.active)
        throw Error("an LV2 block before the plug-in was started");
    int audioIn = 0, audioOut = 0;
    for (const Port& port : d.ports) {
        if (!port.audio)
            continue;
        // Buffers are given out in port order, counted separately for each direction. Audio ports
        // in, out, in, out get inputs[0], outputs[0], inputs[1], outputs[1]; a third port of one
        // direction is connected to null.
        float* const buffer = port.input ? (audioIn < 2 ? inputs[audioIn++] : nullptr)
                                         : (audioOut < 2 ? outputs[audioOut++] : nullptr);
        lilv_instance_connect_port(d.instance, port.index, buffer);
    }
    lilv_instance_run(d.instance, frames);
    // Copied once run has returned, when the plug-in has finished writing this block's control
    // outputs.
    for (const Port& port : d.ports)
        if (port.control)
            d.publishedControls[port.index].store(d.controls[port.index], std::memory_order_relaxed);
}

// Reads the plug-in's own buffer and not the atomics, so it belongs on the thread that runs the
// blocks. Gives 0 without a latency port, and before make(), while controls is empty.
float Lv2Plugin::reportedLatency() const noexcept
{
    const Impl& d = *impl_;
    return d.latencyPort >= 0 && static_cast<std::size_t>(d.latencyPort) < d.controls.size() ? d.controls[d.latencyPort]
                                                                                              : 0.0f;
}

// Keeps the instance and its connections, so saveState() still works and start() can activate it
// again.
void Lv2Plugin::stop()
{
    Impl& d = *impl_;
    if (d.instance != nullptr && d.active) {
        lilv_instance_deactivate(d.instance);
        d.active = false;
    }
}

// The plug-in's save function calls store for each value, and store collects them in saving. The
// instance must exist but need not be active.
std::vector<Lv2Plugin::StateValue> Lv2Plugin::saveState()
{
    Impl& d = *impl_;
    if (d.instance == nullptr)
        throw Error("the LV2 plug-in's state is saved from a made plug-in: start it first");
    struct Saving {
        Impl* impl;
        std::vector<StateValue> values;
    } saving{&d, {}};
    const LV2_State_Store_Function store = [](LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                                              uint32_t type, uint32_t) -> LV2_State_Status {
        auto* const s = static_cast<Saving*>(handle);
        // Numbers hold only for this run's table, so the saved values carry URIs instead.
        const char* const keyUri = s->impl->urids.unmap(key);
        const char* const typeUri = s->impl->urids.unmap(type);
        if (keyUri == nullptr || typeUri == nullptr || (value == nullptr && size != 0))
            return LV2_STATE_ERR_BAD_TYPE;
        // Copies exactly size bytes, zeros included, so the plug-in may drop its data once store
        // returns.
        s->values.push_back(StateValue{keyUri, typeUri, std::string(static_cast<const char*>(value), size)});
        return LV2_STATE_SUCCESS;
    };
    const LV2_State_Status status = d.stateInterface()->save(lilv_instance_get_handle(d.instance), store, &saving,
                                                             LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
    if (status != LV2_STATE_SUCCESS)
        throw Error("the LV2 plug-in's state save answered status " + std::to_string(status));
    return std::move(saving.values);
}

// Without an instance the values wait for make(), a second call replaces the first, and a failure
// to restore surfaces from make(). With an instance they are restored, and fail, right here.
void Lv2Plugin::restoreState(std::vector<StateValue> values)
{
    Impl& d = *impl_;
    if (d.instance == nullptr) {
        d.pendingState = std::move(values);
        return;
    }
    d.restore(values);
}

} // namespace lx4host
