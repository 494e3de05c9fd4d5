/*
 * Puts an LV2 host's C calls onto an Instance, which drives the plug-in through its
 * PluginLifecycle. instantiate checks what the host offers, builds the Instance and lets start set
 * the block size, make the plug-in and map its state keys; the host gets a handle when all of that
 * has worked. The later entry functions that use the handle turn it back with Instance::from and
 * forward the call. Buffers given to connectPort are kept until run reads them, while save and
 * restore move the declared states as text under mapped keys. These functions are noexcept, so
 * failures end in a log line and a null or status result.
 */
#include "plugin.hpp"

#include "Log.hpp"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace DISTRHO {
namespace lv2 {

namespace {

// A host that gives no block size: the VST3 component's default.
constexpr uint32_t kDefaultBufferSize = 1024;

// Separate bits of runMisuseReported_, so that one kind of misuse being logged does not silence
// the other.
enum RunMisuse : uint32_t { kAudioPortUnconnected = 1, kNoBlockBuffers = 2 };

// The array ends with a null pointer. A null array counts as one without features, and the first
// entry with a matching URI wins.
const LV2_Feature* findFeature(const LV2_Feature* const* features, const char* uri) noexcept
{
    if (features == nullptr)
        return nullptr;
    for (const LV2_Feature* const* f = features; *f != nullptr; ++f)
        if ((*f)->URI != nullptr && std::strcmp((*f)->URI, uri) == 0)
            return *f;
    return nullptr;
}

// The text of a retrieved atom:String: its size counts the closing NUL, and
// no other NUL may come before it.
bool isStringValue(const void* value, size_t size) noexcept
{
    if (value == nullptr || size == 0)
        return false;
    const char* const text = static_cast<const char*>(value);
    // memchr finds the first NUL, so one comparison proves that the text ends in a NUL and has
    // none earlier. "ab" with its NUL has size 3 and a hit at offset 2, which passes; a NUL at
    // offset 1 of 4 bytes fails, and so does text without one, where memchr gives null.
    return std::memchr(text, '\0', size) == text + size - 1;
}

} // namespace

// Calls the host's map at once, so `map` and its function must have been checked before;
// instantiate does that. The URIDs are looked up here once and compared as plain integers
// afterwards.
Instance::Instance(LV2_URID_Map* map, const PluginCreator& create)
    : map_(map),
      atomString_(map->map(map->handle, LV2_ATOM__String)),
      atomInt_(map->map(map->handle, LV2_ATOM__Int)),
      maxBlockLength_(map->map(map->handle, LV2_BUF_SIZE__maxBlockLength)),
      nominalBlockLength_(map->map(map->handle, LV2_BUF_SIZE__nominalBlockLength)),
      lifecycle_(create)
{
}

// The order matters: plugin() dereferences what lifecycle_.create makes, so the states can be read
// only after it. After a false result the instance is not usable and instantiate destroys it.
bool Instance::start(double sampleRate, const char* bundlePath, const LV2_Options_Option* options) noexcept
{
    const uint32_t blockLength = blockLengthIn(options);
    if (!lifecycle_.setUp(sampleRate, blockLength != 0 ? blockLength : kDefaultBufferSize, "instantiate"))
        return false;
    if (lifecycle_.create(kDefaultBufferSize, bundlePath, "instantiate") != PluginLifecycle::Creation::Created)
        return false;
    try {
        // Each key's URID is mapped now and kept with copies of the key and default, so save and
        // restore need no further mapping. Building the strings and growing the vector can throw,
        // and an exception leaving this noexcept function would end the process.
        for (uint32_t i = 0; i < plugin().getStateCount(); ++i) {
            const State& state = plugin().getStateInfo(i);
            states_.push_back(
                StateKey{map_->map(map_->handle, stateKeyUri(state.key).c_str()), state.key, state.defaultValue});
        }
    } catch (...) {
        d_stderr2("instantiate: out of memory");
        return false;
    }
    return true;
}

// The cast proves nothing about the handle; the tag comparison does the recognising. Null is
// refused first because reading tag_ dereferences the pointer.
Instance* Instance::from(void* handle, const char* call) noexcept
{
    Instance* const instance = static_cast<Instance*>(handle);
    if (instance == nullptr) {
        d_stderr2("%s: null instance handle", call);
        return nullptr;
    }
    if (instance->tag_ != kTag) {
        d_stderr2("%s: the handle is not an instance of this plug-in", call);
        return nullptr;
    }
    return instance;
}

// Both lengths are gathered before one is chosen, so their order in the array does not matter:
// nominal 256 and maximum 1024 give 1024 either way round, and nominal 256 alone gives 256. The
// array ends at key 0; a null array gives 0.
uint32_t Instance::blockLengthIn(const LV2_Options_Option* options) const noexcept
{
    uint32_t nominal = 0, maximum = 0;
    for (const LV2_Options_Option* o = options; o != nullptr && o->key != 0; ++o) {
        // Type and size are checked before the value is read as an int32_t. An entry that does not
        // fit is passed over and does not fail the whole array.
        if (o->context != LV2_OPTIONS_INSTANCE || o->type != atomInt_ || o->size != sizeof(int32_t) || o->value == nullptr)
            continue;
        const int32_t value = *static_cast<const int32_t*>(o->value);
        // A negative length must not reach the unsigned cast: -1 would become 4294967295 frames.
        if (value <= 0)
            continue;
        if (o->key == maxBlockLength_)
            maximum = static_cast<uint32_t>(value);
        else if (o->key == nominalBlockLength_)
            nominal = static_cast<uint32_t>(value);
    }
    // The framework's block size is the largest block the host will run.
    return maximum != 0 ? maximum : nominal;
}

// Stores the pointer without reading through it; run does that later. A null pointer is accepted
// and leaves the port unconnected.
void Instance::connectPort(uint32_t port, void* data) noexcept
{
    // Keeps the index inside ports_, which has exactly kPortCount entries.
    if (port >= kPortCount) {
        d_stderr2("connect_port: no port %u (the plug-in has %u)", port, kPortCount);
        return;
    }
    ports_[port] = static_cast<float*>(data);
}

// run makes the same lifecycle call before it processes audio, so a host that goes straight to run
// is covered too.
void Instance::activate() noexcept
{
    lifecycle_.activate();
}

void Instance::deactivate() noexcept
{
    lifecycle_.deactivate();
}

// Works in a fixed order: latency, port check, block size check, activation, then the audio in
// pieces. Either failed check ends the call before the plug-in is activated or run.
void Instance::run(uint32_t frames) noexcept
{
    // The delay is told whatever happens to the audio: the figure the
    // plug-in holds (0 unless the user's settings have it reported), as
    // every format reports it.
    if (float* const latency = ports_[kLatencyPort])
        *latency = static_cast<float>(plugin().getLatency());

    // The audio ports are numbered without a gap up to the latency port, so this range covers
    // inputs and outputs together. With two of each it would check ports 0 to 3 and leave out 4,
    // the latency port.
    for (uint32_t port = kFirstAudioInput; port < kLatencyPort; ++port) {
        if (ports_[port] == nullptr) {
            // fetch_or returns the bits as they were before, so just the call that first sets the
            // bit sees it clear and logs. The bit is not cleared again, which keeps a repeated
            // fault from writing a line for every block.
            if ((runMisuseReported_.fetch_or(kAudioPortUnconnected) & kAudioPortUnconnected) == 0)
                d_stderr2("run: audio port %u is not connected (reported once)", port);
            return;
        }
    }
    const uint32_t largestBlock = lifecycle_.maxBlockSize();
    // With a largest block of 0, every piece below would be 0 frames long, `done` would never
    // advance and the loop would not end.
    if (largestBlock == 0) {
        if ((runMisuseReported_.fetch_or(kNoBlockBuffers) & kNoBlockBuffers) == 0)
            d_stderr2("run: no block buffers since a failed block size change (reported once)");
        return;
    }

    lifecycle_.activate();
    // A host need not bound its blocks: a longer one runs in pieces of the
    // largest block the plug-in is set up for.
    for (uint32_t done = 0; done < frames;) {
        // For 2500 frames and a largest block of 1024 the pieces are 1024, 1024 and 452. Comparing
        // what is left, frames - done, cannot overflow as done + largestBlock could. A run of 0
        // frames skips the loop.
        const uint32_t piece = frames - done < largestBlock ? frames - done : largestBlock;
        const float* inputs[PluginExporter::kNumInputs];
        float* outputs[PluginExporter::kNumOutputs];
        // The host's buffers span the whole run, so each pointer moves on by the frames already
        // done and the next piece continues where the last one ended. The port check above makes
        // this arithmetic valid.
        for (uint32_t c = 0; c < PluginExporter::kNumInputs; ++c)
            inputs[c] = ports_[kFirstAudioInput + c] + done;
        for (uint32_t c = 0; c < PluginExporter::kNumOutputs; ++c)
            outputs[c] = ports_[kFirstAudioOutput + c] + done;
        lifecycle_.run(inputs, PluginExporter::kNumInputs, outputs, PluginExporter::kNumOutputs, piece);
        done += piece;
    }
}

// Refreshes the lifecycle's states before reading them, then stores them in the order start
// collected them. The first refusal ends the save with the host's own status; pairs stored before
// it have already gone to the host.
LV2_State_Status Instance::save(LV2_State_Store_Function store, LV2_State_Handle handle) noexcept
{
    if (store == nullptr) {
        d_stderr2("state save: the host gives no store function");
        return LV2_STATE_ERR_UNKNOWN;
    }
    try {
        lifecycle_.refreshStates();
        for (const StateKey& state : states_) {
            const String& value = lifecycle_.states().at(state.key);
            // The length counts the closing NUL, as isStringValue expects on the way back: "on" is
            // stored with size 3. The flags say that the value may be copied as plain bytes and
            // moved to another machine, which holds for text.
            const LV2_State_Status status = static_cast<LV2_State_Status>(
                store(handle, state.urid, value.buffer(), value.length() + 1, atomString_,
                      LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));
            if (status != LV2_STATE_SUCCESS) {
                d_stderr2("state save: the host refused \"%s\" (status %d)", state.key.buffer(), static_cast<int>(status));
                return status;
            }
        }
    } catch (...) {
        d_stderr2("state save: out of memory");
        return LV2_STATE_ERR_UNKNOWN;
    }
    return LV2_STATE_SUCCESS;
}

// Gives every declared state a value, the retrieved one or its default, so nothing from before the
// restore is left under a key the host lacks. A value of the wrong type does not stop the others;
// it is remembered in `result` and returned at the end. An exception does stop the loop, and the
// states applied until then stay applied.
LV2_State_Status Instance::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) noexcept
{
    if (retrieve == nullptr) {
        d_stderr2("state restore: the host gives no retrieve function");
        return LV2_STATE_ERR_UNKNOWN;
    }
    LV2_State_Status result = LV2_STATE_SUCCESS;
    try {
        // Only the declared keys are asked for: whatever else the host
        // stored is never looked at.
        for (const StateKey& state : states_) {
            size_t size = 0;
            uint32_t type = 0, flags = 0;
            const void* const value = retrieve(handle, state.urid, &size, &type, &flags);
            if (value == nullptr) {
                // A state saved without the key: the plug-in's default.
                lifecycle_.applyState(state.key, state.defaultValue);
                continue;
            }
            // The text must be known to end inside `size` before a String is built from the bare
            // pointer further down, as that constructor looks for the NUL itself.
            if (type != atomString_ || !isStringValue(value, size)) {
                d_stderr2("state restore: \"%s\" is not a string of text; the default is kept", state.key.buffer());
                lifecycle_.applyState(state.key, state.defaultValue);
                result = LV2_STATE_ERR_BAD_TYPE;
                continue;
            }
            lifecycle_.applyState(state.key, String(static_cast<const char*>(value)));
        }
    } catch (...) {
        d_stderr2("state restore: out of memory");
        return LV2_STATE_ERR_UNKNOWN;
    }
    return result;
}

