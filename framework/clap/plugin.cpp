/*
 * Fills the function table through which a CLAP host drives one plug-in instance and carries out
 * its calls. createClapPlugin allocates a ClapInstance and hands out the table inside it; each
 * entry that needs the instance finds it again through pluginData. The host's calls run in order:
 * init looks up host extensions and makes the plug-in, activate sets rate and block size,
 * start_processing admits process, and stop, deactivate and destroy undo this. The flags
 * initialized, active and processing record how far that has come. The editor has its own order
 * inside it: create, set_parent (which makes the window), show or hide, destroy.
 */
#include "clap/plugin.hpp"

#include "DistrhoPluginInfo.h"
#include "clap/module.hpp"
#include "clap/plugin_instance.hpp"
#include "format/editor_embedding.hpp"
#include "format/identity.hpp"
#include "format/refusal.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace DISTRHO {
namespace {

// The block size an instance is made with before the host activates it.
constexpr uint32_t kDefaultBlockSize = 1024;

// Kinds of refusal on the audio thread, each reported once per instance.
enum AudioMisuse : uint32_t {
    // Each kind is a bit of its own, so the one atomic word audioMisuseReported can remember
    // several at once: kinds 1 and 8 together make 9. A new kind needs the next free power of two,
    // 128.
    kProcessOffAudioThread = 1,
    kProcessNotProcessing = 2,
    kProcessNoData = 4,
    kProcessTooLarge = 8,
    kProcess64Bit = 16,
    kStartOrStopOffAudioThread = 32,
    kResetOffAudioThread = 64,
};

// --- The descriptor

const char* const kFeatures[] = {DISTRHO_PLUGIN_CLAP_FEATURES, nullptr};

// Owns the characters that the descriptor in clapDescriptor only points to. The name starts as the
// build-time one, so a plug-in that fails to describe itself still has a name.
struct DescriptorTexts {
    std::string name = DISTRHO_PLUGIN_NAME;
    std::string vendor;
    std::string url;
    std::string version;
    std::string description;
};

// From an instance made only to describe the plug-in, as VST3's module
// entry makes one; it starts nothing and lives only here.
DescriptorTexts describe() noexcept
{
    // Declared outside the try block so that an exception still returns something usable: the
    // fields assigned before it keep their new values and the others keep their defaults.
    DescriptorTexts texts;
    try {
        InstanceOptions options;
        options.dummy = true;
        const PluginExporter information(options);
        texts.name = information.getName();
        texts.vendor = information.getMaker();
        texts.url = information.getHomePage();
        texts.version = versionText(information.getVersion());
        texts.description = information.getDescription();
    } catch (...) {
        d_stderr2("clap descriptor: the plug-in could not describe itself");
    }
    return texts;
}

// --- Preconditions, checked the same way by every entry

ClapInstance* instanceOf(const clap::Plugin* plugin, const char* call) noexcept
{
    // The cast holds because createClapPlugin stored a ClapInstance pointer in pluginData. Every
    // entry that needs the instance depends on that one assignment.
    ClapInstance* const instance = plugin != nullptr ? static_cast<ClapInstance*>(plugin->pluginData) : nullptr;
    if (instance == nullptr)
        reportRefusal(call, "not a plug-in of this module");
    return instance;
}

// Passes when the host offers no thread-check, since there is then nobody to ask. The same happens
// before init has looked the extension up, so a destroy without an init is not held back here.
bool onMainThread(const ClapInstance& instance, const char* call) noexcept
{
    const clap::HostThreadCheck* const check = instance.extensions.threadCheck;
    if (check != nullptr && check->isMainThread != nullptr && !check->isMainThread(instance.host)) {
        reportRefusal(call, "called on a thread that is not the host's main thread");
        return false;
    }
    return true;
}

// The instance is not const here, unlike in onMainThread, because a refusal is recorded in
// audioMisuseReported under the given kind. start_processing and stop_processing share a kind, so
// after one of them was reported the other stays quiet for this instance.
bool onAudioThread(ClapInstance& instance, uint32_t kind, const char* call) noexcept
{
    const clap::HostThreadCheck* const check = instance.extensions.threadCheck;
    if (check != nullptr && check->isAudioThread != nullptr && !check->isAudioThread(instance.host)) {
        reportRefusalOnce(instance.audioMisuseReported, kind, call, "called on a thread that is not the host's audio thread");
        return false;
    }
    return true;
}

// The instance for a main-thread call that needs init to have run.
ClapInstance* initializedOnMainThread(const clap::Plugin* plugin, const char* call) noexcept
{
    ClapInstance* const instance = instanceOf(plugin, call);
    // The thread is checked before the flag is read: initialized is a plain bool that init writes
    // on the main thread, so another thread must not get as far as looking at it.
    if (instance == nullptr || !onMainThread(*instance, call))
        return nullptr;
    if (!instance->initialized) {
        reportRefusal(call, "the plug-in is not initialized");
        return nullptr;
    }
    return instance;
}

// The instance for a call about a made editor.
ClapInstance* withEditor(const clap::Plugin* plugin, const char* call) noexcept
{
    ClapInstance* const instance = initializedOnMainThread(plugin, call);
    if (instance == nullptr)
        return nullptr;
    // The created flag is set from gui create on, while editor.ui stays null until set_parent
    // succeeds. A caller that needs the window itself still has to test editor.ui.
    if (!instance->editor.created) {
        reportRefusal(call, "no editor was created");
        return nullptr;
    }
    return instance;
}

// The cast from the host's void pointer is unchecked, so the template argument must be the struct
// that belongs to the given id. Callers must be ready for null and must also test the single
// function pointers before calling them.
template <class Extension>
const Extension* hostExtension(const clap::Host* host, const char* id) noexcept
{
    if (host->getExtension == nullptr)
        return nullptr;
    return static_cast<const Extension*>(host->getExtension(host, id));
}

// --- The editor

double editorFactor(const ClapEditor& editor, uintptr_t parent) noexcept
{
    // The parent may be 0 when no window is known yet, which is how guiGetSize asks. A hostScale
    // of 0 goes through as it is and means that the host has set no scale.
    return editorScaleFactor(parent, editor.hostScale);
}

unsigned int scaledSize(unsigned int size, double factor) noexcept
{
    // The product is cut toward zero, not rounded: 333 at a factor of 1.5 gives 499.5 and so 499.
    // A factor of exactly 1.0 returns the size without going through floating point.
    return factor != 1.0 ? static_cast<unsigned int>(size * factor) : size;
}

// Leaves the created flag alone; guiDestroy clears that itself. pluginDestroy comes here whether
// or not an editor was ever made, so stopEditorIdle is also called when no window exists.
void closeEditor(ClapInstance& instance) noexcept
{
    // The host's driving ends before the window goes, so that no timer or descriptor call is still
    // set up for an editor that is being destroyed.
    stopEditorIdle(instance);
    instance.editor.ui.reset();
}

// A pair the editor sets: into the plug-in at once, and the host told that
// its project changed.
void applyStateFromEditor(ClapInstance& instance, const char* key, const char* value) noexcept
{
    // Building the two String copies can throw as well as applying them, and the function is
    // noexcept, so an exception let through would end the host's process.
    try {
        if (!instance.lifecycle.applyState(String(key), String(value))) {
            reportRefusal("state from the editor", "not a declared state");
            return;
        }
    } catch (...) {
        reportRefusal("state from the editor", "out of memory");
        return;
    }
    // Reached only once the value was taken: a refused or failed pair returns above and does not
    // mark the project as changed.
    if (instance.extensions.state != nullptr && instance.extensions.state->markDirty != nullptr)
        instance.extensions.state->markDirty(instance.host);
}

// A new editor learns every state's current value.
void tellEditorTheStates(ClapInstance& instance) noexcept
{
    // The states are refreshed before they are read out, as stateSave does. If something throws
    // midway, the editor stays open with the values sent so far and guiSetParent still succeeds.
    try {
        instance.lifecycle.refreshStates();
        for (const auto& entry : instance.lifecycle.states())
            instance.editor.ui->stateChanged(entry.first, entry.second);
    } catch (...) {
        reportRefusal("gui set_parent", "out of memory for the states");
    }
}

// A plain query, so it works before init, and a null or foreign API name is answered with false
// and no diagnostic. A floating window gets false whatever the API.
bool guiIsApiSupported(const clap::Plugin* plugin, const char* api, bool isFloating) noexcept
{
    ClapInstance* const instance = instanceOf(plugin, "gui is_api_supported");
    if (instance == nullptr || !onMainThread(*instance, "gui is_api_supported"))
        return false;
    return api != nullptr && std::strcmp(api, clapEditorApi()) == 0 && !isFloating;
}

bool guiGetPreferredApi(const clap::Plugin* plugin, const char** api, bool* isFloating) noexcept
{
    ClapInstance* const instance = instanceOf(plugin, "gui get_preferred_api");
    if (instance == nullptr || !onMainThread(*instance, "gui get_preferred_api"))
        return false;
    // Both pointers are checked before either is written, so a refused call leaves the host's
    // variables as they were.
    if (api == nullptr || isFloating == nullptr) {
        reportRefusal("gui get_preferred_api", "null pointer");
        return false;
    }
    *api = clapEditorApi();
    *isFloating = false;
    return true;
}

// Makes no window. It checks the request and records that an editor is wanted; the window needs a
// parent and comes with guiSetParent.
bool guiCreate(const clap::Plugin* plugin, const char* api, bool isFloating) noexcept
{
    ClapInstance* const instance = initializedOnMainThread(plugin, "gui create");
    if (instance == nullptr)
        return false;
    if (instance->editor.created) {
        reportRefusal("gui create", "an editor was already created");
        return false;
    }
    if (api == nullptr || std::strcmp(api, clapEditorApi()) != 0) {
        reportRefusal("gui create", "unsupported window API");
        return false;
    }
    if (isFloating) {
        reportRefusal("gui create", "the editor is embedded only, never floating");
        return false;
    }
    // Asked last, after the cheap checks and before created is set, so a host that cannot run the
    // editor is left with no half-made one and later gui calls are refused by withEditor.
    if (!connectEditorHost(*instance, "gui create"))
        return false;
    instance->editor.created = true;
    // A scale set for an earlier editor does not carry over to this one; the host has to set it
    // again after each create.
    instance->editor.hostScale = 0.0;
    return true;
}

void guiDestroy(const clap::Plugin* plugin) noexcept
{
    ClapInstance* const instance = withEditor(plugin, "gui destroy");
    if (instance == nullptr)
        return;
    // Also right when set_parent never came: resetting an empty ui does nothing. Once created is
    // cleared below, gui create is accepted again.
    closeEditor(*instance);
    instance->editor.created = false;
}

bool guiSetScale(const clap::Plugin* plugin, double scale) noexcept
{
    ClapInstance* const instance = withEditor(plugin, "gui set_scale");
    if (instance == nullptr)
        return false;
    // Written as a negated comparison so that NaN is refused too: NaN > 0.0 is false. Infinity
    // passes that half and is caught by isfinite.
    if (!(scale > 0.0) || !std::isfinite(scale)) {
        reportRefusal("gui set_scale", "the scale must be positive and finite");
        return false;
    }
    // DPF_SCALE_FACTOR, when set, wins over whatever the host says.
    const char* const forced = std::getenv("DPF_SCALE_FACTOR");
    // Returns false without a diagnostic and leaves hostScale untouched, because this is no misuse
    // by the host. An empty variable counts as not set.
    if (forced != nullptr && forced[0] != '\0')
        return false;
    ClapEditor& editor = instance->editor;
    // Scales below 1 are raised to 1, so 0.75 is stored as 1.0 while 1.5 stays. The value is kept
    // even without a window, and guiGetSize and guiSetParent pick it up later through
    // editorFactor.
    editor.hostScale = scale < 1.0 ? 1.0 : scale;
    if (editor.ui) {
        try {
            // The size is worked out from the default one, not from the current window, so scales
            // do not pile up: 1.5 followed by 2.0 gives twice the default width, not three times.
            // A size given earlier through set_size is replaced.
            editor.ui->setWindowSize(scaledSize(DISTRHO_UI_DEFAULT_WIDTH, editor.hostScale),
                                     scaledSize(DISTRHO_UI_DEFAULT_HEIGHT, editor.hostScale));
        } catch (...) {
            reportRefusal("gui set_scale", "the editor window could not be resized");
            return false;
        }
        // The parent window belongs to the host, so the host is asked to fit it to the size the
        // editor window now reports. Its answer is not used: the scale has been applied either
        // way.
        const clap::HostGui* const hostGui = instance->extensions.gui;
        if (hostGui != nullptr && hostGui->requestResize != nullptr)
            hostGui->requestResize(instance->host, editor.ui->getWidth(), editor.ui->getHeight());
    }
    return true;
}

bool guiGetSize(const clap::Plugin* plugin, uint32_t* width, uint32_t* height) noexcept
{
    ClapInstance* const instance = withEditor(plugin, "gui get_size");
    if (instance == nullptr)
        return false;
    if (width == nullptr || height == nullptr) {
        reportRefusal("gui get_size", "null pointer");
        return false;
    }
    // The window system's pixels: the window's, or before it exists the
    // size it will be made at.
    const ClapEditor& editor = instance->editor;
    if (editor.ui) {
        *width = editor.ui->getWidth();
        *height = editor.ui->getHeight();
    } else {
        // No parent is known at this point, hence the 0. Hosts commonly ask for the size before
        // set_parent so that they can make a parent window that fits.
        const double factor = editorFactor(editor, 0);
        *width = scaledSize(DISTRHO_UI_DEFAULT_WIDTH, factor);
        *height = scaledSize(DISTRHO_UI_DEFAULT_HEIGHT, factor);
    }
    return true;
}

bool guiCanResize(const clap::Plugin* plugin) noexcept
{
    ClapInstance* const instance = instanceOf(plugin, "gui can_resize");
    // The result is dropped because the answer is false either way; the call is made only so that
    // a wrong thread gets its diagnostic. guiAdjustSize, guiSetTransient and pluginOnMainThread do
    // the same.
    if (instance != nullptr)
        onMainThread(*instance, "gui can_resize");
    return false;
}

// The hints allow no resizing in either direction and ask for no aspect ratio, in line with the
// false from guiCanResize. The true returned here means only that the hints were filled in.
bool guiGetResizeHints(const clap::Plugin* plugin, clap::GuiResizeHints* hints) noexcept
{
    ClapInstance* const instance = instanceOf(plugin, "gui get_resize_hints");
    if (instance == nullptr || !onMainThread(*instance, "gui get_resize_hints"))
        return false;
    if (hints == nullptr) {
        reportRefusal("gui get_resize_hints", "null pointer");
        return false;
    }
    *hints = clap::GuiResizeHints{false, false, false, 0, 0};
    return true;
}

// The editor has one size: there is no other to adjust to.
bool guiAdjustSize(const clap::Plugin* plugin, uint32_t*, uint32_t*) noexcept
{
    ClapInstance* const instance = instanceOf(plugin, "gui adjust_size");
    if (instance != nullptr)
        onMainThread(*instance, "gui adjust_size");
    return false;
}

// As the VST3 view does on the host's onSize: the window takes the size.
bool guiSetSize(const clap::Plugin* plugin, uint32_t width, uint32_t height) noexcept
{
    ClapInstance* const instance = withEditor(plugin, "gui set_size");
    if (instance == nullptr)
        return false;
    if (width == 0 || height == 0) {
        reportRefusal("gui set_size", "empty size");
        return false;
    }
    // Without a window there is nothing to size, and the call still succeeds.
    if (instance->editor.ui) {
        try {
            instance->editor.ui->setWindowSize(width, height);
        } catch (...) {
            reportRefusal("gui set_size", "the editor window could not be resized");
            return false;
        }
    }
    return true;
}

// The order matters: parent checked, window made, host loop started, states sent. Each step uses
// what the one before it left in the instance.
bool guiSetParent(const clap::Plugin* plugin, const clap::Window* window) noexcept
{
    ClapInstance* const instance = withEditor(plugin, "gui set_parent");
    if (instance == nullptr)
        return false;
    ClapEditor& editor = instance->editor;
    // One created editor gets one window. To move to another parent the host has to go through gui
    // destroy and gui create again.
    if (editor.ui) {
        reportRefusal("gui set_parent", "the editor already has a parent window");
        return false;
    }
    if (window == nullptr || window->api == nullptr || std::strcmp(window->api, clapEditorApi()) != 0) {
        reportRefusal("gui set_parent", "not a window of the editor's window API");
        return false;
    }
    // The handle in a CLAP window is a union. X11 stores a window number in it and the other
    // window systems a pointer, so the member read must follow the API that was just matched.
    const uintptr_t parent = std::strcmp(clapEditorApi(), clap::kWindowApiX11) == 0
        ? static_cast<uintptr_t>(window->x11)
        : reinterpret_cast<uintptr_t>(window->ptr);
    if (parent == 0) {
        reportRefusal("gui set_parent", "null parent window");
        return false;
    }
    EditorEmbedding embedding;
    // The editor is given the plug-in's own object, so its window must be closed before the
    // lifecycle destroys the plug-in. pluginDestroy keeps that order.
    embedding.instance = instance->lifecycle.plugin()->getPluginInstancePointer();
    embedding.parent = parent;
    embedding.scaleFactor = editorFactor(editor, parent);
    // The callback holds a bare instance pointer. It stays valid because closeEditor removes the
    // editor before pluginDestroy deletes the instance.
    embedding.setState = [instance](const char* key, const char* value) { applyStateFromEditor(*instance, key, value); };
    // On failure ui stays null while created stays true, so the host may try set_parent again
    // without a new gui create.
    editor.ui = embedEditor(embedding, "gui set_parent");
    if (!editor.ui)
        return false;
    // Both calls need editor.ui to be set: timerFired and fdReady ignore calls while it is null,
    // and tellEditorTheStates uses it without a test.
    startEditorIdle(*instance);
    tellEditorTheStates(*instance);
    return true;
}

// Only floating windows have a transient parent.
bool guiSetTransient(const clap::Plugin* plugin, const clap::Window*) noexcept
{
    ClapInstance* const instance = instanceOf(plugin, "gui set_transient");
    if (instance != nullptr)
        onMainThread(*instance, "gui set_transient");
    return false;
}

// A title is of use only to a floating window, which guiCreate refuses, so the suggestion is
// dropped without any check.
void guiSuggestTitle(const clap::Plugin*, const char*) noexcept {}

// The shared body of guiShow and guiHide; call carries the entry's name into the diagnostics.
// Needs the window from set_parent, not just a created editor.
bool showOrHide(const clap::Plugin* plugin, bool visible, const char* call) noexcept
{
    ClapInstance* const instance = withEditor(plugin, call);
    if (instance == nullptr)
        return false;
    if (!instance->editor.ui) {
        reportRefusal(call, "the editor has no parent window yet");
        return false;
    }
    instance->editor.ui->setWindowVisible(visible);
    return true;
}

bool guiShow(const clap::Plugin* plugin) noexcept
{
    return showOrHide(plugin, true, "gui show");
}

bool guiHide(const clap::Plugin* plugin) noexcept
{
    return showOrHide(plugin, false, "gui hide");
}

// The initializers go by position and must follow the member order of clap::PluginGui. Some
// neighbours have the same signature, such as show and hide, so the compiler would not notice if
// they were swapped.
const clap::PluginGui kGui{
    guiIsApiSupported, guiGetPreferredApi, guiCreate,     guiDestroy,     guiSetScale,
    guiGetSize,        guiCanResize,       guiGetResizeHints, guiAdjustSize, guiSetSize,
    guiSetParent,      guiSetTransient,    guiSuggestTitle, guiShow,        guiHide,
};

void timerFired(const clap::Plugin* plugin, clap::Id timerId) noexcept
{
    ClapInstance* const instance = instanceOf(plugin, "on_timer");
    if (instance == nullptr || !onMainThread(*instance, "on_timer"))
        return;
    // A call that arrives after the window closed, or with another timer's id, is ignored without
    // a diagnostic.
    if (instance->editor.ui && timerId == instance->editor.timer)
        instance->editor.ui->idle();
}

const clap::PluginTimerSupport kTimerSupport{timerFired};

void fdReady(const clap::Plugin* plugin, int fd, clap::PosixFdFlags) noexcept
{
    ClapInstance* const instance = instanceOf(plugin, "on_fd");
    if (instance == nullptr || !onMainThread(*instance, "on_fd"))
        return;
    // The flags are not looked at: whatever the host reports for this descriptor, the editor
    // processes its events.
    if (instance->editor.ui && fd == instance->editor.fd)
        instance->editor.ui->processEvents();
}

const clap::PluginPosixFdSupport kPosixFdSupport{fdReady};

// --- Audio ports: one stereo main port each way

uint32_t audioPortCount(const clap::Plugin* plugin, bool) noexcept
{
    ClapInstance* const instance = instanceOf(plugin, "audio_ports count");
    if (instance == nullptr || !onMainThread(*instance, "audio_ports count"))
        return 0;
    // The answer is the same for inputs and outputs, so the direction parameter has no name. The
    // ports are fixed, so this needs no init.
    return 1;
}

bool audioPortGet(const clap::Plugin* plugin, uint32_t index, bool isInput, clap::AudioPortInfo* info) noexcept
{
    ClapInstance* const instance = instanceOf(plugin, "audio_ports get");
    if (instance == nullptr || !onMainThread(*instance, "audio_ports get"))
        return false;
    if (info == nullptr) {
        reportRefusal("audio_ports get", "null port information");
        return false;
    }
    if (index != 0) {
        reportRefusal("audio_ports get", "no such port");
        return false;
    }
    // Clears the whole struct first, so fields and name bytes not written below are zero instead
    // of whatever the host's memory held.
    std::memset(info, 0, sizeof(*info));
    // Both directions use id 0. CLAP allows this, since port ids need to be distinct only among
    // inputs or among outputs.
    info->id = 0;
    std::snprintf(info->name, sizeof(info->name), "%s", isInput ? "Audio Input" : "Audio Output");
    info->flags = clap::kAudioPortIsMain;
    // The port type below is always stereo, which in CLAP means two channels, so both constants
    // have to be 2 for the two fields to agree.
    info->channelCount = isInput ? PluginExporter::kNumInputs : PluginExporter::kNumOutputs;
    info->portType = clap::kPortStereo;
    // The invalid id tells the host that this port has no partner for in-place processing.
    info->inPlacePair = clap::kInvalidId;
    return true;
}

const clap::PluginAudioPorts kAudioPorts{audioPortCount, audioPortGet};

// --- State: the same bytes as every other format's

bool stateSave(const clap::Plugin* plugin, const clap::OutputStream* stream) noexcept
{
    ClapInstance* const instance = initializedOnMainThread(plugin, "state save");
    if (instance == nullptr)
        return false;
    if (stream == nullptr || stream->write == nullptr) {
        reportRefusal("state save", "null stream");
        return false;
    }
    try {
        // Done before the first write, so running out of memory here leaves the host's stream
        // without a single byte from this call.
        instance->lifecycle.refreshStates();
    } catch (...) {
        reportRefusal("state save", "out of memory");
        return false;
    }
    return writeStateText(
               [stream](const uint8_t* data, size_t size) {
                   // A host may take fewer bytes than it was offered, so the count it returns is
                   // passed on rather than size. A negative count becomes a failure.
                   const int64_t written = stream->write(stream, data, size);
                   return written < 0 ? StreamPiece::failed() : StreamPiece::bytes(written);
               },
               instance->lifecycle.states(), "state save")
        .ok();
}

bool stateLoad(const clap::Plugin* plugin, const clap::InputStream* stream) noexcept
{
    ClapInstance* const instance = initializedOnMainThread(plugin, "state load");
    if (instance == nullptr)
        return false;
    if (stream == nullptr || stream->read == nullptr) {
        reportRefusal("state load", "null stream");
        return false;
    }
    PluginLifecycle& lifecycle = instance->lifecycle;
    // Decided once: an editor made while the state is read learns the
    // values as it is made.
    UIExporter* const editor = instance->editor.ui.get();
    return readStateText(
               [stream](uint8_t* buffer, size_t capacity) {
                   // Turns the host's one number into three outcomes: below zero is a failure,
                   // zero the end of the stream, and above zero that many bytes. With room for
                   // 4096 bytes a host may give 100, which is passed on as 100 and not as the end.
                   const int64_t got = stream->read(stream, buffer, capacity);
                   if (got < 0)
                       return StreamPiece::failed();
                   return got == 0 ? StreamPiece::end() : StreamPiece::bytes(got);
               },
               [&lifecycle](const String& key) { return lifecycle.isDeclaredState(key); },
               [&lifecycle, editor](const String& key, const String& value) {
                   // The plug-in takes the value before the editor hears of it. Unlike
                   // applyStateFromEditor, this does not mark the project as changed, since the
                   // values came from the host.
                   lifecycle.applyState(key, value);
                   if (editor != nullptr)
                       editor->stateChanged(key, value);
               },
               "state load")
        .ok();
}

const clap::PluginState kState{stateSave, stateLoad};

// --- Latency and tail

uint32_t latencyGet(const clap::Plugin* plugin) noexcept
{
    ClapInstance* const instance = initializedOnMainThread(plugin, "latency get");
    if (instance == nullptr)
        return 0;
    // The 0 of a refusal looks like a true latency of 0 to the host; only the diagnostic tells
    // them apart.
    if (!instance->active) {
        reportRefusal("latency get", "the plug-in is not active");
        return 0;
    }
    // What the VST3 component reports: the plug-in's own figure, made when
    // it was set up and activated.
    return instance->lifecycle.plugin()->getLatency();
}

const clap::PluginLatency kLatency{latencyGet};

// Reads nothing of the instance, so it needs no thread or state check and can be answered at any
// time.
uint32_t tailGet(const clap::Plugin*) noexcept
{
    return 0;
}

const clap::PluginTail kTail{tailGet};

// --- The plug-in's own entries

bool pluginInit(const clap::Plugin* plugin) noexcept
{
    ClapInstance* const instance = instanceOf(plugin, "init");
    if (instance == nullptr)
        return false;
    if (instance->initialized) {
        reportRefusal("init", "already initialized");
        return false;
    }
    const clap::Host* const host = instance->host;
    ClapHostExtensions& extensions = instance->extensions;
    // Looked up before the others because onMainThread relies on it: while threadCheck is null, a
    // call on any thread would pass.
    extensions.threadCheck = hostExtension<clap::HostThreadCheck>(host, clap::kExtThreadCheck);
    if (!onMainThread(*instance, "init"))
        return false;
    extensions.latency = hostExtension<clap::HostLatency>(host, clap::kExtLatency);
    extensions.state = hostExtension<clap::HostState>(host, clap::kExtState);
    extensions.gui = hostExtension<clap::HostGui>(host, clap::kExtGui);
    extensions.timers = hostExtension<clap::HostTimerSupport>(host, clap::kExtTimerSupport);
    extensions.fds = hostExtension<clap::HostPosixFdSupport>(host, clap::kExtPosixFdSupport);
    // The block size is provisional; activate hands the host's own to setUp. When creation fails,
    // initialized stays false and the entries that go through initializedOnMainThread keep
    // refusing.
    if (instance->lifecycle.create(kDefaultBlockSize, clapBundlePath(), "init") != PluginLifecycle::Creation::Created)
        return false;
    instance->initialized = true;
    return true;
}

void pluginDestroy(const clap::Plugin* plugin) noexcept
{
    // Uses instanceOf rather than initializedOnMainThread because an instance whose init failed or
    // never ran has to be freed as well.
    ClapInstance* const instance = instanceOf(plugin, "destroy");
    if (instance == nullptr)
        return;
    // On another thread the editor's window cannot go safely: the instance
    // stays, rather than the host crashing.
    if (!onMainThread(*instance, "destroy"))
        return;
    if (instance->active) {
        reportRefusal("destroy", "the plug-in was not deactivated first; deactivating it");
        instance->processing = false;
        instance->lifecycle.deactivate();
        instance->active = false;
    }
    // The editor goes first because it holds pointers to the plug-in and to the instance, then the
    // plug-in, then the instance. The delete also frees the clap::Plugin table the host was using,
    // as that is a member of the instance.
    closeEditor(*instance);
    instance->lifecycle.destroy();
    delete instance;
}

bool pluginActivate(const clap::Plugin* plugin, double sampleRate, uint32_t minFrames, uint32_t maxFrames) noexcept
{
    ClapInstance* const instance = initializedOnMainThread(plugin, "activate");
    if (instance == nullptr)
        return false;
    if (instance->active) {
        reportRefusal("activate", "already active");
        return false;
    }
    // The negated comparison refuses NaN along with zero and negative rates, as in guiSetScale.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) {
        reportRefusal("activate", "the sample rate must be positive and finite");
        return false;
    }
    // The upper bound keeps any accepted block length within a signed 32-bit integer. A smallest
    // of 32 with a largest of 512 passes; 1024 with 512 is refused.
    if (maxFrames == 0 || maxFrames > INT32_MAX || minFrames > maxFrames) {
        reportRefusal("activate", "the block sizes must be 1 to 2^31 - 1, the smallest at most the largest");
        return false;
    }
    // A failed set-up returns with active still false, so the host can call activate again with
    // other values.
    if (!instance->lifecycle.setUp(sampleRate, maxFrames, "activate"))
        return false;
    instance->lifecycle.activate();
    // Set before the host is told of a latency change, because a host may ask latencyGet from
    // within that call, and latencyGet refuses while active is false.
    instance->active = true;
    // A host hears of a new figure only while it activates the plug-in.
    const uint32_t latency = instance->lifecycle.plugin()->getLatency();
    // With latencyTold at 0, a first activation that yields 256 is announced, a second with 256 is
    // not, and a later one with 0 is announced again.
    if (latency != instance->latencyTold) {
        instance->latencyTold = latency;
        const clap::HostLatency* const hostLatency = instance->extensions.latency;
        if (hostLatency != nullptr && hostLatency->changed != nullptr)
            hostLatency->changed(instance->host);
    }
    return true;
}

