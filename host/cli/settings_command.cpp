// lx4-host settings: the user's settings as a new instance of the plug-in
// reads them, with the plug-in's own code, and the file written for them.
#include "commands.hpp"
#include "report.hpp"

#include "lx4host/errors.hpp"
#include "lx4host/files.hpp"

#include "Settings.hpp"
#include "SettingsFile.hpp"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace lx4host::cli {

namespace {

using DISTRHO::SettingDefinition;
using DISTRHO::SettingsFileContents;
using DISTRHO::SettingsReading;

// The file.status row. A reading without a path is answered first, with its own problem text, so
// the status is looked at only when there is a path.
std::string fileStatus(const SettingsReading& reading)
{
    if (reading.path.empty())
        return "none: " + reading.file.problem;
    switch (reading.file.status) {
    case SettingsFileContents::Status::missing:
        return "missing: each setting has its default unless the environment sets it";
    case SettingsFileContents::Status::unreadable:
        return "cannot be read: " + reading.file.problem;
    case SettingsFileContents::Status::read:
        break;
    }
    // Only a file that was read gets here. One cut at the limit is reported with the limit in
    // whole KiB, by integer division: 65536 bytes would show as 64 KiB.
    return reading.file.truncated ? "read up to its first " + std::to_string(DISTRHO::kSettingsFileLimit / 1024) + " KiB"
                                  : "read";
}

void printSettings(std::ostream& out, const std::string& change)
{
    // Read after a set or reset has written its file, so the rows show what now applies and not
    // what was asked for. A setting just changed can still show another value when its environment
    // variable wins.
    const SettingsReading reading = DISTRHO::readSettings();
    Report report(out);
    report.section("settings file");
    report.item("file.path", reading.path.empty() ? "none" : reading.path);
    report.item("file.status", fileStatus(reading));
    if (!change.empty())
        report.item("file.changed", change);

    report.section("settings");
    for (const SettingDefinition& definition : DISTRHO::settingDefinitions()) {
        const DISTRHO::Settings::Entry& entry = reading.settings[definition.key];
        std::string origin = DISTRHO::originName(entry.origin);
        // The variable is named only where it decided the value, so the user can see what to unset
        // before the file's value counts.
        if (entry.origin == DISTRHO::SettingOrigin::environment)
            origin += std::string(" (") + definition.variable + ")";
        report.item(definition.name, reading.settings.choiceName(definition.key));
        report.item(std::string(definition.name) + ".origin", origin);
    }

    // What the plug-in writes to its log when an instance reads the same.
    if (!reading.diagnostics.empty()) {
        report.section("problems");
        for (std::size_t index = 0; index < reading.diagnostics.size(); ++index)
            report.item("problem[" + std::to_string(index) + "]", reading.diagnostics[index]);
    }
    out.flush();
}

std::string requireLocation()
{
    // Throws instead of returning an empty path, so callers can use the result without a check of
    // their own.
    const DISTRHO::SettingsLocation location = DISTRHO::settingsLocation();
    if (location.path.empty())
        throw Error("there is no place for the settings file: " + location.problem);
    return location.path;
}

// The whole text through a temporary file beside the file it replaces.
void writeSettingsFile(const std::string& path, const std::string& text)
{
    // The file replaced is the one settingsFileToReplace answers, which need not be the path
    // given. The folder is made for that target because the temporary file is created beside it
    // and needs the folder to exist.
    const std::string target = DISTRHO::settingsFileToReplace(path);
    const std::string folderProblem = DISTRHO::makeSettingsFolder(target);
    if (!folderProblem.empty())
        throw Error(folderProblem);
    replaceFileContents(target, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), "settings file");
}

