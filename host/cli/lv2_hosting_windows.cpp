#include "lv2_hosting.hpp"

#include "lx4host/errors.hpp"

namespace lx4host::cli {

std::unique_ptr<HostedPlugin> openLv2Plugin(const std::string& path)
{
    throw Error("LV2 plug-ins are hosted on Linux only: " + path);
}

int runLv2Info(const std::string& path, std::ostream&, std::ostream&)
{
    throw Error("LV2 plug-ins are hosted on Linux only: " + path);
}

} // namespace lx4host::cli
