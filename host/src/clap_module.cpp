/*
 * Loads a CLAP plug-in file and keeps its entry initialised for as long as the module object
 * lives. The constructor checks the path, loads the library, finds and validates the entry, calls
 * its init and fetches the plug-in factory, and throws Error at the first step that fails. The
 * count and descriptor queries then go straight to that factory. A flag records that init
 * succeeded, so that deinit is called once to match it.
 */
#include "lx4host/clap_module.hpp"

#include "lx4host/errors.hpp"
#include "lx4host/files.hpp"

#include <algorithm>
#include <cctype>

namespace lx4host {

bool isClapPath(const std::string& path)
{
    std::string name = path;
    // Trailing separators are ignored, but one character is kept: "Synth.CLAP/" becomes
    // "Synth.CLAP", whose lowercased end ".clap" matches. A bare ".clap" has no name before the
    // suffix and is refused below.
    while (name.size() > 1 && (name.back() == '/' || name.back() == '\\'))
        name.pop_back();
    const std::string suffix = ".clap";
    if (name.size() <= suffix.size())
        return false;
    std::string end = name.substr(name.size() - suffix.size());
    std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return end == suffix;
}

std::string clapVersionText(const clap::Version& version)
{
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.revision);
}

ClapModule::ClapModule(const std::string& path) : path_(path)
{
    if (path.empty())
        throw Error("no plug-in path given");
    std::string reason;
    switch (pathKind(path, reason)) {
    case PathKind::Missing:
        throw Error("cannot open plug-in " + inQuotes(path) + ": " + reason);
    case PathKind::Folder:
        throw Error(inQuotes(path) + " is a folder, not a CLAP plug-in file");
    case PathKind::File:
        break;
    }
    library_ = std::make_unique<SharedLibrary>(path);
    entry_ = static_cast<const clap::PluginEntry*>(library_->symbol(clap::kEntrySymbol));
    if (entry_ == nullptr)
        throw Error(inQuotes(path) + " does not export clap_entry");
    // Checked before the function pointers are used, since another major version could lay out the
    // entry differently.
    if (!clap::isCompatible(entry_->clapVersion))
        throw Error(inQuotes(path) + " speaks CLAP " + clapVersionText(entry_->clapVersion) + ", not 1.x");
    if (entry_->init == nullptr || entry_->deinit == nullptr || entry_->getFactory == nullptr)
        throw Error("the clap_entry of " + inQuotes(path) + " lacks a function");
    if (!entry_->init(path.c_str()))
        throw Error("clap_entry.init of " + inQuotes(path) + " returned false");
    // Set only now: an init that returned false must not be followed by deinit.
    entered_ = true;
    factory_ = static_cast<const clap::PluginFactory*>(entry_->getFactory(clap::kPluginFactoryId));
    if (factory_ == nullptr || factory_->getPluginCount == nullptr || factory_->getPluginDescriptor == nullptr ||
        factory_->createPlugin == nullptr) {
        // The destructor does not run when a constructor throws, so init is balanced by hand here.
        // The library_ member still unloads the file afterwards.
        entry_->deinit();
        entered_ = false;
        throw Error(inQuotes(path) + " offers no plug-in factory");
    }
}

ClapModule::~ClapModule()
{
    // Members are destroyed after this body, so the library is still mapped while deinit runs.
    if (entered_)
        entry_->deinit();
}

std::shared_ptr<ClapModule> ClapModule::load(const std::string& path)
{
    // Shared ownership lets plug-in instances keep the library loaded after the caller drops its
    // own pointer.
    return std::make_shared<ClapModule>(path);
}

uint32_t ClapModule::pluginCount() const
{
    return factory_->getPluginCount(factory_);
}

const clap::PluginDescriptor* ClapModule::descriptor(uint32_t index) const
{
    // The result belongs to the plug-in and may be null, so callers check it.
    return factory_->getPluginDescriptor(factory_, index);
}

} // namespace lx4host
