// The CLAP plug-in: one instance of the plug-in as a CLAP host drives it,
// with its extensions (audio ports, state, latency, tail, the editor and on
// Linux what runs the editor from the host's loop).
//
// Every host entry is noexcept and checks its preconditions the same way
// before doing anything: the thread the call must come on (where the host
// offers thread-check) and the instance's state (initialized, active,
// processing, an editor made or not). A call that breaks one is refused
// with one diagnostic line and the call's failure value; nothing thrown
// inside the module reaches the host.
#pragma once

#include "PluginExporter.hpp"
#include "clap/abi.hpp"

namespace DISTRHO {

// The descriptor every instance and the factory give.
const clap::PluginDescriptor& clapDescriptor() noexcept;

// A new instance for `host`, made with `create` at init; null when the
// host cannot be served (one diagnostic line). The host destroys it with
// the plug-in's destroy.
const clap::Plugin* createClapPlugin(const clap::Host* host, PluginCreator create = createPlugin) noexcept;

// The plug-in's own part of an instance createClapPlugin made: for tests.
PluginExporter* clapPluginExporter(const clap::Plugin* plugin) noexcept;

} // namespace DISTRHO
