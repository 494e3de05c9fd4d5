// The platform-independent part of Module: finding the factory, the order of
// setting up and taking down. The bundle's layout and the entry and exit
// functions live in module_posix.cpp and module_windows.cpp; the binary is a
// SharedLibrary.
#include "lx4host/module.hpp"

#include "lx4host/errors.hpp"

namespace lx4host {

namespace {

using GetPluginFactoryFunction = vst3::IPluginFactory* (*)();

} // namespace

Module::Module(const std::string& bundleOrBinaryPath) : path_(bundleOrBinaryPath)
{
    binaryPath_ = resolveModuleBinary(bundleOrBinaryPath);
    library_ = std::make_unique<SharedLibrary>(binaryPath_);

    try {
        // Checked before the entry function runs, so that a module without a
        // factory is never set up.
        const auto getPluginFactory = reinterpret_cast<GetPluginFactoryFunction>(symbol("GetPluginFactory"));
        if (getPluginFactory == nullptr)
            throw Error(inQuotes(binaryPath_) + " does not export GetPluginFactory");

        callEntry();

        factory_ = RefPtr<vst3::IPluginFactory>::adopt(getPluginFactory());
        if (!factory_)
            throw Error("GetPluginFactory of " + inQuotes(binaryPath_) + " returned no factory");
    } catch (...) {
        unload();
        throw;
    }
}

Module::~Module()
{
    unload();
}

void Module::unload() noexcept
{
    factory_.reset();
    if (entered_) {
        callExit();
        entered_ = false;
    }
    library_.reset();
}

std::shared_ptr<Module> Module::load(const std::string& bundleOrBinaryPath)
{
    return std::make_shared<Module>(bundleOrBinaryPath);
}

std::shared_ptr<Module> Module::tryLoad(const std::string& bundleOrBinaryPath, std::string& error)
{
    try {
        error.clear();
        return load(bundleOrBinaryPath);
    } catch (const std::exception& failure) {
        error = failure.what();
        return nullptr;
    }
}

void* Module::symbol(const char* name) const noexcept
{
    return library_ ? library_->symbol(name) : nullptr;
}

RefPtr<vst3::IPluginFactory2> Module::factory2() const
{
    return queryInterface<vst3::IPluginFactory2>(factory_.get());
}

RefPtr<vst3::IPluginFactory3> Module::factory3() const
{
    return queryInterface<vst3::IPluginFactory3>(factory_.get());
}

} // namespace lx4host
