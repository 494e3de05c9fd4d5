// lx4-host settings as a user runs it: the report of each setting and its
// origin, set and reset written so that the plug-in reads them back, and
// wrong words refused with exit status 2 before any file is touched.
#include "SettingsFixture.hpp"

#include "Settings.hpp"
#include "SettingsFile.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace lx4settings {
namespace {

using DISTRHO::Settings;
using DISTRHO::SettingKey;
using DISTRHO::SettingOrigin;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The file's own name: lx4-input.conf on Linux, settings.conf on Windows.
std::string fileName(const SettingsPlace& place)
{
    return std::filesystem::u8path(place.path()).filename().u8string();
}

// The place is made anew for each test. It changes this process's environment, which lx4-host
// inherits, so the tool and the direct calls to readSettings() look at the same file.
class SettingsCommand : public ::testing::Test {
protected:
    SettingsPlace place;
};

// One run covers three origins: resampler comes from the file, rate-control from neither source,
// and latency from the variable although the file sets it too.
TEST_F(SettingsCommand, ShowsEachSettingWithItsOrigin)
{
    place.write("resampler = sinc\nlatency = low\n");
    // Must come after the place is made, since that removes the settings' variables. The file says
    // low and the variable standard, so the value reported shows which one won.
    ScopedVariable latency("LX4_LATENCY", "standard");
    const ToolResult result = runTool({"settings"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.item("file.path"), lx4e2e::asReported(place.path()));
    EXPECT_EQ(result.item("file.status"), "read");
    EXPECT_EQ(result.item("resampler"), "sinc");
    EXPECT_EQ(result.item("resampler.origin"), "file");
    EXPECT_EQ(result.item("rate-control"), "proportional");
    EXPECT_EQ(result.item("rate-control.origin"), "default");
    EXPECT_EQ(result.item("latency"), "standard");
    EXPECT_EQ(result.item("latency.origin"), "environment (LX4_LATENCY)");
    EXPECT_EQ(result.item("report-latency"), "no");
    EXPECT_EQ(result.item("problem[0]"), "(missing)");
    EXPECT_EQ(result.err, "");
}

// A value the file gets wrong is reported as a problem, but the command still succeeds with status
// 0 and the setting falls back to its default.
TEST_F(SettingsCommand, ShowsTheProblemsThePluginWouldTell)
{
    place.write("resampler = cubic\n");
    const ToolResult result = runTool({"settings"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.item("resampler.origin"), "default");
    EXPECT_EQ(result.item("problem[0]"), "settings file \"" + lx4e2e::asReported(place.path()) +
                                             "\", line 1: resampler is \"cubic\", neither \"linear\" nor \"sinc\": "
                                             "playing with \"linear\"");
    // Numbering starts at 0, so a missing problem[1] means that the one above was the sole
    // problem.
    EXPECT_EQ(result.item("problem[1]"), "(missing)");
}

TEST_F(SettingsCommand, SetMakesTheFileAndItsFoldersWhenThereIsNone)
{
    const ToolResult result = runTool({"settings", "set", "rate-control", "locked"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.item("file.changed"), "rate-control = locked");
    EXPECT_EQ(result.item("rate-control"), "locked");
    EXPECT_EQ(result.item("rate-control.origin"), "file");
    // The whole file is compared: the text of a fresh file, then the one line that was set.
    EXPECT_EQ(place.read(), DISTRHO::freshSettingsText() + "rate-control = locked\n");

    // Reads the file again in this process, so the check does not rest on the tool's own report.
    // The 1 in the entry is the index of "locked" among the setting's choices, "proportional"
    // being 0.
    const DISTRHO::SettingsReading reading = DISTRHO::readSettings();
    EXPECT_EQ(reading.settings[SettingKey::rateControl], (Settings::Entry{1, SettingOrigin::file}));
    EXPECT_TRUE(reading.diagnostics.empty());
}

// Setting a key that stands twice rewrites the first line in its place and drops the second. The
// comment, the unknown key and the CRLF line ends come through unchanged.
TEST_F(SettingsCommand, SetKeepsTheFilesOtherLines)
{
    place.write("# mine\r\nlatency = low\r\nresampler = linear\r\nfuture-key = 7\r\nresampler = sinc\r\n");
    const ToolResult result = runTool({"settings", "set", "resampler", "sinc"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(place.read(), std::string("# mine\r\nlatency = low\r\nresampler = sinc\r\nfuture-key = 7\r\n"));
    EXPECT_EQ(result.item("resampler"), "sinc");
    EXPECT_EQ(result.item("latency"), "low");
    // Comparing the full list of names means that any extra file in the folder fails the test.
    EXPECT_EQ(place.namesBesideIt(), std::vector<std::string>{fileName(place)}) << "no temporary file is left";
}

TEST_F(SettingsCommand, SetsEverySettingToEitherChoiceAndBack)
{
    for (const DISTRHO::SettingDefinition& definition : DISTRHO::settingDefinitions()) {
        // The second choice goes first, so that writing choice 0, the default, has a different
        // value to replace. The file is kept from one setting to the next, so later runs edit what
        // earlier ones wrote.
        for (int choice : {1, 0}) {
            const ToolResult result = runTool({"settings", "set", definition.name, definition.choices[choice]});
            ASSERT_EQ(result.exitCode, 0) << result.err;
            const Settings settings = DISTRHO::readSettings().settings;
            // The origin must be the file even for choice 0: a default written out is still a
            // setting the file makes.
            EXPECT_EQ(settings[definition.key], (Settings::Entry{static_cast<std::uint8_t>(choice), SettingOrigin::file}))
                << definition.name << " = " << definition.choices[choice];
        }
    }
}

// Unlike set, reset keeps nothing of the old file, not even the line that could not be understood,
// so reading it again gives no diagnostics.
TEST_F(SettingsCommand, ResetWritesAFileThatSetsNothing)
{
    place.write("resampler = sinc\nlatency = low\nbroken line\n");
    const ToolResult result = runTool({"settings", "reset"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.item("file.changed"), "every setting reset to its default");
    EXPECT_EQ(place.read(), DISTRHO::freshSettingsText());
    const DISTRHO::SettingsReading reading = DISTRHO::readSettings();
    // A default-made Settings stands for no choice made anywhere, so this compares the origins as
    // well as the values.
    EXPECT_EQ(reading.settings, Settings{});
    EXPECT_TRUE(reading.diagnostics.empty());
    for (const DISTRHO::SettingDefinition& definition : DISTRHO::settingDefinitions())
        EXPECT_EQ(result.item(std::string(definition.name) + ".origin"), "default") << definition.name;
}

// One command line that must be refused, and what it must say.
struct Refusal {
    // Also becomes the end of the test's name, so it has to be unique and made of letters, digits
    // or underscores, as GoogleTest requires.
    const char* name;
    std::vector<std::string> arguments;
    // Looked for right after "lx4-host: error: ". It may be just the start of the message, as in
    // the row SettingInAnotherCase, which leaves out the list of settings.
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Refusal.
// Without it a failure would show the row as raw bytes.
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

// The rows cover wrong names and values, wrong letter case, too few and too many words, and an
// unknown action and option. Case matters: "Resampler" and "YES" are refused although "resampler"
// and "yes" are known.
const Refusal kRefusals[] = {
    {"UnknownSetting", {"settings", "set", "buffer", "512"},
     "unknown setting 'buffer'; the settings are resampler, rate-control, latency, report-latency"},
    {"SettingInAnotherCase", {"settings", "set", "Resampler", "sinc"}, "unknown setting 'Resampler'"},
    {"UnknownValue", {"settings", "set", "resampler", "cubic"},
     "'cubic' is not a value of resampler, which is linear or sinc"},
    {"ValueInAnotherCase", {"settings", "set", "report-latency", "YES"},
     "'YES' is not a value of report-latency, which is no or yes"},
    {"NoValue", {"settings", "set", "latency"}, "'settings set' takes a setting and its value"},
    {"TooManyWords", {"settings", "set", "latency", "low", "now"}, "'settings set' takes a setting and its value"},
    {"ResetTakesNothing", {"settings", "reset", "latency"}, "'settings reset' takes no further arguments"},
    {"UnknownAction", {"settings", "show"}, "'settings' takes 'set KEY VALUE', 'reset' or nothing, not 'show'"},
    {"UnknownOption", {"settings", "--force"}, "unknown option '--force' for 'settings'"},
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test base beside the one from SettingsCommand.
class SettingsRefusal : public SettingsCommand, public ::testing::WithParamInterface<Refusal> {};

// A file with content is put there first, so a refusal that still wrote, reset or removed it would
// show in the comparison at the end.
TEST_P(SettingsRefusal, ExitsWithTwoAndLeavesTheFileAlone)
{
    const Refusal& refusal = GetParam();
    const std::string before = "# mine\nlatency = low\n";
    place.write(before);
    const ToolResult result = runTool(refusal.arguments);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(contains(result.err, std::string("lx4-host: error: ") + refusal.message)) << result.err;
    EXPECT_TRUE(contains(result.err, "Try 'lx4-host help settings'.")) << result.err;
    // A refusal prints no part of the report, so a script reading standard output gets nothing to
    // mistake for an answer.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(place.read(), before);
    EXPECT_EQ(place.namesBesideIt(), std::vector<std::string>{fileName(place)});
}

INSTANTIATE_TEST_SUITE_P(Words, SettingsRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// A file that a rewrite would lose part of is left as it is; reset
// replaces it.
TEST_F(SettingsCommand, SetRefusesAFileItWouldNotKeepWhole)
{
    // The first line takes 17 bytes and the last line end 1, so the file is 18 bytes over the
    // limit.
    const std::string large = "resampler = sinc\n" + std::string(DISTRHO::kSettingsFileLimit, '#') + "\n";
    // The length is given because the text holds zero bytes; without it the string would end at
    // the first one, after "l".
    const std::string utf16("\xFF\xFEl\0a\0t\0", 8);
    for (const std::string& text : {large, utf16}) {
        place.write(text);
        const ToolResult result = runTool({"settings", "set", "latency", "low"});
        // Status 1, not 2: the words are right, but the file cannot be changed.
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_TRUE(contains(result.err, "cannot change the settings file")) << result.err;
        EXPECT_TRUE(contains(result.err, "'lx4-host settings reset' replaces it")) << result.err;
        EXPECT_EQ(place.read(), text);
    }
    // Runs on the UTF-16 file the loop left behind, and so shows that reset works where set has
    // just refused.
    const ToolResult reset = runTool({"settings", "reset"});
    EXPECT_EQ(reset.exitCode, 0) << reset.err;
    EXPECT_EQ(place.read(), DISTRHO::freshSettingsText());
}

// Both commands fail, but at different steps: set has to read the file first and reports that,
// while reset reports the failed write.
TEST_F(SettingsCommand, AFolderInTheFilesPlaceIsAFailureNotAUsageError)
{
    place.makeFolderInItsPlace();
    const ToolResult set = runTool({"settings", "set", "latency", "low"});
    EXPECT_EQ(set.exitCode, 1);
    EXPECT_TRUE(contains(set.err, "it cannot be read (it is a folder)")) << set.err;
    const ToolResult reset = runTool({"settings", "reset"});
    EXPECT_EQ(reset.exitCode, 1);
    EXPECT_TRUE(contains(reset.err, "cannot write settings file")) << reset.err;
    // The path is UTF-8 text, which u8path converts on either platform; a path made from a plain
    // string would be taken in the local code page on Windows.
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(place.path())));
    EXPECT_EQ(place.namesBesideIt(), std::vector<std::string>{fileName(place)}) << "no temporary file is left";
}

TEST_F(SettingsCommand, HelpNamesEachSettingItsChoicesAndItsVariable)
{
    const ToolResult result = runTool({"help", "settings"});
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_TRUE(contains(result.out, "Usage: lx4-host settings [set KEY VALUE | reset]")) << result.out;
    for (const DISTRHO::SettingDefinition& definition : DISTRHO::settingDefinitions()) {
        // The first choice is the default, so a definition with its choices reordered changes this
        // expected text too.
        const std::string choices = std::string(definition.choices[0]) + " (default) | " + definition.choices[1];
        EXPECT_TRUE(contains(result.out, choices)) << definition.name;
        EXPECT_TRUE(contains(result.out, definition.variable)) << definition.name;
    }
    EXPECT_TRUE(contains(runTool({"--help"}).out, "settings")) << "the overview lists the command";
}

} // namespace
} // namespace lx4settings
