/*
 * Turns the words after a subcommand into a ParsedArguments, checked against that command's table,
 * and builds the help texts from the same table, so what is accepted and what is shown stay in
 * step. parseArguments looks for a help request first, then sorts words into positionals and
 * options, and last checks counts and required options. Mistakes by the user throw UsageError,
 * while asking the result for something that was not parsed throws std::logic_error. Numbers stay
 * text in the result until a runner passes them to parseReal or parseInteger.
 */
#include "command_line.hpp"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace lx4host::cli {

namespace {

// Names must match exactly; shortened option names are not accepted. The pointer leads into the
// command's own table, so it is valid only as long as that table is.
const OptionDefinition* findOption(const CommandDefinition& command, const std::string& name)
{
    for (const OptionDefinition& option : command.options)
        if (option.name == name)
            return &option;
    return nullptr;
}

bool isHelpFlag(const std::string& argument)
{
    return argument == "-h" || argument == "--help";
}

// A lone "-" counts as a positional. "--" passes this test and is handled separately by the
// parser. A negative number such as "-3" also looks like an option, so as a positional it has to
// come after "--".
bool looksLikeOption(const std::string& argument)
{
    return argument.size() > 1 && argument[0] == '-';
}

// An optional, repeatable option reads "[--click X,Y@T ...]", a required one "--png FILE" without
// brackets.
std::string optionUsage(const OptionDefinition& option)
{
    std::string text = option.name;
    if (!option.valueName.empty())
        text += " " + option.valueName;
    if (option.repeatable)
        text += " ...";
    return option.required ? text : "[" + text + "]";
}

} // namespace

// An index out of range is a mistake in the calling runner, not in the command line, hence
// logic_error and not UsageError.
const std::string& ParsedArguments::positional(std::size_t index) const
{
    if (index >= positionals_.size())
        throw std::logic_error("positional argument " + std::to_string(index) + " was not parsed");
    return positionals_[index];
}

// True for flags as well, because the parser stores an empty value for each flag it meets.
bool ParsedArguments::has(const std::string& option) const
{
    return options_.count(option) != 0;
}

// The reference points into this object and lasts no longer than it. For a repeatable option this
// is the last value given.
const std::string& ParsedArguments::value(const std::string& option) const
{
    const auto found = options_.find(option);
    if (found == options_.end() || found->second.empty())
        throw std::logic_error("option " + option + " was not given");
    return found->second.back();
}

// Unlike value(), an option that was not given is no error here and yields an empty list, so
// callers can loop over it directly.
std::vector<std::string> ParsedArguments::values(const std::string& option) const
{
    const auto found = options_.find(option);
    return found == options_.end() ? std::vector<std::string>{} : found->second;
}

// Two passes: the first only looks for a help flag, the second does the parsing. Checks that need
// the whole line, such as missing positionals and required options, come after the second pass.
ParsedArguments parseArguments(const CommandDefinition& command, const std::vector<std::string>& arguments)
{
    ParsedArguments parsed;
    // Asking for help is never an error, whatever else is wrong or missing.
    for (const std::string& argument : arguments) {
        // Words after "--" are positionals, so a "-h" there does not ask for help.
        if (argument == "--")
            break;
        if (isHelpFlag(argument)) {
            parsed.helpRequested_ = true;
            // The result holds no positionals or options at this point, so a caller must test
            // helpRequested() before it reads anything else.
            return parsed;
        }
    }

    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Testing optionsEnded first makes a second "--" an ordinary positional.
        if (optionsEnded || !looksLikeOption(argument)) {
            parsed.positionals_.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }

        // "--rate=48000" gives the name "--rate". Without "=" the position is npos and substr
        // takes the whole word. Only the first "=" splits, so a value may itself contain "=".
        const auto equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const OptionDefinition* option = findOption(command, name);
        if (option == nullptr)
            throw UsageError("unknown option '" + name + "' for '" + command.name + "'");

        std::string value;
        if (option->valueName.empty()) {
            if (equals != std::string::npos)
                throw UsageError("option " + name + " takes no value");
        } else if (equals != std::string::npos) {
            // "--png=" is accepted with an empty value; whether that makes sense is left to the
            // runner.
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // The next word is taken whatever it looks like, so "--seconds -1" yields the value
            // "-1". Advancing i keeps it from being parsed again as a word of its own.
            value = arguments[++i];
        } else {
            throw UsageError("option " + name + " needs a value: " + name + " " + option->valueName);
        }

        // The lookup creates an empty list at the first sight of the name, so a list with entries
        // means the option came before.
        auto& values = parsed.options_[name];
        if (!values.empty() && !option->repeatable)
            throw UsageError("option " + name + " is given more than once");
        values.push_back(value);
    }

    // The number of positionals found is also the index of the first missing one: with none given
    // and {"BUNDLE"} expected, the message names entry 0, "BUNDLE".
    if (parsed.positionals_.size() < command.positionals.size())
        throw UsageError("'" + command.name + "' needs " + command.positionals[parsed.positionals_.size()]);
    // Surplus words are an error only when the command declares no further arguments; otherwise
    // they stay in positionals() for the runner to read.
    if (parsed.positionals_.size() > command.positionals.size() && command.furtherArguments.empty())
        throw UsageError("unexpected argument '" + parsed.positionals_[command.positionals.size()] + "' for '" +
                         command.name + "'");
    for (const OptionDefinition& option : command.options)
        if (option.required && !parsed.has(option.name))
            throw UsageError("'" + command.name + "' needs the option " + option.name + " " + option.valueName);
    return parsed;
}

