// What the program's entry point (entry_<platform>.cpp) runs: the tool, given
// its arguments after the program's name in UTF-8. Returns the exit status.
#pragma once

#include <string>
#include <vector>

namespace lx4host::cli {

int runTool(const std::vector<std::string>& arguments);

} // namespace lx4host::cli
