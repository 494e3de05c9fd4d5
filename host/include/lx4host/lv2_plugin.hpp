// One LV2 plug-in as a host runs it (Linux): found through lilv in the
// bundle folder given, which must describe exactly one plug-in, made at the
// host's rate with the features it requires (the URID map and unmap, the
// options with the block sizes, bounded blocks), activated, run on stereo
// blocks, its state saved and restored through the state extension. State
// handed over before the plug-in is made is restored right after it is made,
// before it is activated, as a host does when it opens a project.
#pragma once

#include "lx4host/errors.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lx4host {

// Whether a path names an LV2 bundle folder (it ends in ".lv2").
bool isLv2Path(const std::string& path);

class Lv2Plugin {
public:
    struct Port {
        uint32_t index;
        std::string symbol;
        bool input;
        bool audio;
        bool control;
    };
    // A saved value: its key's URI, its type's URI and its bytes.
    struct StateValue {
        std::string key;
        std::string type;
        std::string bytes;
    };

    // The plug-in's X11 editor as its description gives it: the editor's
    // URI, its binary and bundle folder (paths), the features it requires
    // (URIs) and the ports whose values it asks to be told of.
    struct X11Ui {
        std::string uri;
        std::string binary;
        std::string bundle;
        std::vector<std::string> requiredFeatures;
        std::vector<uint32_t> notifiedPorts;
    };

    // Throws Error when the folder describes no plug-in or more than one.
    explicit Lv2Plugin(const std::string& bundle);
    ~Lv2Plugin();
    Lv2Plugin(const Lv2Plugin&) = delete;
    Lv2Plugin& operator=(const Lv2Plugin&) = delete;

    const std::string& uri() const noexcept;
    const std::string& name() const noexcept;
    const std::string& maker() const noexcept;
    const std::string& binary() const noexcept;
    const std::vector<Port>& ports() const noexcept;
    // The output port that reports the latency, or -1.
    int latencyPort() const noexcept;
    // The features the plug-in requires, as URIs.
    const std::vector<std::string>& requiredFeatures() const noexcept;

    // Throws Error when the plug-in describes no X11 editor.
    X11Ui x11Ui() const;

    // Makes the plug-in when it is not made yet. Throws Error naming what
    // failed: a required feature the host lacks, or instantiate answering
    // null.
    void make(double sampleRate, uint32_t maxFrames);
    // Makes the plug-in (when it is not made yet) and activates it; throws
    // as make() does.
    void start(double sampleRate, uint32_t maxFrames);
    // The made plug-in's LV2_Handle, as instance access gives it to its
    // editor; null before it is made.
    void* handle() const noexcept;
    // The host's URID map and unmap features' data (LV2_URID_Map*,
    // LV2_URID_Unmap*), the same the plug-in was given.
    void* uridMap() noexcept;
    void* uridUnmap() noexcept;
    // A control port's value as the last block left it, from any thread;
    // 0 before the first block or for a port that is not a control port.
    float controlValue(uint32_t port) const noexcept;
    // One block of 1 to maxFrames frames through the audio ports, inputs
    // then outputs in port order.
    void processStereo(float* const inputs[2], float* const outputs[2], uint32_t frames);
    // What the latency port reads after the last block; 0 without one.
    float reportedLatency() const noexcept;
    // Deactivates what is active; the plug-in stays made.
    void stop();

    // Throws Error without the state extension or when it answers failure.
    std::vector<StateValue> saveState();
    void restoreState(std::vector<StateValue> values);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The plug-in's state file as lx4-host writes it for every format: the
// bytes VST3 and CLAP projects hold, one "key, value" pair of text per
// saved value. An LV2 value is written under the part of its key after the
// plug-in's URI and '#', and only text values (atom:String) are written;
// anything else is an Error.
std::vector<uint8_t> lv2StateToChunk(const std::string& pluginUri, const std::vector<Lv2Plugin::StateValue>& values);
// Throws Error for bytes that are not such a file.
std::vector<Lv2Plugin::StateValue> lv2StateFromChunk(const std::string& pluginUri, const std::vector<uint8_t>& chunk);

} // namespace lx4host
