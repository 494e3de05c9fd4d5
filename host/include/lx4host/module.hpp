// Loading a VST3 module (bundle folder or shared object) and its factory.
#pragma once

#include "lx4host/ref_ptr.hpp"
#include "lx4host/shared_library.hpp"
#include "vst3/interfaces.hpp"

#include <memory>
#include <string>

namespace lx4host {

// Where the shared object of a bundle lives: "X.vst3/Contents/<arch>-linux/X.so".
// A path that is not a folder is taken to be the shared object itself.
// Throws Error when the path names neither.
std::string resolveModuleBinary(const std::string& bundleOrBinaryPath);

// The architecture folder name inside Contents/ for this build ("x86_64-linux").
const char* bundleArchitectureFolder();

// One loaded module: dlopen'ed, ModuleEntry called, factory obtained.
// Destruction releases the factory, calls ModuleExit and unloads. Everything
// created from the factory must be released first; PluginInstance keeps a
// shared_ptr to its Module for that reason.
class Module {
public:
    // Throws Error with a message naming the path and what went wrong.
    explicit Module(const std::string& bundleOrBinaryPath);
    ~Module();

    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    static std::shared_ptr<Module> load(const std::string& bundleOrBinaryPath);

    // Non-throwing form: null and a message in `error` on failure.
    static std::shared_ptr<Module> tryLoad(const std::string& bundleOrBinaryPath, std::string& error);

    const std::string& path() const noexcept { return path_; }
    const std::string& binaryPath() const noexcept { return binaryPath_; }
    void* handle() const noexcept { return library_ ? library_->handle() : nullptr; }

    vst3::IPluginFactory* factory() const noexcept { return factory_.get(); }

    // Null when the factory does not offer the newer interface.
    RefPtr<vst3::IPluginFactory2> factory2() const;
    RefPtr<vst3::IPluginFactory3> factory3() const;

    // Address of an exported symbol, null when absent.
    void* symbol(const char* name) const noexcept;

private:
    // Per platform: call the module's entry function where it has one
    // (setting entered_) and its exit function. callEntry throws Error.
    void callEntry();
    void callExit() noexcept;

    void unload() noexcept;

    std::string path_;
    std::string binaryPath_;
    std::unique_ptr<SharedLibrary> library_;
    bool entered_ = false;
    RefPtr<vst3::IPluginFactory> factory_;
};

} // namespace lx4host
