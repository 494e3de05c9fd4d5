/*
 * Takes the place of LV2 hosting on Windows: loading a bundle or asking for its info throws an
 * Error with the path, and opening an editor answers null.
 */
#include "lv2_hosting.hpp"

#include "lx4host/errors.hpp"

namespace lx4host::cli {

std::unique_ptr<HostedPlugin> openLv2Plugin(const std::string& path)
{
    throw Error("LV2 plug-ins are hosted on Linux only: " + path);
}

// No plug-in here is an LV2 one.
std::unique_ptr<HostedEditor> openLv2Editor(HostedPlugin&, EditorWindow&, const RefPtr<RunLoop>&, double, int32_t)
{
    return nullptr;
}

int runLv2Info(const std::string& path, std::ostream&, std::ostream&)
{
    throw Error("LV2 plug-ins are hosted on Linux only: " + path);
}

} // namespace lx4host::cli
