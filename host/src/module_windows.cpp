#include "lx4host/module.hpp"

#include "lx4host/errors.hpp"
#include "platform/utf_windows.hpp"

#include <windows.h>

#include <filesystem>
#include <system_error>

namespace lx4host {

namespace {

// Windows' module entry points take the module handle (InitDll) or nothing.
using InitDllFunction = bool (*)();
using ExitDllFunction = bool (*)();

// Paths are UTF-8 here and UTF-16 for Windows. std::filesystem's own
// conversions of narrow strings are not used: libstdc++ reads them in the C
// locale's encoding but writes them in UTF-8.
std::filesystem::path pathOf(const std::string& utf8)
{
    return std::filesystem::path(lx4platform::utf8ToWide(utf8));
}

std::string utf8Of(const std::filesystem::path& path)
{
    return lx4platform::wideToUtf8(path.wstring());
}

} // namespace

const char* bundleArchitectureFolder()
{
#if defined(__x86_64__) || defined(_M_X64)
    return "x86_64-win";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "arm64-win";
#elif defined(__i386__) || defined(_M_IX86)
    return "x86-win";
#else
#error "unknown architecture: add its VST3 bundle folder name"
#endif
}

std::string resolveModuleBinary(const std::string& bundleOrBinaryPath)
{
    namespace fs = std::filesystem;
    if (bundleOrBinaryPath.empty())
        throw Error("no plug-in path given");

    std::error_code error;
    const fs::path path = pathOf(bundleOrBinaryPath);
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status))
        throw Error("cannot open plug-in " + inQuotes(bundleOrBinaryPath) + ": " +
                    (error ? error.message() : std::string("No such file or directory")));
    if (!fs::is_directory(status))
        return bundleOrBinaryPath;

    // A Windows bundle's binary carries the bundle's own name, extension
    // and all: "X.vst3/Contents/x86_64-win/X.vst3".
    fs::path bundle = path;
    if (!bundle.has_filename())
        bundle = bundle.parent_path();
    const std::string folderName = utf8Of(bundle.filename());
    if (bundle.extension() != ".vst3" || folderName.size() == 5)
        throw Error(inQuotes(bundleOrBinaryPath) + " is a folder but not a VST3 bundle (its name must end in .vst3)");

    const fs::path binary = bundle / "Contents" / bundleArchitectureFolder() / bundle.filename();
    const fs::file_status binaryStatus = fs::status(binary, error);
    if (error || !fs::exists(binaryStatus))
        throw Error("bundle " + inQuotes(bundleOrBinaryPath) + " has no binary for this machine: " +
                    inQuotes(utf8Of(binary)) + ": No such file or directory");
    if (fs::is_directory(binaryStatus))
        throw Error("bundle binary " + inQuotes(utf8Of(binary)) + " is a folder, not a DLL");
    return lx4platform::wideToUtf8(binary.generic_wstring());
}

void Module::callEntry()
{
    const auto initDll = reinterpret_cast<InitDllFunction>(symbol("InitDll"));
    const auto exitDll = reinterpret_cast<ExitDllFunction>(symbol("ExitDll"));
    // InitDll and ExitDll are optional on Windows; a module that has one
    // must have both, or it would be set up and never taken down.
    if ((initDll == nullptr) != (exitDll == nullptr))
        throw Error(inQuotes(binaryPath_) + " exports " + (initDll != nullptr ? "InitDll without ExitDll"
                                                                             : "ExitDll without InitDll"));
    if (initDll != nullptr) {
        if (!initDll())
            throw Error("InitDll of " + inQuotes(binaryPath_) + " returned false");
        entered_ = true;
    }
}

void Module::callExit() noexcept
{
    if (const auto exitDll = reinterpret_cast<ExitDllFunction>(symbol("ExitDll")))
        exitDll();
}

} // namespace lx4host