void pluginDeactivate(const clap::Plugin* plugin) noexcept
{
    ClapInstance* const instance = initializedOnMainThread(plugin, "deactivate");
    if (instance == nullptr)
        return;
    if (!instance->active) {
        reportRefusal("deactivate", "not active");
        return;
    }
    // Unlike the inactive case above, this is reported and then put right, and the deactivation
    // goes on. The flag is cleared before the lifecycle is deactivated so that a process call
    // arriving afterwards is refused.
    if (instance->processing) {
        reportRefusal("deactivate", "processing was not stopped first; stopping it");
        instance->processing = false;
    }
    instance->lifecycle.deactivate();
    instance->active = false;
}

bool pluginStartProcessing(const clap::Plugin* plugin) noexcept
{
    ClapInstance* const instance = instanceOf(plugin, "start_processing");
    if (instance == nullptr || !onAudioThread(*instance, kStartOrStopOffAudioThread, "start_processing"))
        return false;
    // There is no separate test of initialized: active is set only by pluginActivate, which
    // requires it.
    if (!instance->active) {
        reportRefusal("start_processing", "the plug-in is not active");
        return false;
    }
    if (instance->processing) {
        reportRefusal("start_processing", "already processing");
        return false;
    }
    // The flag is atomic because the audio thread sets it here while the main thread reads and
    // clears it in deactivate and destroy.
    instance->processing = true;
    return true;
}

