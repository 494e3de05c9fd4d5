// lx4-host's LV2 side (Linux): a path ending in ".lv2" is an LV2 bundle
// folder. On Windows both refuse it with an Error.
#pragma once

#include "hosted_plugin.hpp"

#include <memory>
#include <ostream>
#include <string>

namespace lx4host::cli {

// The bundle's plug-in for run and its state files.
std::unique_ptr<HostedPlugin> openLv2Plugin(const std::string& path);
// What info prints for it.
int runLv2Info(const std::string& path, std::ostream& out, std::ostream& err);

} // namespace lx4host::cli
