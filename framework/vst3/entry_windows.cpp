// The module's exported entry points on Windows: hosts call InitDll after
// loading the DLL and ExitDll before unloading it. The bundle is found from the
// DLL's own path, Name.vst3\Contents\x86_64-win\Name.vst3. Nothing else is
// exported (exports_windows.def).
#include "module.hpp"
#include "platform/utf_windows.hpp"

#include <algorithm>
#include <string>

#include <windows.h>

namespace {

// The path of this DLL in UTF-8 with '/' separators, which the bundle path
// code splits on and Windows accepts as well; empty when it cannot be had.
std::string thisModulePath()
{
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(&thisModulePath), &module))
        return {};
    // Long paths can exceed MAX_PATH: grow until the whole path fits.
    std::wstring wide(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(module, &wide[0], static_cast<DWORD>(wide.size()));
        if (length == 0)
            return {};
        if (length < wide.size()) {
            wide.resize(length);
            break;
        }
        wide.resize(wide.size() * 2);
    }
    std::string path = lx4platform::wideToUtf8(wide);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace

extern "C" {

bool InitDll() noexcept
{
    std::string path;
    try {
        path = thisModulePath();
    } catch (...) {
        path.clear();
    }
    return DISTRHO::moduleEntry(path.empty() ? nullptr : path.c_str());
}

bool ExitDll() noexcept { return DISTRHO::moduleExit(); }

vst3::IPluginFactory* GetPluginFactory() noexcept { return DISTRHO::createFactory(); }

} // extern "C"
