// Table-driven command-line parsing for lx4-host: each subcommand declares its
// positionals and options, and parsing, validation and help text follow from
// that table. A new subcommand or option is a new table entry.
#pragma once

#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace lx4host::cli {

// A mistake in how the tool was called: exit code 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct OptionDefinition {
    std::string name;      // "--rate"
    std::string valueName; // "R"; empty for a flag that takes no value
    std::string help;
    bool required = false;
    bool repeatable = false; // e.g. a list of timed clicks
};

struct CommandDefinition {
    std::string name;
    std::string summary;                  // one line, for the command overview
    std::vector<std::string> positionals; // all required, in order: "BUNDLE"
    // The words after them that the runner reads itself, as its usage line
    // shows them ("[set KEY VALUE | reset]"); empty when none may follow.
    std::string furtherArguments;
    std::vector<OptionDefinition> options;
    std::string description;              // paragraph shown by "help COMMAND"
};

class ParsedArguments {
public:
    bool helpRequested() const noexcept { return helpRequested_; }
    const std::string& positional(std::size_t index) const;
    // The positionals and any further arguments, in order.
    const std::vector<std::string>& positionals() const noexcept { return positionals_; }
    bool has(const std::string& option) const;
    // The option's value; throws std::logic_error if it was not given.
    const std::string& value(const std::string& option) const;
    // Every value of a repeatable option, in command-line order.
    std::vector<std::string> values(const std::string& option) const;

private:
    friend ParsedArguments parseArguments(const CommandDefinition& command, const std::vector<std::string>& arguments);

    bool helpRequested_ = false;
    std::vector<std::string> positionals_;
    std::map<std::string, std::vector<std::string>> options_;
};

// Parses what follows the subcommand name. Accepts "--name value",
// "--name=value", "--" to end options, and -h/--help anywhere. Throws
// UsageError for unknown, repeated, value-less or missing options and for a
// wrong number of positionals.
ParsedArguments parseArguments(const CommandDefinition& command, const std::vector<std::string>& arguments);

// "lx4-host run BUNDLE --rate R --block N --seconds S [--wav FILE]"
std::string usageLine(const std::string& program, const CommandDefinition& command);
std::string commandHelp(const std::string& program, const CommandDefinition& command);
std::string overviewHelp(const std::string& program, const std::vector<CommandDefinition>& commands);

// Strict number parsing: the whole text must be one finite number. Errors name
// the option.
double parseReal(const std::string& option, const std::string& text);
long long parseInteger(const std::string& option, const std::string& text);

} // namespace lx4host::cli
