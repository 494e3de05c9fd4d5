// Loads the built bundle the way a host does, through lx4host.
#pragma once

#include "lx4host/lx4host.hpp"

#include <dirent.h>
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

inline int processThreadCount()
{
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
