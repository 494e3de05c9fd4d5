// The module's exported entry points on Linux: hosts call ModuleEntry and
// ModuleExit, which find the bundle from the loaded binary's own path
// (Name.vst3/Contents/<arch>-linux/Name.so). Nothing else is exported.
#include "module.hpp"

#include <dlfcn.h>

namespace {

const char* thisModulePath() noexcept
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&thisModulePath), &info) == 0)
        return nullptr;
    return info.dli_fname;
}

} // namespace

#define LX4_EXPORT extern "C" __attribute__((visibility("default")))

LX4_EXPORT bool ModuleEntry(void*) noexcept { return DISTRHO::moduleEntry(thisModulePath()); }
LX4_EXPORT bool ModuleExit() noexcept { return DISTRHO::moduleExit(); }

LX4_EXPORT vst3::IPluginFactory* GetPluginFactory() noexcept { return DISTRHO::createFactory(); }