// "settings set KEY VALUE": checked before any file is touched.
std::string setSetting(const std::vector<std::string>& words)
{
    // The words include "set" itself, so a complete call has three: "set", the setting and its
    // value.
    if (words.size() != 3)
        throw UsageError("'settings set' takes a setting and its value: settings set KEY VALUE");
    const SettingDefinition* definition = DISTRHO::findSetting(words[1]);
    if (definition == nullptr)
        throw UsageError("unknown setting '" + words[1] + "'; the settings are " + DISTRHO::settingNames());
    // A negative index means that no choice matched. It has to be refused before the casts below:
    // -1 would be stored as 255 and would index far outside the choices.
    const int choice = DISTRHO::choiceIndex(*definition, words[2]);
    if (choice < 0)
        throw UsageError("'" + words[2] + "' is not a value of " + definition->name + ", which is " +
                         definition->choices[0] + " or " + definition->choices[1]);

    const std::string path = requireLocation();
    const SettingsFileContents file = DISTRHO::readSettingsFile(path);
    // An empty reason means the file can be edited. The new text is built from what was read, so a
    // file with a reason against it is left alone; going on could lose the lines the user had in
    // it.
    const std::string problem = DISTRHO::uneditableReason(file);
    if (!problem.empty())
        throw Error("cannot change the settings file '" + path + "': " + problem +
                    "; 'lx4-host settings reset' replaces it with one that sets nothing");
    // A missing file starts from the same text a reset writes; otherwise the user's own text is
    // the base, which is how the other lines survive the change.
    const std::string before =
        file.status == SettingsFileContents::Status::missing ? DISTRHO::freshSettingsText() : file.text;
    writeSettingsFile(path, DISTRHO::settingsTextWith(before, definition->key, static_cast<std::uint8_t>(choice)));
    // Reached only when the write has not thrown, so the file.changed row never reports a change
    // that failed.
    return std::string(definition->name) + " = " + definition->choices[static_cast<std::size_t>(choice)];
}

std::string resetSettings(const std::vector<std::string>& words)
{
    if (words.size() != 1)
        throw UsageError("'settings reset' takes no further arguments");
    // The old file is not read first, so a reset also works on one that 'set' refuses to edit.
    writeSettingsFile(requireLocation(), DISTRHO::freshSettingsText());
    return "every setting reset to its default";
}

// One help line for each setting, in columns: the name from column 2, the choices from column 18
// and the environment variable from column 52.
std::string settingsTable()
{
    std::string table;
    for (const SettingDefinition& definition : DISTRHO::settingDefinitions()) {
        std::string line = std::string("  ") + definition.name;
        // Pads the name, but resize also cuts: with the two leading spaces, a name longer than 16
        // characters would lose its end.
        line.resize(18, ' ');
        line += std::string(definition.choices[0]) + " (default) | " + definition.choices[1];
        // Leaves 34 characters for the choices. "on (default) | off" takes 18 of them, so 16
        // spaces follow; a longer pair than 34 would be cut.
        line.resize(52, ' ');
        table += line + definition.variable + "\n";
    }
    return table;
}

} // namespace

// The table in the description comes from settingDefinitions(), so a setting added there shows up
// in the help without an edit here.
CommandDefinition settingsCommandDefinition()
{
    CommandDefinition command;
    command.name = "settings";
    command.summary = "Show the plug-in's settings and where each comes from, or change them";
    command.furtherArguments = "[set KEY VALUE | reset]";
    command.description =
        "Alone: the settings a new instance of the plug-in reads, each with where it came\n"
        "from: its default, the user's settings file, or its environment variable, which\n"
        "wins over the file; then the problems the plug-in would report, if any.\n"
        "'set KEY VALUE' writes one setting into the file, keeping its other lines;\n"
        "'reset' writes a file that sets nothing, so each setting has its default. The\n"
        "file is replaced whole: a write that fails leaves the old file as it was.\n"
        "Instances made afterwards read the new settings.\n\n" +
        settingsTable() +
        "\nThe file: $XDG_CONFIG_HOME/quilbex/lx4-input.conf (~/.config/... when\n"
        "XDG_CONFIG_HOME is not set) on Linux; on Windows\n"
        "%APPDATA%\\Quilbex\\Tarnik Tendra LX-4 Input\\settings.conf. One \"key = value\" a\n"
        "line; lines that start with # are comments. Exit status 2 for an unknown\n"
        "setting or value, 1 when the file cannot be written.";
    return command;
}

// A change comes first and the report after it. Wrong words or a failed write leave by exception,
// so nothing is printed to `out` in those cases.
int runSettingsCommand(const ParsedArguments& arguments, std::ostream& out, std::ostream&)
{
    const std::vector<std::string>& words = arguments.positionals();
    std::string change;
    if (!words.empty()) {
        if (words[0] == "set")
            change = setSetting(words);
        else if (words[0] == "reset")
            change = resetSettings(words);
        else
            throw UsageError("'settings' takes 'set KEY VALUE', 'reset' or nothing, not '" + words[0] + "'");
    }
    printSettings(out, change);
    return kExitSuccess;
}

} // namespace lx4host::cli
