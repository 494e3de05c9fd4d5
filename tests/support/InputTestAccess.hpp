// Reaches the plug-in's engine and protected operations from tests.
#pragma once

#include "Capture.hpp"
#include "Input.hpp"
#include "PluginExporter.hpp"

#include "ThreadCount.hpp"

#include <memory>

namespace DISTRHO {

// Opens the plug-in's capture engine and its activate, run and state calls to tests, passing each
// call on unchanged. A test creates an exporter with makeInstance, gets the Input from inputOf and
// hands it to these functions.
struct InputTestAccess {
    static Input::Capture& capture(Input& input) { return *input.capture; }
    static void activate(Input& input) { input.activate(); }
    static void deactivate(Input& input) { input.deactivate(); }
    static void run(Input& input, const float** in, float** out, uint32_t frames) { input.run(in, out, frames); }
    static void setState(Input& input, const char* key, const char* value) { input.setState(key, value); }
    static String getState(const Input& input, const char* key) { return input.getState(key); }
};

// An instance as the framework creates it, of the given kind.
inline std::unique_ptr<PluginExporter> makeInstance(bool dummy = false, bool selfTest = false)
{
    InstanceOptions options;
    options.dummy = dummy;
    options.selfTest = selfTest;
    return std::unique_ptr<PluginExporter>(new PluginExporter(options));
}

// The cast is unchecked: it relies on the exporter's plug-in being an Input, as it is for an
// instance from makeInstance.
inline Input& inputOf(PluginExporter& exporter)
{
    return *static_cast<Input*>(exporter.getPluginInstancePointer());
}

using lx4test::threadCount;

} // namespace DISTRHO