// Options that carry no usable block length count as success and change nothing.
uint32_t Instance::setOptions(const LV2_Options_Option* options) noexcept
{
    const uint32_t blockLength = blockLengthIn(options);
    // An unchanged size returns early and spares an active plug-in the interruption. After a
    // failed change maxBlockSize() is 0, so asking for the earlier size again is not taken as
    // unchanged and does set up anew.
    if (blockLength == 0 || blockLength == lifecycle_.maxBlockSize())
        return LV2_OPTIONS_SUCCESS;
    // A new processing set-up: an active plug-in is deactivated around it.
    return lifecycle_.setUp(lifecycle_.sampleRate(), blockLength, "options set") ? LV2_OPTIONS_SUCCESS
                                                                                  : LV2_OPTIONS_ERR_UNKNOWN;
}

void Instance::setStateFromEditor(const char* key, const char* value) noexcept
{
    // The null test on `key` comes before key[0] is read. An empty value is allowed; an empty key
    // is not.
    if (key == nullptr || key[0] == '\0' || value == nullptr) {
        d_stderr2("editor setState: dropping a state without a key or a value");
        return;
    }
    // Making the Strings can throw, and the caller is the editor's callback, so the exception is
    // stopped here and the pair dropped.
    try {
        if (!lifecycle_.applyState(String(key), String(value)))
            d_stderr2("editor setState: dropping \"%s\": not a declared state", key);
    } catch (...) {
        d_stderr2("editor setState: out of memory");
    }
}