void pluginStopProcessing(const clap::Plugin* plugin) noexcept
{
    ClapInstance* const instance = instanceOf(plugin, "stop_processing");
    if (instance == nullptr || !onAudioThread(*instance, kStartOrStopOffAudioThread, "stop_processing"))
        return;
    if (!instance->active || !instance->processing) {
        reportRefusal("stop_processing", "not processing");
        return;
    }
    instance->processing = false;
}

// The plug-in keeps nothing of past blocks that a reset would clear: the
// capture engine follows its own stream.
void pluginReset(const clap::Plugin* plugin) noexcept
{
    ClapInstance* const instance = instanceOf(plugin, "reset");
    if (instance == nullptr || !onAudioThread(*instance, kResetOffAudioThread, "reset"))
        return;
    // The only effect of a reset is this diagnostic; the instance is left as it is.
    if (!instance->active)
        reportRefusal("reset", "the plug-in is not active");
}

clap::ProcessStatus pluginProcess(const clap::Plugin* plugin, const clap::Process* process) noexcept
{
    ClapInstance* const instance = instanceOf(plugin, "process");
    if (instance == nullptr || !onAudioThread(*instance, kProcessOffAudioThread, "process"))
        return clap::kProcessError;
    std::atomic<uint32_t>& reported = instance->audioMisuseReported;
    // This one flag stands for the whole chain: it is set only while active, and active needs
    // initialized, so past this point the lifecycle has been set up.
    if (!instance->processing) {
        reportRefusalOnce(reported, kProcessNotProcessing, "process", "called while not processing");
        return clap::kProcessError;
    }
    if (process == nullptr) {
        reportRefusalOnce(reported, kProcessNoData, "process", "null process data");
        return clap::kProcessError;
    }
    const uint32_t frames = process->framesCount;
    // Larger blocks are refused whole rather than cut: after an activate with 512, a block of 512
    // runs and one of 513 is an error.
    if (frames > instance->lifecycle.maxBlockSize()) {
        reportRefusalOnce(reported, kProcessTooLarge, "process", "block larger than the largest of activate");
        return clap::kProcessError;
    }
    // Only the first port each way is looked at. With a count of 0 the pointer is not used at all
    // and the direction counts as missing, which the code below allows.
    const clap::AudioBuffer* input = process->audioInputsCount > 0 ? process->audioInputs : nullptr;
    clap::AudioBuffer* output = process->audioOutputsCount > 0 ? process->audioOutputs : nullptr;
    // A port is turned away only when it has 64-bit samples and no 32-bit ones. If the host
    // supplies both, the 32-bit buffers are used.
    const bool only64 = (input != nullptr && input->data32 == nullptr && input->data64 != nullptr) ||
                        (output != nullptr && output->data32 == nullptr && output->data64 != nullptr);
    if (only64) {
        reportRefusalOnce(reported, kProcess64Bit, "process", "only 32-bit samples are supported");
        return clap::kProcessError;
    }
    // An empty block passes the same checks but never reaches the plug-in, and the output's
    // constantMask is left untouched.
    if (frames == 0)
        return clap::kProcessContinue;

    // The limit is applied while the count is still unsigned. A count of 3000000000 becomes
    // 2147483647, where a bare cast would turn it negative.
    const int32_t inputChannels = input != nullptr ? static_cast<int32_t>(std::min<uint32_t>(input->channelCount, INT32_MAX)) : 0;
    const int32_t outputChannels = output != nullptr ? static_cast<int32_t>(std::min<uint32_t>(output->channelCount, INT32_MAX)) : 0;
    instance->lifecycle.run(input != nullptr ? input->data32 : nullptr, inputChannels,
                            output != nullptr ? output->data32 : nullptr, outputChannels, frames);
    // Has to follow run, since it examines the samples just written. In CLAP each bit of the mask
    // marks one channel as constant, so it must be set anew for each block to match that block.
    if (output != nullptr)
        output->constantMask = silentOutputChannels(output->data32, outputChannels, frames);
    // The plug-in plays what its device delivers, whatever comes in: it
    // never asks to sleep.
    return clap::kProcessContinue;
}

