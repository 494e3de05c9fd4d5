// lx4-host: a command-line VST3 and CLAP host for examining and running a plug-in.
// The program's entry point, which hands over the arguments in UTF-8, is the
// platform's: entry_posix.cpp, entry_windows.cpp.
#include "commands.hpp"
#include "entry.hpp"

#include "lx4host/errors.hpp"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace lx4host::cli;

using CommandRunner = int (*)(const ParsedArguments&, std::ostream&, std::ostream&);

// Ties what the parser and the help text read to the function that does the work, so one table
// entry is enough for a subcommand.
struct Command {
    CommandDefinition definition;
    CommandRunner run;
};

// New subcommands are added here (and in commands.hpp).
const std::vector<Command>& allCommands()
{
    // Built on the first call and kept until the program ends, which is what lets findCommand hand
    // out pointers into it.
    static const std::vector<Command> commands = {
        {infoCommandDefinition(), runInfoCommand},
        {runCommandDefinition(), runRunCommand},
        {devicesCommandDefinition(), runDevicesCommand},
        {editorCommandDefinition(), runEditorCommand},
        {settingsCommandDefinition(), runSettingsCommand},
    };
    return commands;
}

std::vector<CommandDefinition> allDefinitions()
{
    std::vector<CommandDefinition> definitions;
    for (const Command& command : allCommands())
        definitions.push_back(command.definition);
    return definitions;
}

// Names have to match exactly, case included. Null means that there is no such command.
const Command* findCommand(const std::string& name)
{
    for (const Command& command : allCommands())
        if (command.definition.name == name)
            return &command;
    return nullptr;
}

// Returns the usage status so that callers can report and return in one statement. With the topic
// "run" the hint ends in "help run"; an empty topic drops the space as well.
int usageError(const std::string& message, const std::string& helpTopic)
{
    std::cerr << kProgramName << ": error: " << message << "\n"
              << "Try '" << kProgramName << " help" << (helpTopic.empty() ? "" : " " + helpTopic) << "'.\n";
    return kExitUsage;
}

// Help that was asked for goes to standard output and succeeds, while a wrong topic is a usage
// error.
int showHelp(const std::vector<std::string>& topics)
{
    if (topics.empty()) {
        std::cout << overviewHelp(kProgramName, allDefinitions());
        return kExitSuccess;
    }
    if (topics.size() > 1)
        return usageError("'help' takes at most one command name", "");
    const Command* command = findCommand(topics.front());
    if (command == nullptr)
        return usageError("no command named '" + topics.front() + "'", "");
    std::cout << commandHelp(kProgramName, command->definition);
    return kExitSuccess;
}

int dispatch(const std::vector<std::string>& arguments)
{
    // Prints the same overview as a bare help, but on standard error and with the usage status,
    // since no command was given.
    if (arguments.empty()) {
        std::cerr << overviewHelp(kProgramName, allDefinitions());
        return kExitUsage;
    }
    const std::string& name = arguments.front();
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (name == "help" || name == "--help" || name == "-h")
        return showHelp(rest);

    const Command* command = findCommand(name);
    if (command == nullptr) {
        // The length test leaves a lone "-" to be reported as an unknown command, while "--rate"
        // in first place gets the hint about order.
        const bool looksLikeOption = name.size() > 1 && name[0] == '-';
        return usageError(looksLikeOption ? "unknown option '" + name + "'; a command must come first"
                                          : "unknown command '" + name + "'",
                          "");
    }

    try {
        const ParsedArguments parsed = parseArguments(command->definition, rest);
        // Checked before the command runs, so asking for its help loads no plug-in.
        if (parsed.helpRequested()) {
            std::cout << commandHelp(kProgramName, command->definition);
            return kExitSuccess;
        }
        return command->run(parsed, std::cout, std::cerr);
    } catch (const UsageError& error) {
        // Covers mistakes the parser finds as well as those a command finds itself, as run does in
        // readSettings. The hint then names that command.
        return usageError(error.what(), name);
    } catch (const lx4host::Error& error) {
        // Report lines already written are pushed out ahead of the error message.
        std::cout.flush();
        std::cerr << kProgramName << ": error: " << error.what() << "\n";
        return kExitFailure;
    }
}

} // namespace

int lx4host::cli::runTool(const std::vector<std::string>& arguments)
{
    try {
        // The outer net: it takes standard exceptions that dispatch has no handler for, and also
        // those thrown outside its try block, such as while the command table is built.
        return dispatch(arguments);
    } catch (const std::exception& error) {
        std::cout.flush();
        std::cerr << kProgramName << ": internal error: " << error.what() << "\n";
        return kExitFailure;
    }
}