namespace {

// Ties the descriptor to the real factory, createPlugin, while instantiate itself takes the
// factory as a parameter. The descriptor is compared by address, as this binary has a single one.
LV2_Handle instantiateWithCreatePlugin(const LV2_Descriptor* descriptor, double sampleRate, const char* bundlePath,
                                       const LV2_Feature* const* features) noexcept
{
    if (descriptor != pluginDescriptor()) {
        d_stderr2("instantiate: not this plug-in's descriptor");
        return nullptr;
    }
    return instantiate(features, sampleRate, bundlePath, createPlugin);
}

// A handle that Instance::from refuses makes the call do nothing beyond the line logged there; the
// other void entries behave alike.
void connectPortEntry(LV2_Handle handle, uint32_t port, void* data) noexcept
{
    if (Instance* const instance = Instance::from(handle, "connect_port"))
        instance->connectPort(port, data);
}

void activateEntry(LV2_Handle handle) noexcept
{
    if (Instance* const instance = Instance::from(handle, "activate"))
        instance->activate();
}

void runEntry(LV2_Handle handle, uint32_t frames) noexcept
{
    if (Instance* const instance = Instance::from(handle, "run"))
        instance->run(frames);
}

void deactivateEntry(LV2_Handle handle) noexcept
{
    if (Instance* const instance = Instance::from(handle, "deactivate"))
        instance->deactivate();
}

// Ends the ownership that instantiate gave to the host. A refused handle arrives here as null, and
// deleting null does nothing.
void cleanupEntry(LV2_Handle handle) noexcept
{
    // The plug-in goes without a deactivate call, whatever its state.
    delete Instance::from(handle, "cleanup");
}

// The host's flags and features are ignored: the values are stored in the same form whatever the
// save is for.
LV2_State_Status saveEntry(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t,
                           const LV2_Feature* const*) noexcept
{
    Instance* const instance = Instance::from(handle, "state save");
    return instance != nullptr ? instance->save(store, state) : LV2_STATE_ERR_UNKNOWN;
}

LV2_State_Status restoreEntry(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                              uint32_t, const LV2_Feature* const*) noexcept
{
    Instance* const instance = Instance::from(handle, "state restore");
    return instance != nullptr ? instance->restore(retrieve, state) : LV2_STATE_ERR_UNKNOWN;
}

uint32_t getOptionsEntry(LV2_Handle, LV2_Options_Option*) noexcept
{
    // The plug-in has no option of its own to tell.
    return LV2_OPTIONS_ERR_BAD_KEY;
}

uint32_t setOptionsEntry(LV2_Handle handle, const LV2_Options_Option* options) noexcept
{
    Instance* const instance = Instance::from(handle, "options set");
    return instance != nullptr ? instance->setOptions(options) : static_cast<uint32_t>(LV2_OPTIONS_ERR_UNKNOWN);
}

// These tables have static storage because extensionDataEntry hands out their addresses, which
// must stay valid after the call returns.
const LV2_State_Interface kStateInterface = {saveEntry, restoreEntry};
const LV2_Options_Interface kOptionsInterface = {getOptionsEntry, setOptionsEntry};

// Null tells the host that an extension is not supported. URIs are compared by their text, since
// the host passes its own copy of the string.
const void* extensionDataEntry(const char* uri) noexcept
{
    if (uri == nullptr)
        return nullptr;
    if (std::strcmp(uri, LV2_STATE__interface) == 0)
        return &kStateInterface;
    if (std::strcmp(uri, LV2_OPTIONS__interface) == 0)
        return &kOptionsInterface;
    return nullptr;
}

// The fields are filled by position. activate, deactivate and cleanup share one signature, so the
// compiler would not notice if they were swapped.
const LV2_Descriptor kDescriptor = {
    kPluginUri,  instantiateWithCreatePlugin, connectPortEntry, activateEntry, runEntry, deactivateEntry,
    cleanupEntry, extensionDataEntry,
};

} // namespace

