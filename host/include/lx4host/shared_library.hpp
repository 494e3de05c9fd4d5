// A plug-in's binary loaded into the process (dlopen on Linux, LoadLibraryExW
// on Windows), whatever its format: the VST3 module and the CLAP file load
// alike.
#pragma once

#include <string>

namespace lx4host {

class SharedLibrary {
public:
    // Throws Error naming the path and the loader's reason.
    explicit SharedLibrary(const std::string& path);
    // Unloads it (sanitizer builds keep it mapped, see shared_library_posix.cpp).
    ~SharedLibrary();

    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    void* handle() const noexcept { return handle_; }
    // The address of an exported symbol, null when absent.
    void* symbol(const char* name) const noexcept;

private:
    std::string path_;
    void* handle_ = nullptr;
};

} // namespace lx4host