// Keeps the table's order, with further arguments before the options.
std::string usageLine(const std::string& program, const CommandDefinition& command)
{
    std::string line = program + " " + command.name;
    for (const std::string& positional : command.positionals)
        line += " " + positional;
    if (!command.furtherArguments.empty())
        line += " " + command.furtherArguments;
    for (const OptionDefinition& option : command.options)
        line += " " + optionUsage(option);
    return line;
}

std::string commandHelp(const std::string& program, const CommandDefinition& command)
{
    std::ostringstream text;
    text << "Usage: " << usageLine(program, command) << "\n\n" << command.summary << "\n";
    if (!command.description.empty())
        text << "\n" << command.description << "\n";
    if (!command.options.empty()) {
        text << "\nOptions:\n";
        for (const OptionDefinition& option : command.options) {
            std::string left = option.name + (option.valueName.empty() ? "" : " " + option.valueName);
            text << "  " << left;
            // Pads the left part to 18 characters: "--seconds S" has 11 and gets 7 blanks. A left
            // part of 18 or more still gets one blank, so it never runs into the help text.
            text << std::string(left.size() < 18 ? 18 - left.size() : 1, ' ') << option.help;
            if (option.required)
                text << " (required)";
            text << "\n";
        }
    }
    return text.str();
}

// Lists the table's commands twice, first with summaries and then with usage lines.
std::string overviewHelp(const std::string& program, const std::vector<CommandDefinition>& commands)
{
    std::ostringstream text;
    text << "Usage: " << program << " COMMAND [ARGUMENTS]\n\n"
         << "Loads a VST3 plug-in bundle or a CLAP plug-in (a path ending in .clap) and shows\n"
         << "what a host sees of it, or runs it; lists the capture devices the Tarnik Tendra\n"
         << "LX-4 Input plug-in can use, and shows or changes its settings.\n\n"
         << "Commands:\n";
    // Names are padded to 10 characters, so "editor" gets 4 blanks. The "help" line below is not
    // in the table and carries the same spacing by hand; a change of width must reach both.
    for (const CommandDefinition& command : commands)
        text << "  " << command.name << std::string(command.name.size() < 10 ? 10 - command.name.size() : 1, ' ')
             << command.summary << "\n";
    text << "  help      Show this text, or 'help COMMAND' for one command\n\n"
         << "Usage of each command ('help COMMAND' explains its options):\n";
    for (const CommandDefinition& command : commands)
        text << "  " << usageLine(program, command) << "\n";
    text << "\nExit status: 0 success, 1 the plug-in or the run failed, 2 usage error.\n";
    return text.str();
}

namespace {

// strtod and strtoll skip leading blanks; a value with them is a typing slip.
bool startsWithBlank(const std::string& text)
{
    return !text.empty() && std::isspace(static_cast<unsigned char>(text[0])) != 0;
}

} // namespace

// Strict where strtod is lenient: "12x", an empty text, "inf", "nan" and values out of range such
// as "1e999" all throw. Negative numbers pass, so range checks belong to the caller.
double parseReal(const std::string& option, const std::string& text)
{
    if (startsWithBlank(text))
        throw UsageError(option + " expects a number, not '" + text + "'");
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Comparing end with the full size also refuses text with a null character in the middle,
    // where strtod stops early.
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value))
        throw UsageError(option + " expects a number, not '" + text + "'");
    return value;
}

// Base 10 is fixed, so "010" is ten and "0x10" is refused at the "x". Fractions such as "1.5" are
// refused the same way, and values beyond long long give ERANGE.
long long parseInteger(const std::string& option, const std::string& text)
{
    if (startsWithBlank(text))
        throw UsageError(option + " expects a whole number, not '" + text + "'");
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE)
        throw UsageError(option + " expects a whole number, not '" + text + "'");
    return value;
}

} // namespace lx4host::cli
