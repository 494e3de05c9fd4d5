// lx4-host's LV2 side (Linux): a path ending in ".lv2" is an LV2 bundle
// folder. On Windows both refuse it with an Error.
#pragma once

#include "hosted_editor.hpp"
#include "hosted_plugin.hpp"

#include "lx4host/editor_window.hpp"
#include "lx4host/ref_ptr.hpp"
#include "lx4host/run_loop.hpp"

#include <memory>
#include <ostream>
#include <string>

namespace lx4host::cli {

// The bundle's plug-in for run and its state files.
std::unique_ptr<HostedPlugin> openLv2Plugin(const std::string& path);
// The editor of a plug-in openLv2Plugin made, in the window on the loop;
// null for a plug-in of another format. The plug-in is made at the rate and
// block size given, since the editor reaches the made plug-in; the window is
// shown when the editor asks for its size, because an LV2 editor tells its
// size (ui:resize) only once it is made inside its parent. Throws Error.
std::unique_ptr<HostedEditor> openLv2Editor(HostedPlugin& plugin, EditorWindow& window, const RefPtr<RunLoop>& loop,
                                            double sampleRate, int32_t maxFrames);
// What info prints for it.
int runLv2Info(const std::string& path, std::ostream& out, std::ostream& err);

} // namespace lx4host::cli