// Does not touch the instance, so the answer is the same before and after init. The pointers
// returned lead to constant tables at namespace scope that outlive every instance.
const void* pluginGetExtension(const clap::Plugin*, const char* id) noexcept
{
    if (id == nullptr)
        return nullptr;
    const struct {
        const char* id;
        const void* extension;
    } offered[] = {
        {clap::kExtAudioPorts, &kAudioPorts}, {clap::kExtState, &kState},
        {clap::kExtLatency, &kLatency},       {clap::kExtTail, &kTail},
        {clap::kExtGui, &kGui},               {clap::kExtTimerSupport, &kTimerSupport},
        {clap::kExtPosixFdSupport, &kPosixFdSupport},
    };
    // Ids are compared by their characters, as the host's string lies at another address than
    // ours. An id not in the list gives null, CLAP's way of saying that an extension is not
    // offered.
    for (const auto& extension : offered)
        if (std::strcmp(id, extension.id) == 0)
            return extension.extension;
    return nullptr;
}

// Nothing asks the host for a main-thread callback.
void pluginOnMainThread(const clap::Plugin* plugin) noexcept
{
    ClapInstance* const instance = instanceOf(plugin, "on_main_thread");
    if (instance != nullptr)
        onMainThread(*instance, "on_main_thread");
}

} // namespace

