// lx4-host info for a CLAP plug-in: the entry, the factory's descriptors,
// and of an instance of the first plug-in its ports, latency and tail (read
// while it is active, as they are meant to be), which window APIs its
// editor takes, its extensions and one state save. Items that mean what a
// VST3 item means carry the same key.
#include "commands.hpp"
#include "report.hpp"

#include "lx4host/clap_module.hpp"
#include "lx4host/clap_plugin_instance.hpp"
#include "lx4host/errors.hpp"
#include "lx4host/text.hpp"

#include <ostream>
#include <string>

namespace lx4host::cli {

namespace {

// The extensions a plug-in may offer that a host asks about first.
const char* const kKnownExtensions[] = {
    clap::kExtAudioPorts, "clap.note-ports",  clap::kExtParams,         clap::kExtState,
    clap::kExtLatency,    clap::kExtTail,     clap::kExtGui,            clap::kExtTimerSupport,
    clap::kExtPosixFdSupport, "clap.render",  "clap.voice-info",        "clap.audio-ports-config",
};

// Descriptor and port strings come straight from the plug-in and may be null. Replacing null here
// keeps a null pointer out of the report's text handling. An empty string passes through
// unchanged, so the report tells "empty" from "(null)".
const char* orNone(const char* text)
{
    return text != nullptr ? text : "(null)";
}

// The raw number always comes first, so a set bit that has no entry in the table still shows in
// the report. Names follow in table order: with the main and the 64-bit support bits set, the text
// ends in " (main, supports-64-bits)".
std::string portFlags(uint32_t flags)
{
    std::string text = hexNumber(flags, 8);
    std::string names;
    const std::pair<uint32_t, const char*> known[] = {
        {clap::kAudioPortIsMain, "main"},
        {clap::kAudioPortSupports64Bits, "supports-64-bits"},
        {clap::kAudioPortPrefers64Bits, "prefers-64-bits"},
        {clap::kAudioPortRequiresCommonSampleSize, "requires-common-sample-size"},
    };
    for (const auto& [bit, name] : known)
        if ((flags & bit) != 0)
            names += (names.empty() ? "" : ", ") + std::string(name);
    // Without a known bit the number stands alone rather than with empty parentheses.
    return names.empty() ? text : text + " (" + names + ")";
}

// Writes the report section by section and goes on after a refused call, so one bad answer doesn't
// hide the rest. Refused calls are counted, and the count decides the exit status at the end. A
// missing extension is a plain result and isn't counted.
class ClapInfoPrinter {
public:
    explicit ClapInfoPrinter(std::ostream& out) : report_(out) {}

    int failedCalls() const noexcept { return failedCalls_; }

    // Puts the message under the item's own key, so a null descriptor at index 2 reads
    // "plugin[2].error", and counts it towards the exit status.
    void failure(const std::string& key, const std::string& what)
    {
        report_.item(key + ".error", what);
        ++failedCalls_;
    }

    void printModule(const ClapModule& module)
    {
        report_.section("module");
        report_.item("module.path", module.path());
        report_.item("module.format", "CLAP");
        report_.item("module.clap_version", clapVersionText(module.entry().clapVersion));
    }

    // Reads the descriptors from the factory alone, with no instance needed, so plug-ins that are
    // never instantiated here are listed too.
    void printFactory(const ClapModule& module)
    {
        report_.section("factory");
        const uint32_t count = module.pluginCount();
        report_.item("factory.plugin_count", count);
        for (uint32_t index = 0; index < count; ++index) {
            const std::string key = "plugin[" + std::to_string(index) + "]";
            report_.section(key);
            const clap::PluginDescriptor* descriptor = module.descriptor(index);
            // A null descriptor costs this index its items only; the indices after it are still
            // read.
            if (descriptor == nullptr) {
                failure(key, "get_plugin_descriptor answered null");
                continue;
            }
            report_.item(key + ".clap_version", clapVersionText(descriptor->clapVersion));
            report_.item(key + ".id", orNone(descriptor->id));
            report_.item(key + ".name", orNone(descriptor->name));
            report_.item(key + ".vendor", orNone(descriptor->vendor));
            report_.item(key + ".version", orNone(descriptor->version));
            report_.item(key + ".url", orNone(descriptor->url));
            report_.item(key + ".description", orNone(descriptor->description));
            std::string features;
            // The feature list is an array of pointers ended by a null pointer. The first test
            // also accepts a plug-in that gives no array at all, which leaves the item's text
            // empty.
            for (const char* const* feature = descriptor->features; feature != nullptr && *feature != nullptr; ++feature)
                features += (features.empty() ? "" : ", ") + std::string(*feature);
            report_.item(key + ".features", features);
        }
    }

