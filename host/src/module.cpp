#include "lx4host/module.hpp"

#include "lx4host/errors.hpp"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace lx4host {

namespace {

// LeakSanitizer reports at exit and can only attribute (or be told to ignore)
// allocations of code that is still mapped; a module unloaded by dlclose takes
// its stacks with it, and with them the libraries it pulled in. Sanitizer
// builds therefore keep modules mapped; ModuleExit still runs on unload.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kKeepMappedForLeakChecks = RTLD_NODELETE;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kKeepMappedForLeakChecks = RTLD_NODELETE;
#else
constexpr int kKeepMappedForLeakChecks = 0;
#endif
#else
constexpr int kKeepMappedForLeakChecks = 0;
#endif

using ModuleEntryFunction = bool (*)(void*);
using ModuleExitFunction = bool (*)();
using GetPluginFactoryFunction = vst3::IPluginFactory* (*)();

std::string quoted(const std::string& text)
{
    return "'" + text + "'";
}

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string lastPathComponent(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string lastDlError()
{
    const char* message = dlerror();
    return message != nullptr ? message : "unknown dynamic loader error";
}

} // namespace

const char* bundleArchitectureFolder()
{
#if defined(__x86_64__)
    return "x86_64-linux";
#elif defined(__aarch64__)
    return "aarch64-linux";
#elif defined(__i386__)
    return "i386-linux";
#else
#error "unknown architecture: add its VST3 bundle folder name"
#endif
}

std::string resolveModuleBinary(const std::string& bundleOrBinaryPath)
{
    if (bundleOrBinaryPath.empty())
        throw Error("no plug-in path given");

    struct stat status {};
    if (::stat(bundleOrBinaryPath.c_str(), &status) != 0)
        throw Error("cannot open plug-in " + quoted(bundleOrBinaryPath) + ": " + std::strerror(errno));

    if (!S_ISDIR(status.st_mode))
        return bundleOrBinaryPath;

    const std::string bundle = withoutTrailingSlashes(bundleOrBinaryPath);
    const std::string folderName = lastPathComponent(bundle);
    if (!endsWith(folderName, ".vst3") || folderName.size() == 5)
        throw Error(quoted(bundleOrBinaryPath) + " is a folder but not a VST3 bundle (its name must end in .vst3)");

    const std::string stem = folderName.substr(0, folderName.size() - 5);
    const std::string binary = bundle + "/Contents/" + bundleArchitectureFolder() + "/" + stem + ".so";
    if (::stat(binary.c_str(), &status) != 0)
        throw Error("bundle " + quoted(bundleOrBinaryPath) + " has no binary for this machine: " + quoted(binary) +
                    ": " + std::strerror(errno));
    if (S_ISDIR(status.st_mode))
        throw Error("bundle binary " + quoted(binary) + " is a folder, not a shared object");
    return binary;
}

Module::Module(const std::string& bundleOrBinaryPath) : path_(bundleOrBinaryPath)
{
    binaryPath_ = resolveModuleBinary(bundleOrBinaryPath);

    // dlopen searches the library path for names without a slash; a relative
    // file name given by the user means the file in the current folder.
    const std::string openPath = binaryPath_.find('/') == std::string::npos ? "./" + binaryPath_ : binaryPath_;

    dlerror();
    handle_ = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL | kKeepMappedForLeakChecks);
    if (handle_ == nullptr)
        throw Error("cannot load " + quoted(binaryPath_) + ": " + lastDlError());

    try {
        const auto moduleEntry = reinterpret_cast<ModuleEntryFunction>(symbol("ModuleEntry"));
        const auto moduleExit = reinterpret_cast<ModuleExitFunction>(symbol("ModuleExit"));
        const auto getPluginFactory = reinterpret_cast<GetPluginFactoryFunction>(symbol("GetPluginFactory"));
        if (moduleEntry == nullptr)
            throw Error(quoted(binaryPath_) + " does not export ModuleEntry");
        if (moduleExit == nullptr)
            throw Error(quoted(binaryPath_) + " does not export ModuleExit");
        if (getPluginFactory == nullptr)
            throw Error(quoted(binaryPath_) + " does not export GetPluginFactory");

        if (!moduleEntry(handle_))
            throw Error("ModuleEntry of " + quoted(binaryPath_) + " returned false");
        entered_ = true;

        factory_ = RefPtr<vst3::IPluginFactory>::adopt(getPluginFactory());
        if (!factory_)
            throw Error("GetPluginFactory of " + quoted(binaryPath_) + " returned no factory");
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
        if (const auto moduleExit = reinterpret_cast<ModuleExitFunction>(symbol("ModuleExit")))
            moduleExit();
        entered_ = false;
    }
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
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

RefPtr<vst3::IPluginFactory2> Module::factory2() const
{
    return queryInterface<vst3::IPluginFactory2>(factory_.get());
}

RefPtr<vst3::IPluginFactory3> Module::factory3() const
{
    return queryInterface<vst3::IPluginFactory3>(factory_.get());
}

void* Module::symbol(const char* name) const noexcept
{
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

} // namespace lx4host
