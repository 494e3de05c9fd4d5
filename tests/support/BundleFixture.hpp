// Loads the built bundle the way a host does, through lx4host.
#pragma once

#include "lx4host/lx4host.hpp"

#include <dirent.h>
#include <memory>
#include <thread>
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

// Threads of this process, counted after one thread has come and gone, since
// the first thread may bring sanitizer helper threads along.
inline int processThreadCount()
{
    static const bool warmedUp = [] { std::thread([] {}).join(); return true; }();
    (void)warmedUp;
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                ++count;
        ::closedir(dir);
    }
    return count;
}

} // namespace lx4test
