/*
 * Implements the CLAP entry and its plug-in factory. A host calls the entry's init, asks for the
 * factory by identifier, then uses it to count, describe and create the single plug-in. An init
 * count and the binary's folder are shared under one mutex, and the three factory functions refuse
 * to answer while the count is zero.
 */
#include "clap/module.hpp"

#include "clap/plugin.hpp"
#include "format/refusal.hpp"

#include <cstring>
#include <mutex>

namespace DISTRHO {
namespace {

struct ModuleState {
    std::mutex mutex;
    unsigned int inits = 0;
    std::string bundlePath;
};

// A function-local static is built on first use, so it does not depend on the initialisation order
// of other globals.
ModuleState& moduleState() noexcept
{
    static ModuleState state;
    return state;
}

bool entered() noexcept
{
    ModuleState& state = moduleState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.inits > 0;
}

// Hosts may call init more than once; each init is ended by one deinit.
bool entryInit(const char* pluginPath) noexcept
{
    ModuleState& state = moduleState();
    try {
        std::lock_guard<std::mutex> lock(state.mutex);
        // Only the init that raises the count from zero sets the folder; nested ones leave it
        // alone, so pointers from clapBundlePath stay valid.
        if (state.inits == 0)
            state.bundlePath = pluginPath != nullptr ? clapFolderOf(pluginPath) : std::string();
        // Counted last, so an exception while storing the path leaves the count unchanged. The
        // lock ends with this block: the mutex is not recursive, and clapDescriptor below must run
        // without it.
        ++state.inits;
    } catch (...) {
        reportRefusal("clap_entry.init", "out of memory");
        return false;
    }
    // The descriptor's texts come from an instance made only to describe
    // the plug-in: made here, once, so that no later call waits for it.
    clapDescriptor();
    return true;
}

void entryDeinit() noexcept
{
    ModuleState& state = moduleState();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Without this test the unsigned count would wrap round to its maximum and entered() would
    // report true.
    if (state.inits == 0) {
        reportRefusal("clap_entry.deinit", "called without init");
        return;
    }
    // After two inits, the first deinit leaves 1 and keeps the folder; the second reaches 0 and
    // clears it.
    if (--state.inits == 0)
        state.bundlePath.clear();
}

uint32_t factoryPluginCount(const clap::PluginFactory*) noexcept
{
    if (!entered()) {
        reportRefusal("get_plugin_count", "clap_entry.init has not run");
        return 0;
    }
    return 1;
}

const clap::PluginDescriptor* factoryDescriptor(const clap::PluginFactory*, uint32_t index) noexcept
{
    if (!entered()) {
        reportRefusal("get_plugin_descriptor", "clap_entry.init has not run");
        return nullptr;
    }
    if (index != 0) {
        reportRefusal("get_plugin_descriptor", "plug-in index out of range");
        return nullptr;
    }
    return &clapDescriptor();
}

const clap::Plugin* factoryCreate(const clap::PluginFactory*, const clap::Host* host, const char* pluginId) noexcept
{
    if (!entered()) {
        reportRefusal("create_plugin", "clap_entry.init has not run");
        return nullptr;
    }
    // Null is tested first because strcmp must not receive it.
    if (pluginId == nullptr || std::strcmp(pluginId, clapDescriptor().id) != 0) {
        reportRefusal("create_plugin", "no plug-in of that id");
        return nullptr;
    }
    return createClapPlugin(host);
}

const clap::PluginFactory kFactory{factoryPluginCount, factoryDescriptor, factoryCreate};

const void* entryFactory(const char* factoryId) noexcept
{
    // Handing out the table needs no init, since its functions check for themselves. An unknown
    // identifier yields null without a report.
    if (factoryId != nullptr && std::strcmp(factoryId, clap::kPluginFactoryId) == 0)
        return &kFactory;
    return nullptr;
}

const clap::PluginEntry kEntry{clap::kVersion, entryInit, entryDeinit, entryFactory};

} // namespace

const clap::PluginEntry& clapEntry() noexcept
{
    return kEntry;
}

const clap::PluginFactory* clapFactory() noexcept
{
    return &kFactory;
}

const char* clapBundlePath() noexcept
{
    ModuleState& state = moduleState();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Stable while an init is in force: plug-ins are made only then.
    return state.bundlePath.empty() ? nullptr : state.bundlePath.c_str();
}

std::string clapFolderOf(const std::string& pluginPath)
{
    const size_t separator = pluginPath.find_last_of("/\\");
    if (separator == std::string::npos)
        return {};
    // A separator at position 0 is the root itself and is kept: "/X.clap" gives "/", where the
    // general case would give an empty string, which means no folder.
    if (separator == 0)
        return pluginPath.substr(0, 1);
    return pluginPath.substr(0, separator);
}

} // namespace DISTRHO