const LV2_Descriptor* pluginDescriptor() noexcept
{
    return &kDescriptor;
}

LV2_Handle instantiate(const LV2_Feature* const* features, double sampleRate, const char* bundlePath,
                       const PluginCreator& create) noexcept
{
    // Written as a negated comparison so that NaN is refused too, since NaN > 0.0 is false. 48000
    // passes; 0, a negative rate and infinity do not.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) {
        d_stderr2("instantiate: the sample rate must be positive and finite");
        return nullptr;
    }
    const LV2_Feature* const mapFeature = findFeature(features, LV2_URID__map);
    LV2_URID_Map* const map = mapFeature != nullptr ? static_cast<LV2_URID_Map*>(mapFeature->data) : nullptr;
    // This has to come before the Instance is built, because its constructor calls map->map
    // straight away.
    if (map == nullptr || map->map == nullptr) {
        d_stderr2("instantiate: the host offers no URID map (%s), which the plug-in requires", LV2_URID__map);
        return nullptr;
    }
    const LV2_Feature* const optionsFeature = findFeature(features, LV2_OPTIONS__options);
    // Options are optional: without the feature this is null, blockLengthIn gives 0 and start
    // falls back to kDefaultBufferSize.
    const LV2_Options_Option* const options =
        optionsFeature != nullptr ? static_cast<const LV2_Options_Option*>(optionsFeature->data) : nullptr;
    std::unique_ptr<Instance> instance;
    try {
        instance.reset(new Instance(map, create));
    } catch (...) {
        d_stderr2("instantiate: out of memory");
        return nullptr;
    }
    // The unique_ptr owns the instance until start has succeeded, so a failed start destroys it on
    // return. After release the host owns it, until cleanup.
    return instance->start(sampleRate, bundlePath, options) ? instance.release() : nullptr;
}

} // namespace lv2
} // namespace DISTRHO
