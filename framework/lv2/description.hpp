// The bundle's Turtle files, written from the plug-in itself at build time
// so that they say what the binary does: manifest.ttl (what the bundle
// holds) and the plug-in's description (identity, ports, state, editor).
#pragma once

#include "PluginExporter.hpp"

#include <string>

namespace DISTRHO {
namespace lv2 {

std::string manifestTurtle();
std::string pluginTurtle(const PluginExporter& plugin);

} // namespace lv2
} // namespace DISTRHO
