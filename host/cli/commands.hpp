// The subcommands of lx4-host. Each offers its table entry and its runner;
// a runner prints its report on `out`, throws UsageError for bad arguments,
// lx4host::Error for failures, and returns the exit code otherwise.
#pragma once

#include "command_line.hpp"

#include <iosfwd>
#include <string>

namespace lx4host::cli {

inline constexpr const char* kProgramName = "lx4-host";

enum ExitCode : int { kExitSuccess = 0, kExitFailure = 1, kExitUsage = 2 };

CommandDefinition devicesCommandDefinition();
int runDevicesCommand(const ParsedArguments& arguments, std::ostream& out, std::ostream& err);

CommandDefinition editorCommandDefinition();
int runEditorCommand(const ParsedArguments& arguments, std::ostream& out, std::ostream& err);

CommandDefinition infoCommandDefinition();
int runInfoCommand(const ParsedArguments& arguments, std::ostream& out, std::ostream& err);
// What info prints for a CLAP plug-in (clap_info.cpp).
int runClapInfo(const std::string& path, std::ostream& out, std::ostream& err);

CommandDefinition runCommandDefinition();
int runRunCommand(const ParsedArguments& arguments, std::ostream& out, std::ostream& err);

CommandDefinition settingsCommandDefinition();
int runSettingsCommand(const ParsedArguments& arguments, std::ostream& out, std::ostream& err);

} // namespace lx4host::cli
