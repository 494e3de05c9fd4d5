// Reaches the plug-in's engine and protected operations from tests, and
// makes instances as the framework does.
#pragma once

#include "Capture.hpp"
#include "Input.hpp"
#include "PluginExporter.hpp"

#include "ThreadCount.hpp"

#include <memory>

namespace DISTRHO {

struct InputTestAccess {
    static Input::Capture& capture(Input& input) { return *input.capture; }
    static void activate(Input& input) { input.activate(); }
    static void deactivate(Input& input) { input.deactivate(); }
    static void run(Input& input, const float** in, float** out, uint32_t frames) { input.run(in, out, frames); }
    static void setState(Input& input, const char* key, const char* value) { input.setState(key, value); }
    static String getState(const Input& input, const char* key) { return input.getState(key); }
    static const Settings& settings(const Input& input) { return input.settings; }
};

inline InstanceOptions instanceOptions(bool dummy, bool selfTest)
{
    InstanceOptions options;
    options.dummy = dummy;
    options.selfTest = selfTest;
    return options;
}

// An instance of the given kind as the framework creates it for a host,
// through createPlugin: only a dummy or self-test instance, which reaches no
// audio service.
inline std::unique_ptr<PluginExporter> makeInstance(bool dummy, bool selfTest)
{
    return std::make_unique<PluginExporter>(instanceOptions(dummy, selfTest));
}

// An instance of the given kind as the framework creates it, capturing from
// the devices of `service` (a simulated world's, say).
inline std::unique_ptr<PluginExporter> makeInstance(const DeviceService& service, bool dummy = false,
                                                    bool selfTest = false)
{
    return std::make_unique<PluginExporter>(instanceOptions(dummy, selfTest), [service] { return new Input(service); });
}

// The cast is unchecked: it relies on the exporter's plug-in being an Input, as it is for an
// instance from makeInstance.
inline Input& inputOf(PluginExporter& exporter)
{
    return *static_cast<Input*>(exporter.getPluginInstancePointer());
}

using lx4test::threadCount;

} // namespace DISTRHO
