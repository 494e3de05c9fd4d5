// The bundle fixture's Linux side: dlopen and the threads in /proc.
#include "BundleFixture.hpp"

#include "ThreadCount.hpp"

#include <dlfcn.h>

namespace lx4test {

namespace {

// The module entry takes the library's handle.
using ModuleEntryFunction = bool (*)(void*);
using ModuleExitFunction = bool (*)();
using GetPluginFactoryFunction = vst3::IPluginFactory* (*)();

template <class Function>
Function symbolOf(void* handle, const char* name)
{
    return reinterpret_cast<Function>(::dlsym(handle, name));
}

} // namespace

const char* editorPlatformType()
{
    return vst3::kPlatformTypeX11EmbedWindowID;
}

// The device manager's audio context (PulseAudio) starts no thread: a
// component's one thread is there as soon as the component is.
int processThreadCount()
{
    return threadCount();
}

int deviceManagerThreads()
{
    return 1;
}

BundleBinary::BundleBinary()
{
    const std::string binary = lx4host::resolveModuleBinary(bundlePath());
    handle_ = ::dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        error_ = ::dlerror();
        return;
    }
    for (const char* name : {"GetPluginFactory", "ModuleEntry", "ModuleExit"})
        if (::dlsym(handle_, name) == nullptr)
            error_ += std::string(error_.empty() ? "" : ", ") + "no " + name;
}

BundleBinary::~BundleBinary()
{
    if (handle_ != nullptr)
        ::dlclose(handle_);
}

vst3::IPluginFactory* BundleBinary::factory() const
{
    return symbolOf<GetPluginFactoryFunction>(handle_, "GetPluginFactory")();
}

bool BundleBinary::enter() const
{
    return symbolOf<ModuleEntryFunction>(handle_, "ModuleEntry")(handle_);
}

bool BundleBinary::exit() const
{
    return symbolOf<ModuleExitFunction>(handle_, "ModuleExit")();
}

} // namespace lx4test
