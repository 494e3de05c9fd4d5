#include "lx4host/shared_library.hpp"

#include "lx4host/errors.hpp"

#include <dlfcn.h>

namespace lx4host {

namespace {

// LeakSanitizer reports at exit and can only attribute (or be told to ignore)
// allocations of code that is still mapped; a module unloaded by dlclose takes
// its stacks with it, and with them the libraries it pulled in. Sanitizer
// builds therefore keep binaries mapped; their exit functions still run.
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

std::string lastDlError()
{
    const char* message = dlerror();
    return message != nullptr ? message : "unknown dynamic loader error";
}

} // namespace

SharedLibrary::SharedLibrary(const std::string& path) : path_(path)
{
    // dlopen searches the library path for names without a slash; a relative
    // file name given by the user means the file in the current folder.
    const std::string openPath = path_.find('/') == std::string::npos ? "./" + path_ : path_;

    dlerror();
    handle_ = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL | kKeepMappedForLeakChecks);
    if (handle_ == nullptr)
        throw Error("cannot load " + inQuotes(path_) + ": " + lastDlError());
}

SharedLibrary::~SharedLibrary()
{
    dlclose(handle_);
}

void* SharedLibrary::symbol(const char* name) const noexcept
{
    return dlsym(handle_, name);
}

} // namespace lx4host