    // The sections share one instance. printProcessor activates it and leaves it inactive again on
    // both of its paths, so the editor, extension and state queries after it meet an inactive
    // plug-in.
    void printInstance(ClapPluginInstance& instance)
    {
        report_.section("instance");
        // The index ties this section to the "plugin[0]" section that printFactory writes.
        report_.item("instance.plugin", 0);
        report_.item("instance.id", orNone(instance.descriptor().id));
        printPorts(instance);
        printProcessor(instance);
        printEditor(instance);
        printExtensions(instance);
        printState(instance);
    }

private:
    // Without the extension neither direction gets a count line, which differs from a plug-in that
    // offers the extension and reports 0 ports.
    void printPorts(ClapPluginInstance& instance)
    {
        report_.section("buses");
        const auto* ports = instance.extension<clap::PluginAudioPorts>(clap::kExtAudioPorts);
        if (ports == nullptr) {
            report_.item("bus.audio", "no audio-ports extension");
            return;
        }
        // Inputs come first, then outputs; the flag goes to the plug-in as it is, and port indices
        // start again from 0 for each direction.
        for (const bool isInput : {true, false}) {
            const std::string direction = isInput ? "input" : "output";
            const uint32_t count = ports->count(&instance.plugin(), isInput);
            report_.item("bus.audio." + direction + ".count", count);
            for (uint32_t index = 0; index < count; ++index) {
                const std::string key = "bus.audio." + direction + "[" + std::to_string(index) + "]";
                // Zeroed for each port, so fields the plug-in leaves alone read as 0 or null
                // instead of values from the port before.
                clap::AudioPortInfo info{};
                if (!ports->get(&instance.plugin(), index, isInput, &info)) {
                    failure(key, "audio_ports get answered false");
                    continue;
                }
                // The name is a fixed-size array filled by the plug-in. Ending it here stops a
                // name that uses up the whole array from being read past its end; at worst its
                // last character is lost.
                info.name[sizeof(info.name) - 1] = '\0';
                report_.item(key + ".name", info.name);
                report_.item(key + ".channels", info.channelCount);
                report_.item(key + ".type", (info.flags & clap::kAudioPortIsMain) != 0 ? "main" : "aux");
                report_.item(key + ".flags", portFlags(info.flags));
                report_.item(key + ".port_type", orNone(info.portType));
                report_.item(key + ".id", info.id);
            }
        }
    }

    // Looks up both extensions first, then activates, reads and deactivates. If activation is
    // refused, neither latency nor tail is printed, since their values would not be the ones of an
    // active plug-in.
    void printProcessor(ClapPluginInstance& instance)
    {
        report_.section("processor");
        const auto* latency = instance.extension<clap::PluginLatency>(clap::kExtLatency);
        const auto* tail = instance.extension<clap::PluginTail>(clap::kExtTail);
        const clap::Plugin& plugin = instance.plugin();
        // Both are read while the plug-in is active, at a rate and block
        // sizes any host might ask for.
        if (!plugin.activate(&plugin, 48000.0, 32, 4096)) {
            // There is no deactivate on this path, because a refused activation leaves nothing to
            // undo.
            failure("processor", "activate(48000, 32, 4096) answered false");
            return;
        }
        // Both branches give a std::string, so a latency of 0 samples prints as "0" and stays
        // distinct from a missing extension.
        report_.item("processor.latency_samples",
                     latency != nullptr ? std::to_string(latency->get(&plugin)) : std::string("no latency extension"));
        report_.item("processor.tail_samples",
                     tail != nullptr ? std::to_string(tail->get(&plugin)) : std::string("no tail extension"));
        // Pairs with the activate above; an instance must not be left active for the sections that
        // follow or for its destruction.
        plugin.deactivate(&plugin);
        // Not asked of the plug-in: 32-bit samples are the base format of CLAP audio, and 64-bit
        // support is the optional part.
        report_.item("processor.can_process_32_bit", "yes");
    }

