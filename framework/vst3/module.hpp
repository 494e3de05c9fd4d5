// Module-wide state of the VST3 wrapper: the information instance, the class
// identifiers and the bundle path. Entry points of each platform call
// moduleEntry/moduleExit with the path of the loaded module.
#pragma once

#include "PluginExporter.hpp"
#include "format/identity.hpp"
#include "vst3/interfaces.hpp"

#include <cstdint>
#include <string>

namespace DISTRHO {

// Class identifiers: four 32-bit words in the machine's byte order.
// Word 2 holds the plug-in's unique identifier once the module has entered.
using ClassId = uint32_t[4];
extern ClassId dpf_tuid_class;
extern ClassId dpf_tuid_controller;
extern ClassId dpf_tuid_component;
extern ClassId dpf_tuid_processor;
extern ClassId dpf_tuid_view;

inline const char* classIdBytes(const ClassId& id) noexcept
{
    return reinterpret_cast<const char*>(&id[0]);
}

bool classIdEquals(const void* bytes, const ClassId& id) noexcept;

bool moduleEntry(const char* modulePath) noexcept;
bool moduleExit() noexcept;

// The instance created at entry only to describe the plug-in; null outside
// entry and exit.
const PluginExporter* informationInstance() noexcept;

// The bundle folder (the one that holds "Contents"), or null when the module
// path does not have the shape of a bundle.
const char* bundlePath() noexcept;

// The bundle folder of a module path ".../Name.vst3/Contents/<arch>/Name.so",
// or empty when the path does not have that shape.
std::string bundleFolderOf(const std::string& modulePath);

// The factory whose components make their plug-in instances with `create`.
vst3::IPluginFactory* createFactory(PluginCreator create = createPlugin) noexcept;

} // namespace DISTRHO
