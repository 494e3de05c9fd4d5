// Loading a CLAP plug-in file (a shared object on Linux, a DLL on Windows)
// as a host does: its clap_entry, the entry's init with the file's path,
// and the plug-in factory.
#pragma once

#include "lx4host/shared_library.hpp"
#include "clap/abi.hpp"

#include <memory>
#include <string>

namespace lx4host {

// Whether lx4-host takes the path for a CLAP plug-in: its name ends in
// ".clap" (in any letter case). Everything else is taken for VST3.
bool isClapPath(const std::string& path);

class ClapModule {
public:
    // Throws Error naming the path and what went wrong: no such file, a
    // folder, not loadable, no clap_entry, a CLAP version it does not speak,
    // an init that answers false, or no plug-in factory.
    explicit ClapModule(const std::string& path);
    // deinit, then the binary unloaded. Every plug-in it made must be
    // destroyed first; ClapPluginInstance keeps a shared_ptr to its module
    // for that reason.
    ~ClapModule();

    ClapModule(const ClapModule&) = delete;
    ClapModule& operator=(const ClapModule&) = delete;

    static std::shared_ptr<ClapModule> load(const std::string& path);

    const std::string& path() const noexcept { return path_; }
    const clap::PluginEntry& entry() const noexcept { return *entry_; }
    const clap::PluginFactory& factory() const noexcept { return *factory_; }

    uint32_t pluginCount() const;
    // Null when the factory gives none for the index.
    const clap::PluginDescriptor* descriptor(uint32_t index) const;

private:
    std::string path_;
    std::unique_ptr<SharedLibrary> library_;
    const clap::PluginEntry* entry_ = nullptr;
    bool entered_ = false;
    const clap::PluginFactory* factory_ = nullptr;
};

// "1.2.2".
std::string clapVersionText(const clap::Version& version);

} // namespace lx4host
