// The module's exported entry points. Linux hosts call ModuleEntry and
// ModuleExit, macOS hosts bundleEntry and bundleExit; both find the bundle
// from the loaded executable's own path (Name.vst3/Contents/<arch>/Name.so on
// Linux, Name.vst3/Contents/MacOS/Name on macOS). Nothing else is exported.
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

#if defined(__APPLE__)
LX4_EXPORT bool bundleEntry(void*) noexcept { return DISTRHO::moduleEntry(thisModulePath()); }
LX4_EXPORT bool bundleExit() noexcept { return DISTRHO::moduleExit(); }
#else
LX4_EXPORT bool ModuleEntry(void*) noexcept { return DISTRHO::moduleEntry(thisModulePath()); }
LX4_EXPORT bool ModuleExit() noexcept { return DISTRHO::moduleExit(); }
#endif

LX4_EXPORT vst3::IPluginFactory* GetPluginFactory() noexcept { return DISTRHO::createFactory(); }
