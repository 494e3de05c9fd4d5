/*
 * Carries a plug-in's state chunk between disk and a hosted instance, byte for byte.
 * readStateFiles turns the two options into optional paths and opens neither file. applyStateFile
 * has the whole file in memory before the instance is given any of it, and writeStateFile has the
 * whole chunk before the target is replaced, so a failure in the first step leaves the other side
 * untouched.
 */
#include "state_file.hpp"

#include "lx4host/errors.hpp"
#include "lx4host/files.hpp"
#include "hosted_plugin.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace lx4host::cli {

namespace {

constexpr std::size_t kMaxStateFileBytes = std::size_t{64} << 20;

// Reads errno, so call it straight after the call that failed.
std::string systemError(const std::string& what, const std::string& path)
{
    return what + " '" + path + "': " + std::strerror(errno);
}

std::vector<std::uint8_t> readWholeFile(const std::string& path)
{
    std::FILE* file = openFile(path, "rb");
    if (file == nullptr)
        throw Error(systemError("cannot open state file", path));
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof(buffer), file);
        bytes.insert(bytes.end(), buffer, buffer + got);
        // Checked after each piece, so an oversized file is given up at most 64 KiB past the
        // limit. Exactly 64 MiB is still accepted.
        if (bytes.size() > kMaxStateFileBytes) {
            std::fclose(file);
            throw Error("state file '" + path + "' is larger than 64 MiB; it is not a chunk of this plug-in");
        }
        if (got < sizeof(buffer))
            break;
    }
    // A short read means either the end or an error; only ferror tells them apart, and it must be
    // asked before the file is closed.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        throw Error("cannot read state file '" + path + "'");
    return bytes;
}

} // namespace

OptionDefinition stateInOption()
{
    return {"--state-in", "FILE", "apply this state chunk (as a project load would) before starting", false, false};
}

OptionDefinition stateOutOption()
{
    return {"--state-out", "FILE", "write the plug-in's state chunk here at the end", false, false};
}

StateFiles readStateFiles(const ParsedArguments& arguments)
{
    // An absent option gives nullopt, while one given with an empty value is refused.
    auto fileName = [&](const std::string& option) -> std::optional<std::string> {
        if (!arguments.has(option))
            return std::nullopt;
        if (arguments.value(option).empty())
            throw UsageError(option + " needs a file name");
        return arguments.value(option);
    };
    return StateFiles{fileName("--state-in"), fileName("--state-out")};
}

void applyStateFile(HostedPlugin& plugin, const std::string& path)
{
    plugin.loadState(readWholeFile(path));
}

std::size_t writeStateFile(HostedPlugin& plugin, const std::string& path)
{
    const std::vector<std::uint8_t> chunk = plugin.saveState();
    replaceFileContents(path, chunk.data(), chunk.size(), "state file");
    return chunk.size();
}

} // namespace lx4host::cli
