// Loads the built bundle the way a host does, through lx4host.
#pragma once

#include "lx4host/lx4host.hpp"

#include <memory>
#include <string>

namespace lx4test {

inline const char* bundlePath()
{
    return LX4_BUNDLE_PATH;
}

inline std::shared_ptr<lx4host::Module> loadBundle()
{
    return lx4host::Module::load(bundlePath());
}

// What differs per platform is in BundleFixture_linux.cpp and
// BundleFixture_windows.cpp, one of which the build links in.

// The platform type the editor view takes on this platform.
const char* editorPlatformType();

// The threads of this process, once the threads a newly started device
// manager starts have come.
int processThreadCount();

// The threads an initialized component runs: its device manager, and on
// Windows the command thread of the manager's WASAPI context as well.
int deviceManagerThreads();

// The bundle's binary loaded without the module entry a host makes, so that
// a test can call the entry points itself: ModuleEntry and ModuleExit on
// Linux, InitDll and ExitDll on Windows.
class BundleBinary {
public:
    BundleBinary();
    ~BundleBinary();
    BundleBinary(const BundleBinary&) = delete;
    BundleBinary& operator=(const BundleBinary&) = delete;

    // Empty when the binary is loaded and has all three entry points.
    const std::string& error() const { return error_; }

    // A new reference from GetPluginFactory.
    vst3::IPluginFactory* factory() const;
    bool enter() const;
    bool exit() const;

private:
    void* handle_ = nullptr;
    std::string error_;
};

} // namespace lx4test