    // Only asks what the gui extension supports; no editor is created and no window is needed, so
    // this works without a display.
    void printEditor(ClapPluginInstance& instance)
    {
        report_.section("editor");
        const auto* gui = instance.extension<clap::PluginGui>(clap::kExtGui);
        if (gui == nullptr) {
            report_.item("editor.apis", "no gui extension");
            return;
        }
        // Tries four window APIs, each embedded and then floating, so up to eight entries are
        // joined. A plug-in that takes X11 in both ways gives one entry for each.
        std::string apis;
        for (const char* api : {clap::kWindowApiX11, clap::kWindowApiWin32, clap::kWindowApiCocoa, clap::kWindowApiWayland})
            for (const bool floating : {false, true})
                if (gui->isApiSupported(&instance.plugin(), api, floating))
                    apis += (apis.empty() ? "" : ", ") + std::string(api) + (floating ? " floating" : " embedded");
        report_.item("editor.apis", apis.empty() ? std::string("none") : apis);
        // The plug-in can answer true and still leave the pointer null, so both are tested before
        // a std::string is built from it.
        const char* preferred = nullptr;
        bool floating = false;
        if (gui->getPreferredApi(&instance.plugin(), &preferred, &floating) && preferred != nullptr)
            report_.item("editor.preferred_api", std::string(preferred) + (floating ? " floating" : " embedded"));
        else
            report_.item("editor.preferred_api", "none");
    }

    // An extension counts as offered when the plug-in answers its id with a non-null pointer. Ids
    // outside kKnownExtensions are not asked for, so they cannot appear here.
    void printExtensions(ClapPluginInstance& instance)
    {
        report_.section("extensions");
        std::string offered;
        for (const char* id : kKnownExtensions)
            if (instance.plugin().getExtension(&instance.plugin(), id) != nullptr)
                offered += (offered.empty() ? "" : ", ") + std::string(id);
        report_.item("extensions.offered", offered);
        const auto* params = instance.extension<clap::PluginParamsCount>(clap::kExtParams);
        report_.item("parameter.count", params != nullptr ? std::to_string(params->count(&instance.plugin()))
                                                          : std::string("no params extension"));
    }

    // Checks for the extension first, so that a plug-in without state is reported as such and not
    // as a failed save. The saved bytes are dropped; only their number is printed.
    void printState(ClapPluginInstance& instance)
    {
        report_.section("state");
        if (instance.extension<clap::PluginState>(clap::kExtState) == nullptr) {
            report_.item("state.bytes", "no state extension");
            return;
        }
        // Turns a failed save into a counted failure, so the report is still completed. Only Error
        // is caught; other exceptions leave the command.
        try {
            report_.item("state.bytes", instance.saveState().size());
        } catch (const Error& error) {
            failure("state", error.what());
        }
    }

    Report report_;
    int failedCalls_ = 0;
};

} // namespace

// Errors from loading the module or creating the instance are not caught here and end the command;
// refused calls during printing only change the exit status.
int runClapInfo(const std::string& path, std::ostream& out, std::ostream& err)
{
    const auto module = ClapModule::load(path);
    ClapInfoPrinter printer(out);
    printer.printModule(*module);
    printer.printFactory(*module);
    {
        // The inner block ends the instance before the report is flushed and the status worked
        // out, while the module is still held by this function.
        ClapPluginInstance instance(module);
        printer.printInstance(instance);
    }
    out.flush();
    return exitStatusForFailedCalls(printer.failedCalls(), err);
}

} // namespace lx4host::cli
