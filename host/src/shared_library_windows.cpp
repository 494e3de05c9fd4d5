/*
 * Loads a DLL in the constructor, hands out the addresses of its exports through symbol() and
 * frees it in the destructor. A failed load throws, so an object that exists holds a module, and
 * addresses taken from it must not be used after its end.
 */
#include "lx4host/shared_library.hpp"

#include "lx4host/errors.hpp"
#include "platform/utf_windows.hpp"

#include <windows.h>

#include <filesystem>
#include <system_error>

namespace lx4host {

namespace {

std::string systemMessage(DWORD code)
{
    return std::system_category().message(static_cast<int>(code)) + " (error " + std::to_string(code) + ")";
}

} // namespace

SharedLibrary::SharedLibrary(const std::string& path) : path_(path)
{
    // A full path, so that LoadLibrary never searches the system's folders
    // for a name that happens to match.
    // LOAD_WITH_ALTERED_SEARCH_PATH wants backslashes.
    const std::filesystem::path given(lx4platform::utf8ToWide(path_));
    // With an error code absolute() does not throw; if it fails, the path is tried as given.
    std::error_code error;
    std::filesystem::path binary = std::filesystem::absolute(given, error);
    if (error)
        binary = given;
    binary.make_preferred();
    const HMODULE module = LoadLibraryExW(binary.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr)
        throw Error("cannot load " + inQuotes(path_) + ": " + systemMessage(GetLastError()));
    handle_ = module;
}

SharedLibrary::~SharedLibrary()
{
    FreeLibrary(static_cast<HMODULE>(handle_));
}

void* SharedLibrary::symbol(const char* name) const noexcept
{
    // An export that is not found comes back as null.
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

} // namespace lx4host
