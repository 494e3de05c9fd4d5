/*
 * Checks command-line parsing, the usage line and the number readers by comparing returned values
 * and error messages with exact text. The parser cases share the command built by exampleCommand,
 * and the case about further arguments alters its own copy. Wrong input goes through usageErrorOf,
 * which turns the thrown UsageError into its message. Because wording is compared literally, a
 * changed message, or a changed option of the run command, needs the expected text here changed
 * too.
 */
#include "command_line.hpp"
#include "commands.hpp"

#include <gtest/gtest.h>

namespace lx4host::cli {
namespace {

CommandDefinition exampleCommand()
{
    CommandDefinition command;
    command.name = "example";
    command.summary = "An example";
    command.positionals = {"BUNDLE"};
    // The two booleans say whether the option is required and whether it may repeat: --rate must
    // be given, --click may come several times. An empty value label, as for --quiet, makes the
    // option a flag.
    command.options = {
        {"--rate", "R", "rate", true, false},
        {"--wav", "FILE", "file", false, false},
        {"--click", "X,Y@T", "click", false, true},
        {"--quiet", "", "no report", false, false},
    };
    return command;
}

// The message of the UsageError that parsing throws; fails the test if none.
std::string usageErrorOf(const std::vector<std::string>& arguments)
{
    try {
        parseArguments(exampleCommand(), arguments);
    } catch (const UsageError& error) {
        return error.what();
    }
    // Reached only when nothing was thrown; the failure is recorded without ending the test, and
    // the caller then compares an empty string.
    ADD_FAILURE() << "no usage error";
    return {};
}

TEST(ParseArguments, ReadsPositionalsAndOptionValuesInEitherForm)
{
    const auto parsed = parseArguments(exampleCommand(), {"--rate", "48000", "My.vst3", "--wav=out.wav"});
    EXPECT_EQ(parsed.positional(0), "My.vst3");
    EXPECT_EQ(parsed.value("--rate"), "48000");
    EXPECT_EQ(parsed.value("--wav"), "out.wav");
    EXPECT_FALSE(parsed.has("--quiet"));
    EXPECT_FALSE(parsed.helpRequested());
}

TEST(ParseArguments, TakesANegativeNumberAsAValue)
{
    const auto parsed = parseArguments(exampleCommand(), {"b", "--rate", "-5"});
    EXPECT_EQ(parsed.value("--rate"), "-5");
}

TEST(ParseArguments, CollectsRepeatableOptionsInOrder)
{
    const auto parsed = parseArguments(exampleCommand(), {"b", "--rate", "1", "--click", "1,2@0.5", "--click=3,4@1"});
    EXPECT_EQ(parsed.values("--click"), (std::vector<std::string>{"1,2@0.5", "3,4@1"}));
}

TEST(ParseArguments, FlagsTakeNoValue)
{
    EXPECT_TRUE(parseArguments(exampleCommand(), {"b", "--rate", "1", "--quiet"}).has("--quiet"));
    EXPECT_EQ(usageErrorOf({"b", "--rate", "1", "--quiet=yes"}), "option --quiet takes no value");
}

TEST(ParseArguments, DoubleDashEndsOptions)
{
    // The bare -- is not itself stored, or positional 0 would be "--" instead of the odd file
    // name.
    const auto parsed = parseArguments(exampleCommand(), {"--rate", "1", "--", "--odd name.vst3"});
    EXPECT_EQ(parsed.positional(0), "--odd name.vst3");
}

TEST(ParseArguments, HelpWinsOverMissingArguments)
{
    EXPECT_TRUE(parseArguments(exampleCommand(), {"--help"}).helpRequested());
    // Both BUNDLE and the value of --rate are missing here, yet neither is reported once help has
    // been asked for.
    EXPECT_TRUE(parseArguments(exampleCommand(), {"-h", "--rate"}).helpRequested());
}

TEST(ParseArguments, ReportsEachKindOfMistake)
{
    EXPECT_EQ(usageErrorOf({"b", "--rate", "1", "--speed", "2"}), "unknown option '--speed' for 'example'");
    EXPECT_EQ(usageErrorOf({"b", "--rate"}), "option --rate needs a value: --rate R");
    EXPECT_EQ(usageErrorOf({"b", "--rate", "1", "--rate", "2"}), "option --rate is given more than once");
    EXPECT_EQ(usageErrorOf({"b"}), "'example' needs the option --rate R");
    EXPECT_EQ(usageErrorOf({"--rate", "1"}), "'example' needs BUNDLE");
    EXPECT_EQ(usageErrorOf({"b", "c", "--rate", "1"}), "unexpected argument 'c' for 'example'");
}

// A command whose runner reads the words after its positionals itself
// ("settings set KEY VALUE") takes any number of them, options still apart.
TEST(ParseArguments, PassesFurtherArgumentsOnOnlyToCommandsThatTakeThem)
{
    CommandDefinition command = exampleCommand();
    command.furtherArguments = "[WORD...]";
    // The option stands between two further words, so they must be gathered around it and keep
    // their order.
    const auto parsed = parseArguments(command, {"b", "one", "--rate", "1", "two"});
    EXPECT_EQ(parsed.positionals(), (std::vector<std::string>{"b", "one", "two"}));
    EXPECT_EQ(parsed.value("--rate"), "1");
    EXPECT_EQ(parseArguments(command, {"b", "--rate", "1"}).positionals(), (std::vector<std::string>{"b"}));
    EXPECT_EQ(usageLine("lx4-host", command), "lx4-host example BUNDLE [WORD...] --rate R [--wav FILE] "
                                              "[--click X,Y@T ...] [--quiet]");
}

TEST(UsageLine, ShowsRequiredOptionsBareAndOthersInBrackets)
{
    EXPECT_EQ(usageLine("lx4-host", runCommandDefinition()),
              "lx4-host run BUNDLE --rate R --block N --seconds S [--wav FILE] [--settle T] "
              "[--clock-ppm P] [--state-in FILE] [--state-out FILE]");
    EXPECT_EQ(usageLine("lx4-host", exampleCommand()),
              "lx4-host example BUNDLE --rate R [--wav FILE] [--click X,Y@T ...] [--quiet]");
}

TEST(ParseReal, AcceptsOnlyOneWholeFiniteNumber)
{
    // Among the rejected texts below, "12abc" only starts with a number, "1e999" is too large for
    // a double, and " 5" has a leading space that functions such as strtod would skip.
    EXPECT_DOUBLE_EQ(parseReal("--rate", "44100.5"), 44100.5);
    EXPECT_DOUBLE_EQ(parseReal("--rate", "1e3"), 1000.0);
    for (const char* bad : {"", "abc", "12abc", "nan", "inf", "-inf", "1e999", " 5"})
        EXPECT_THROW(parseReal("--rate", bad), UsageError) << "'" << bad << "'";
}

TEST(ParseInteger, AcceptsOnlyWholeNumbers)
{
    EXPECT_EQ(parseInteger("--block", "512"), 512);
    EXPECT_EQ(parseInteger("--block", "-3"), -3);
    // The twenty-digit number does not fit in 64 bits, so overflow must be an error and not a
    // clamped or wrapped value.
    for (const char* bad : {"", "1.5", "0x10", "ten", "99999999999999999999", " 1"})
        EXPECT_THROW(parseInteger("--block", bad), UsageError) << "'" << bad << "'";
    // The loop above already fails if "1.5" is accepted, so this block needs to check only the
    // message.
    try {
        parseInteger("--block", "1.5");
    } catch (const UsageError& error) {
        EXPECT_STREQ(error.what(), "--block expects a whole number, not '1.5'");
    }
}

} // namespace
} // namespace lx4host::cli
