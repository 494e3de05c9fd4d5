// Chunk files for --state-in and --state-out: the component's state exactly
// as a host would store it in a project, so a selection can be carried
// between runs, inspected, or taken from one instance to another.
#pragma once

#include "command_line.hpp"

#include <optional>
#include <string>

namespace lx4host::cli {

class HostedPlugin;

struct StateFiles {
    std::optional<std::string> in;  // applied before processing starts
    std::optional<std::string> out; // written once processing has stopped
};

// The two option table entries, for commands that offer them.
OptionDefinition stateInOption();
OptionDefinition stateOutOption();

// Reads --state-in/--state-out; an empty file name is a UsageError.
StateFiles readStateFiles(const ParsedArguments& arguments);

// Reads the whole file (at most 64 MiB) and hands it to the instance as a
// project load would. Throws lx4host::Error for an unreadable file and
// an Error naming the plug-in's call when it refuses it.
void applyStateFile(HostedPlugin& plugin, const std::string& path);

// Asks the instance for its chunk and writes it, replacing the file through
// a temporary one so a failed write never leaves half a chunk behind.
// Returns the chunk's size in bytes.
std::size_t writeStateFile(HostedPlugin& plugin, const std::string& path);

} // namespace lx4host::cli
