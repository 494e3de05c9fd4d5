// What names the plug-in to an LV2 host, shared by the binary and the
// description it is installed with: the URIs, the files of the bundle and
// the ports in index order. The URIs are stored in hosts' sessions and
// presets, so they never change.
#pragma once

#include "DistrhoPluginInfo.h"
#include "PluginExporter.hpp"

#include <cstdint>
#include <string>

namespace DISTRHO {
namespace lv2 {

constexpr const char* kPluginUri = DISTRHO_PLUGIN_URI;
constexpr const char* kUiUri = DISTRHO_PLUGIN_URI "#ui";

// The binary holds both the plug-in and its editor, as the VST3 module does.
constexpr const char* kBinaryName = "lx4-input.so";
constexpr const char* kDescriptionName = "lx4-input.ttl";

// A state's key as the host stores it: in the plug-in's own namespace.
inline std::string stateKeyUri(const char* key)
{
    return std::string(kPluginUri) + "#" + key;
}

// The audio ports first, inputs then outputs, as the plug-in numbers them;
// then the output that tells the host the delay.
constexpr uint32_t kFirstAudioInput = 0;
constexpr uint32_t kFirstAudioOutput = kFirstAudioInput + PluginExporter::kNumInputs;
constexpr uint32_t kLatencyPort = kFirstAudioOutput + PluginExporter::kNumOutputs;
constexpr uint32_t kPortCount = kLatencyPort + 1;
constexpr const char* kLatencySymbol = "latency";
constexpr const char* kLatencyName = "Latency";

} // namespace lv2
} // namespace DISTRHO
