// Our own definitions of the CLAP interfaces, version 1.2: the C structures
// a host and a plug-in exchange, their function tables, identifiers and
// constants, shared by the plug-in's wrapper and the project's host. Only
// what the two use is here; every structure has the C layout of its
// members in this order (checked below for 64-bit machines), and every
// function is called with the platform's C calling convention.
#pragma once

#include <cstddef>
#include <cstdint>

namespace clap {

// --- Versions

struct Version {
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
};

// The version these definitions describe, which the plug-in declares.
constexpr Version kVersion{1, 2, 2};

// A host and a plug-in understand each other when both speak 1.x.
constexpr bool isCompatible(const Version& version) noexcept
{
    return version.major >= 1;
}

// --- Common types

using Id = uint32_t;
constexpr Id kInvalidId = UINT32_MAX;

// Fixed text fields: room for the text and its terminating NUL.
constexpr size_t kNameSize = 256;
constexpr size_t kPathSize = 1024;

struct Host;
struct Plugin;

// --- The host, as the plug-in sees it

struct Host {
    Version clapVersion;
    void* hostData;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // Null when the host has no extension of that identifier.
    const void* (*getExtension)(const Host* host, const char* extensionId);
    void (*requestRestart)(const Host* host);
    void (*requestProcess)(const Host* host);
    void (*requestCallback)(const Host* host);
};

// --- Processing

struct AudioBuffer {
    // One pointer per channel; exactly one of the two arrays is used.
    float** data32;
    double** data64;
    uint32_t channelCount;
    uint32_t latency;
    // Bit c set: channel c holds one value throughout the block.
    uint64_t constantMask;
};

struct EventHeader {
    uint32_t size;
    uint32_t time;
    uint16_t spaceId;
    uint16_t type;
    uint32_t flags;
};

struct InputEvents {
    void* context;
    uint32_t (*size)(const InputEvents* list);
    const EventHeader* (*get)(const InputEvents* list, uint32_t index);
};

struct OutputEvents {
    void* context;
    bool (*tryPush)(const OutputEvents* list, const EventHeader* event);
};

// The transport's event; the plug-in asks for none and reads none.
struct TransportEvent;

struct Process {
    // Frames since some point, or -1 when the host keeps no such count.
    int64_t steadyTime;
    uint32_t framesCount;
    const TransportEvent* transport;
    const AudioBuffer* audioInputs;
    AudioBuffer* audioOutputs;
    uint32_t audioInputsCount;
    uint32_t audioOutputsCount;
    const InputEvents* inEvents;
    const OutputEvents* outEvents;
};

using ProcessStatus = int32_t;
constexpr ProcessStatus kProcessError = 0;
constexpr ProcessStatus kProcessContinue = 1;
constexpr ProcessStatus kProcessContinueIfNotQuiet = 2;
constexpr ProcessStatus kProcessTail = 3;
constexpr ProcessStatus kProcessSleep = 4;

// --- The plug-in

struct PluginDescriptor {
    Version clapVersion;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manualUrl;
    const char* supportUrl;
    const char* version;
    const char* description;
    // Null-terminated.
    const char* const* features;
};

struct Plugin {
    const PluginDescriptor* desc;
    void* pluginData;
    bool (*init)(const Plugin* plugin);
    void (*destroy)(const Plugin* plugin);
    bool (*activate)(const Plugin* plugin, double sampleRate, uint32_t minFramesCount, uint32_t maxFramesCount);
    void (*deactivate)(const Plugin* plugin);
    bool (*startProcessing)(const Plugin* plugin);
    void (*stopProcessing)(const Plugin* plugin);
    void (*reset)(const Plugin* plugin);
    ProcessStatus (*process)(const Plugin* plugin, const Process* process);
    const void* (*getExtension)(const Plugin* plugin, const char* extensionId);
    void (*onMainThread)(const Plugin* plugin);
};

// --- The module's entry and its factory

struct PluginEntry {
    Version clapVersion;
    bool (*init)(const char* pluginPath);
    void (*deinit)();
    const void* (*getFactory)(const char* factoryId);
};

// The exported symbol of a CLAP binary, a PluginEntry.
constexpr const char* kEntrySymbol = "clap_entry";

constexpr const char* kPluginFactoryId = "clap.plugin-factory";

struct PluginFactory {
    uint32_t (*getPluginCount)(const PluginFactory* factory);
    const PluginDescriptor* (*getPluginDescriptor)(const PluginFactory* factory, uint32_t index);
    const Plugin* (*createPlugin)(const PluginFactory* factory, const Host* host, const char* pluginId);
};

// Feature words of descriptors.
constexpr const char* kFeatureAudioEffect = "audio-effect";
constexpr const char* kFeatureStereo = "stereo";

// --- Extensions of the plug-in, and the host's side of each

// Audio ports.
constexpr const char* kExtAudioPorts = "clap.audio-ports";
constexpr const char* kPortStereo = "stereo";
constexpr const char* kPortMono = "mono";
constexpr uint32_t kAudioPortIsMain = 1u << 0;
constexpr uint32_t kAudioPortSupports64Bits = 1u << 1;
constexpr uint32_t kAudioPortPrefers64Bits = 1u << 2;
constexpr uint32_t kAudioPortRequiresCommonSampleSize = 1u << 3;

struct AudioPortInfo {
    Id id;
    char name[kNameSize];
    uint32_t flags;
    uint32_t channelCount;
    // kPortStereo, kPortMono, another type, or null.
    const char* portType;
    Id inPlacePair;
};

struct PluginAudioPorts {
    uint32_t (*count)(const Plugin* plugin, bool isInput);
    bool (*get)(const Plugin* plugin, uint32_t index, bool isInput, AudioPortInfo* info);
};

// State: the plug-in's bytes through the host's streams.
constexpr const char* kExtState = "clap.state";

struct InputStream {
    void* context;
    // Bytes read, 0 at the end, -1 on failure.
    int64_t (*read)(const InputStream* stream, void* buffer, uint64_t size);
};

struct OutputStream {
    void* context;
    // Bytes written, -1 on failure.
    int64_t (*write)(const OutputStream* stream, const void* buffer, uint64_t size);
};

struct PluginState {
    bool (*save)(const Plugin* plugin, const OutputStream* stream);
    bool (*load)(const Plugin* plugin, const InputStream* stream);
};

struct HostState {
    // The plug-in's state changed without the host's asking.
    void (*markDirty)(const Host* host);
};

// Latency.
constexpr const char* kExtLatency = "clap.latency";

struct PluginLatency {
    uint32_t (*get)(const Plugin* plugin);
};

struct HostLatency {
    // Only while the plug-in is being activated.
    void (*changed)(const Host* host);
};

// Tail.
constexpr const char* kExtTail = "clap.tail";

struct PluginTail {
    uint32_t (*get)(const Plugin* plugin);
};

// Parameters; only counted here.
constexpr const char* kExtParams = "clap.params";

struct PluginParamsCount {
    uint32_t (*count)(const Plugin* plugin);
};

// The editor.
constexpr const char* kExtGui = "clap.gui";
constexpr const char* kWindowApiX11 = "x11";
constexpr const char* kWindowApiWin32 = "win32";
constexpr const char* kWindowApiCocoa = "cocoa";
constexpr const char* kWindowApiWayland = "wayland";

struct Window {
    const char* api;
    union {
        void* cocoa;
        unsigned long x11;
        void* win32;
        void* ptr;
    };
};

struct GuiResizeHints {
    bool canResizeHorizontally;
    bool canResizeVertically;
    bool preserveAspectRatio;
    uint32_t aspectRatioWidth;
    uint32_t aspectRatioHeight;
};

// Sizes are in the window system's pixels on X11 and Win32 (physical), in
// its points on Cocoa (logical).
struct PluginGui {
    bool (*isApiSupported)(const Plugin* plugin, const char* api, bool isFloating);
    bool (*getPreferredApi)(const Plugin* plugin, const char** api, bool* isFloating);
    bool (*create)(const Plugin* plugin, const char* api, bool isFloating);
    void (*destroy)(const Plugin* plugin);
    bool (*setScale)(const Plugin* plugin, double scale);
    bool (*getSize)(const Plugin* plugin, uint32_t* width, uint32_t* height);
    bool (*canResize)(const Plugin* plugin);
    bool (*getResizeHints)(const Plugin* plugin, GuiResizeHints* hints);
    bool (*adjustSize)(const Plugin* plugin, uint32_t* width, uint32_t* height);
    bool (*setSize)(const Plugin* plugin, uint32_t width, uint32_t height);
    bool (*setParent)(const Plugin* plugin, const Window* window);
    bool (*setTransient)(const Plugin* plugin, const Window* window);
    void (*suggestTitle)(const Plugin* plugin, const char* title);
    bool (*show)(const Plugin* plugin);
    bool (*hide)(const Plugin* plugin);
};

struct HostGui {
    void (*resizeHintsChanged)(const Host* host);
    bool (*requestResize)(const Host* host, uint32_t width, uint32_t height);
    bool (*requestShow)(const Host* host);
    bool (*requestHide)(const Host* host);
    void (*closed)(const Host* host, bool wasDestroyed);
};

// Timers the host runs on its main thread.
constexpr const char* kExtTimerSupport = "clap.timer-support";

struct PluginTimerSupport {
    void (*onTimer)(const Plugin* plugin, Id timerId);
};

struct HostTimerSupport {
    bool (*registerTimer)(const Host* host, uint32_t periodMs, Id* timerId);
    bool (*unregisterTimer)(const Host* host, Id timerId);
};

// File descriptors the host watches on its main thread (POSIX systems).
constexpr const char* kExtPosixFdSupport = "clap.posix-fd-support";
using PosixFdFlags = uint32_t;
constexpr PosixFdFlags kPosixFdRead = 1u << 0;
constexpr PosixFdFlags kPosixFdWrite = 1u << 1;
constexpr PosixFdFlags kPosixFdError = 1u << 2;

struct PluginPosixFdSupport {
    void (*onFd)(const Plugin* plugin, int fd, PosixFdFlags flags);
};

struct HostPosixFdSupport {
    bool (*registerFd)(const Host* host, int fd, PosixFdFlags flags);
    bool (*modifyFd)(const Host* host, int fd, PosixFdFlags flags);
    bool (*unregisterFd)(const Host* host, int fd);
};

// Which thread a call comes on, as the host knows it.
constexpr const char* kExtThreadCheck = "clap.thread-check";

struct HostThreadCheck {
    bool (*isMainThread)(const Host* host);
    bool (*isAudioThread)(const Host* host);
};

// The host's log.
constexpr const char* kExtLog = "clap.log";
using LogSeverity = int32_t;
constexpr LogSeverity kLogDebug = 0;
constexpr LogSeverity kLogInfo = 1;
constexpr LogSeverity kLogWarning = 2;
constexpr LogSeverity kLogError = 3;
constexpr LogSeverity kLogFatal = 4;
constexpr LogSeverity kLogHostMisbehaving = 5;
constexpr LogSeverity kLogPluginMisbehaving = 6;

struct HostLog {
    void (*log)(const Host* host, LogSeverity severity, const char* message);
};

// --- The layout, as both sides of a 64-bit machine have it

#if UINTPTR_MAX == UINT64_MAX
static_assert(sizeof(Version) == 12, "clap_version");
static_assert(offsetof(Host, hostData) == 16 && offsetof(Host, getExtension) == 56 && sizeof(Host) == 88, "clap_host");
static_assert(sizeof(AudioBuffer) == 32 && offsetof(AudioBuffer, constantMask) == 24, "clap_audio_buffer");
static_assert(sizeof(EventHeader) == 16, "clap_event_header");
static_assert(offsetof(Process, transport) == 16 && offsetof(Process, audioInputsCount) == 40 &&
                  offsetof(Process, inEvents) == 48 && sizeof(Process) == 64,
              "clap_process");
static_assert(offsetof(PluginDescriptor, id) == 16 && sizeof(PluginDescriptor) == 88, "clap_plugin_descriptor");
static_assert(offsetof(Plugin, init) == 16 && sizeof(Plugin) == 96, "clap_plugin");
static_assert(offsetof(PluginEntry, init) == 16 && sizeof(PluginEntry) == 40, "clap_plugin_entry");
static_assert(offsetof(AudioPortInfo, flags) == 260 && offsetof(AudioPortInfo, portType) == 272 &&
                  sizeof(AudioPortInfo) == 288,
              "clap_audio_port_info");
static_assert(sizeof(Window) == 16, "clap_window");
static_assert(offsetof(GuiResizeHints, aspectRatioWidth) == 4 && sizeof(GuiResizeHints) == 12, "clap_gui_resize_hints");
static_assert(sizeof(PluginGui) == 15 * sizeof(void*), "clap_plugin_gui");
#endif

} // namespace clap