const clap::PluginDescriptor& clapDescriptor() noexcept
{
    // The texts must come first and stay alive, because the descriptor keeps only c_str pointers
    // into them. Both are static: built once, on the first call, and then shared by every instance
    // for as long as the module is in use.
    static const DescriptorTexts texts = describe();
    static const clap::PluginDescriptor descriptor{
        clap::kVersion,
        DISTRHO_PLUGIN_CLAP_ID,
        texts.name.c_str(),
        texts.vendor.c_str(),
        texts.url.c_str(),
        "",
        "",
        texts.version.c_str(),
        texts.description.c_str(),
        kFeatures,
    };
    return descriptor;
}

// Cheap by design of the order: only the instance and its table are made here, while the plug-in
// itself is created in pluginInit. The host pointer is kept, so it must stay valid as long as the
// instance does.
const clap::Plugin* createClapPlugin(const clap::Host* host, PluginCreator create) noexcept
{
    if (host == nullptr) {
        reportRefusal("create_plugin", "null host");
        return nullptr;
    }
    if (!clap::isCompatible(host->clapVersion)) {
        reportRefusal("create_plugin", "the host speaks a CLAP version before 1.0");
        return nullptr;
    }
    ClapInstance* instance = nullptr;
    // The function is noexcept, so a failed allocation has to be caught here and turned into null.
    try {
        instance = new ClapInstance(host, std::move(create));
    } catch (...) {
        reportRefusal("create_plugin", "out of memory");
        return nullptr;
    }
    // The table is a member of the instance, not an allocation of its own. The address returned
    // stays valid until pluginDestroy deletes the instance, and pluginData is the way back from
    // one to the other.
    clap::Plugin& plugin = instance->plugin;
    plugin.desc = &clapDescriptor();
    plugin.pluginData = instance;
    plugin.init = pluginInit;
    plugin.destroy = pluginDestroy;
    plugin.activate = pluginActivate;
    plugin.deactivate = pluginDeactivate;
    plugin.startProcessing = pluginStartProcessing;
    plugin.stopProcessing = pluginStopProcessing;
    plugin.reset = pluginReset;
    plugin.process = pluginProcess;
    plugin.getExtension = pluginGetExtension;
    plugin.onMainThread = pluginOnMainThread;
    return &plugin;
}

PluginExporter* clapPluginExporter(const clap::Plugin* plugin) noexcept
{
    // Reads pluginData directly instead of through instanceOf, so a null plug-in gives null
    // without a diagnostic.
    const ClapInstance* const instance = plugin != nullptr ? static_cast<const ClapInstance*>(plugin->pluginData) : nullptr;
    return instance != nullptr ? instance->lifecycle.plugin() : nullptr;
}

} // namespace DISTRHO
