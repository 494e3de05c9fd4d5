/*
 * Finds the shared object behind a VST3 path on POSIX systems and runs the module's entry and exit
 * functions. A folder is resolved by the bundle layout to the binary for the architecture this
 * code is built for; another kind of path is taken as the binary itself. callEntry() sets entered_
 * on success, and Module::unload() calls callExit() only when it is set.
 */
#include "lx4host/module.hpp"

#include "lx4host/errors.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace lx4host {

namespace {

using ModuleEntryFunction = bool (*)(void*);
using ModuleExitFunction = bool (*)();

// Leaves a lone slash alone, so the root folder does not become an empty path.
std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// A path ending in a slash gives an empty name, so the slashes have to be stripped first.
std::string lastPathComponent(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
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
        throw Error("cannot open plug-in " + inQuotes(bundleOrBinaryPath) + ": " + std::strerror(errno));

    // Returned as given, whatever its name ends in.
    if (!S_ISDIR(status.st_mode))
        return bundleOrBinaryPath;

    const std::string bundle = withoutTrailingSlashes(bundleOrBinaryPath);
    const std::string folderName = lastPathComponent(bundle);
    // A length of 5 is the bare ending, which leaves no stem to name the binary after.
    if (!endsWith(folderName, ".vst3") || folderName.size() == 5)
        throw Error(inQuotes(bundleOrBinaryPath) + " is a folder but not a VST3 bundle (its name must end in .vst3)");

    // On x86_64, /p/Foo.vst3/ gives /p/Foo.vst3/Contents/x86_64-linux/Foo.so.
    const std::string stem = folderName.substr(0, folderName.size() - 5);
    const std::string binary = bundle + "/Contents/" + bundleArchitectureFolder() + "/" + stem + ".so";
    if (::stat(binary.c_str(), &status) != 0)
        throw Error("bundle " + inQuotes(bundleOrBinaryPath) + " has no binary for this machine: " + inQuotes(binary) +
                    ": " + std::strerror(errno));
    if (S_ISDIR(status.st_mode))
        throw Error("bundle binary " + inQuotes(binary) + " is a folder, not a shared object");
    return binary;
}

void Module::callEntry()
{
    const auto moduleEntry = reinterpret_cast<ModuleEntryFunction>(symbol("ModuleEntry"));
    if (moduleEntry == nullptr)
        throw Error(inQuotes(binaryPath_) + " does not export ModuleEntry");
    // Looked up before ModuleEntry runs, so that no module is set up without a way to take it
    // down.
    if (symbol("ModuleExit") == nullptr)
        throw Error(inQuotes(binaryPath_) + " does not export ModuleExit");

    if (!moduleEntry(handle()))
        throw Error("ModuleEntry of " + inQuotes(binaryPath_) + " returned false");
    entered_ = true;
}

// Has to run while the library is still loaded, as the function lives in it; unload() keeps that
// order. The function's answer is ignored.
void Module::callExit() noexcept
{
    if (const auto moduleExit = reinterpret_cast<ModuleExitFunction>(symbol("ModuleExit")))
        moduleExit();
}

} // namespace lx4host
