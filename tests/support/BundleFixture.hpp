// Loads the built bundle the way a host does, through lx4host.
#pragma once

#include "lx4host/lx4host.hpp"

#include "ThreadCount.hpp"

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
    return threadCount();
}

} // namespace lx4test
