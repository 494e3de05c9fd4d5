// The settings reader on given file contents and a given environment: each
// row is a file's text and the variables set, and the values, origins and
// diagnostic lines that must come of them. Then the bound on diagnostics,
// and the editing that lx4-host settings set does.
#include "Settings.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace DISTRHO {
namespace {

using Status = SettingsFileContents::Status;

// The four settings' choices in table order, as '0' (default) or '1', and
// their origins as 'd', 'f' or 'e'.
struct Outcome {
    // The order is resampler, rate-control, latency, report-latency. "1010" with "fdfd" means sinc
    // and low from the file, the other two by default. A row that gives {} expects every setting
    // at its default.
    std::string choices = "0000";
    std::string origins = "dddd";
};

// One digit for each entry, which holds as long as a choice is below 10; the settings here have
// two choices each.
std::string choicesOf(const Settings& settings)
{
    std::string text;
    for (const Settings::Entry& entry : settings.entries)
        text += static_cast<char>('0' + entry.choice);
    return text;
}

// Whatever is neither file nor environment is written as 'd'.
std::string originsOf(const Settings& settings)
{
    std::string text;
    for (const Settings::Entry& entry : settings.entries)
        text += entry.origin == SettingOrigin::file ? 'f' : entry.origin == SettingOrigin::environment ? 'e' : 'd';
    return text;
}

using Environment = std::map<std::string, std::string>;

// Variables are looked up in the row's map and not in the process, so an LX4_ variable set where
// the tests run changes nothing. The pointers handed out belong to the map and are good only while
// it lives; for a {} in the call that is until the end of the full expression.
SettingsReading resolve(const std::string& path, const SettingsFileContents& file, const Environment& environment)
{
    return resolveSettings(path, file, [&](const char* name) -> const char* {
        const auto found = environment.find(name);
        // Null says the variable is unset. A variable set to "" gives a pointer to an empty string
        // and is judged as a value, which the table expects to be told as unknown.
        return found == environment.end() ? nullptr : found->second.c_str();
    });
}

SettingsFileContents fileHolding(const std::string& text, bool truncated = false)
{
    SettingsFileContents file;
    file.status = Status::read;
    file.text = text;
    file.truncated = truncated;
    return file;
}

// How a message about the file begins when its path is "P", the path used by rows that give none
// of their own.
const std::string P = "settings file \"P\"";

// The members with defaults stand last, so a row can end after its diagnostics and only the
// unusual rows spell out the rest.
struct Row {
    const char* name;
    Status status;
    std::string text;
    // A variable wins over the file even with the default value: LX4_RESAMPLER=linear over a file
    // with sinc gives choice 0 and origin 'e'. A variable with an unknown value gives one
    // diagnostic and leaves the file's choice and origin as they were.
    Environment environment;
    Outcome outcome;
    std::vector<std::string> diagnostics;
    std::string problem = "";  // of an unreadable file
    // The last line of a truncated text may have been cut anywhere, so it is left out when it has
    // no line end: "latency = lo" is neither a value nor a fault. In a file read whole, a last
    // line without a line end counts as usual.
    bool truncated = false;
    std::string path = "P";
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// The table is built on the first call and then shared by the table test and the read-back test
// further down. Its messages use P, which stands above in the same file and so is initialised
// before a later initialiser here can ask for the rows.
const std::vector<Row>& rows()
{
    // Texts holding a zero byte give their length, because a string made from a plain literal ends
    // at the first zero: 8 bytes for the UTF-16 row, 22 for the one with control characters. The
    // long value has 39 x's and then a character of two bytes; the quote stops after the x's, so
    // no half character reaches the log. The first line for a key claims it even when its value is
    // unknown: after "resampler = cubic" a later sinc is ignored and linear stays.
    static const std::vector<Row> table = {
        {"Missing", Status::missing, "", {}, {}, {}},
        {"Empty", Status::read, "", {}, {}, {}},
        {"CommentsAndBlankLines", Status::read, "# resampler = sinc\n\n   \t\n  # latency = low\n#\n", {}, {}, {}},
        {"EverySetting", Status::read,
         "resampler = sinc\nrate-control = locked\nlatency = low\nreport-latency = yes\n", {}, {"1111", "ffff"}, {}},
        {"DefaultsWrittenOut", Status::read,
         "resampler = linear\nrate-control = proportional\nlatency = standard\nreport-latency = no\n", {},
         {"0000", "ffff"}, {}},
        {"WhitespaceAroundKeyAndValue", Status::read, "  resampler\t=\t sinc  \nlatency=low\n", {}, {"1010", "fdfd"}, {}},
        {"CrlfLineEnds", Status::read, "# made on Windows\r\nresampler = sinc\r\nreport-latency = yes\r\n", {},
         {"1001", "fddf"}, {}},
        {"NoLineEndAtTheEnd", Status::read, "latency = low", {}, {"0010", "ddfd"}, {}},
        {"Utf8ByteOrderMark", Status::read, "\xEF\xBB\xBFresampler = sinc\n", {}, {"1000", "fddd"}, {}},
        {"Utf16Text", Status::read, std::string("\xFF\xFEr\0e\0s\0", 8), {}, {},
         {P + " cannot be read (it is saved as UTF-16; save it as UTF-8): the settings keep their defaults"}},
        {"UnknownValue", Status::read, "resampler = cubic\nlatency = low\n", {}, {"0010", "ddfd"},
         {P + ", line 1: resampler is \"cubic\", neither \"linear\" nor \"sinc\": playing with \"linear\""}},
        {"ValuesAreCaseSensitive", Status::read, "report-latency = Yes\n", {}, {},
         {P + ", line 1: report-latency is \"Yes\", neither \"no\" nor \"yes\": playing with \"no\""}},
        {"EmptyValue", Status::read, "rate-control =\n", {}, {},
         {P + ", line 1: rate-control is \"\", neither \"proportional\" nor \"locked\": playing with \"proportional\""}},
        {"NoCommentAfterAValue", Status::read, "latency = low # less delay\n", {}, {},
         {P + ", line 1: latency is \"low # less delay\", neither \"standard\" nor \"low\": playing with \"standard\""}},
        {"ControlCharactersAreNotQuoted", Status::read, std::string("resampler = si\0nc\x1b[2J\n", 22), {}, {},
         {P + ", line 1: resampler is \"si?nc?[2J\", neither \"linear\" nor \"sinc\": playing with \"linear\""}},
        {"LongValuesAreCutWithoutSplittingACharacter", Status::read,
         "resampler = " + std::string(39, 'x') + "\xC3\xA9tail\n", {}, {},
         {P + ", line 1: resampler is \"" + std::string(39, 'x') +
          "\", neither \"linear\" nor \"sinc\": playing with \"linear\""}},
        {"RepeatedKeyKeepsTheFirst", Status::read, "latency = low\nresampler = sinc\nlatency = standard\n", {},
         {"1010", "fdfd"}, {P + ", line 3: latency is set again (first on line 1): ignored"}},
        {"RepeatedKeyCountsTheRepeats", Status::read,
         "resampler = sinc\nresampler = linear\nresampler = sinc\nresampler = x\n", {}, {"1000", "fddd"},
         {P + ", line 2: resampler is set again (first on line 1): ignored (and 2 more lines that set it)"}},
        {"UnknownValueThenRepeated", Status::read, "resampler = cubic\nresampler = sinc\n", {}, {},
         {P + ", line 1: resampler is \"cubic\", neither \"linear\" nor \"sinc\": playing with \"linear\"; "
              "line 2 sets it again: ignored"}},
        {"NotKeyEqualsValue", Status::read, "resampler sinc\n = sinc\nlatency = low\n", {}, {"0010", "ddfd"},
         {P + ", line 1: \"resampler sinc\" is not \"key = value\": ignored (and 1 more line like it)"}},
        {"UnknownKey", Status::read, "Resampler = sinc\nresample = sinc\nbuffer = 512\n", {}, {},
         {P + ", line 1: unknown key \"Resampler\" (the keys are resampler, rate-control, latency, report-latency): "
              "ignored (and 2 more lines with unknown keys)"}},
        {"AValueHoldingAnEqualsSign", Status::read, "latency = low=1\n", {}, {},
         {P + ", line 1: latency is \"low=1\", neither \"standard\" nor \"low\": playing with \"standard\""}},
        {"EachFaultOnce", Status::read, "x\nresampler = a\nbad = 1\nlatency = low\nlatency = low\ny\nresampler = b\n",
         {}, {"0010", "ddfd"},
         {P + ", line 2: resampler is \"a\", neither \"linear\" nor \"sinc\": playing with \"linear\"; "
              "line 7 sets it again: ignored",
          P + ", line 5: latency is set again (first on line 4): ignored",
          P + ", line 1: \"x\" is not \"key = value\": ignored (and 1 more line like it)",
          P + ", line 3: unknown key \"bad\" (the keys are resampler, rate-control, latency, report-latency): ignored"}},
        {"Unreadable", Status::unreadable, "", {}, {},
         {P + " cannot be read (it is a folder): the settings keep their defaults"}, "it is a folder"},
        {"NoPlaceForTheFile", Status::unreadable, "", {}, {},
         {"no settings file (HOME is not set): the settings keep their defaults"}, "HOME is not set", false, ""},
        {"LargerThanTheLimitLeavesOutTheCutLine", Status::read, "resampler = sinc\nlatency = lo", {}, {"1000", "fddd"},
         {P + " is larger than 64 KiB: only its first 64 KiB are read"}, "", true},
        {"EnvironmentAlone", Status::missing, "",
         {{"LX4_RESAMPLER", "sinc"}, {"LX4_RATE_CONTROL", "locked"}, {"LX4_LATENCY", "low"}, {"LX4_REPORT_LATENCY", "yes"}},
         {"1111", "eeee"}, {}},
        {"EnvironmentOverridesTheFile", Status::read, "resampler = sinc\nlatency = low\n",
         {{"LX4_RESAMPLER", "linear"}, {"LX4_REPORT_LATENCY", "no"}}, {"0010", "edfe"}, {}},
        {"AnUnknownVariableKeepsTheFilesValue", Status::read, "resampler = sinc\n", {{"LX4_RESAMPLER", "cubic"}},
         {"1000", "fddd"},
         {"LX4_RESAMPLER is \"cubic\", neither \"linear\" nor \"sinc\": playing with \"sinc\""}},
        {"AnEmptyVariableIsAnUnknownValue", Status::missing, "", {{"LX4_LATENCY", ""}}, {},
         {"LX4_LATENCY is \"\", neither \"standard\" nor \"low\": playing with \"standard\""}},
        {"VariablesAreReadEvenWhenTheFileIsNot", Status::unreadable, "", {{"LX4_RATE_CONTROL", "locked"}},
         {"0100", "dedd"}, {P + " cannot be read (Permission denied): the settings keep their defaults"},
         "Permission denied"},
    };
    return table;
}

class SettingsTable : public ::testing::TestWithParam<Row> {};

TEST_P(SettingsTable, GivesTheValuesOriginsAndDiagnostics)
{
    const Row& row = GetParam();
    // fileHolding marks the contents as read, so the row's own status has to be written over it
    // afterwards.
    SettingsFileContents file = fileHolding(row.text, row.truncated);
    file.status = row.status;
    file.problem = row.problem;
    const SettingsReading reading = resolve(row.path, file, row.environment);
    EXPECT_EQ(choicesOf(reading.settings), row.outcome.choices);
    EXPECT_EQ(originsOf(reading.settings), row.outcome.origins);
    // The whole list is compared, so a line too many fails a row just as a missing or altered one
    // does.
    EXPECT_EQ(reading.diagnostics, row.diagnostics);
    // The path comes back as it was given, also when it is empty because there is no place for a
    // file.
    EXPECT_EQ(reading.path, row.path);
}

INSTANTIATE_TEST_SUITE_P(Rows, SettingsTable, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

TEST(SettingsValues, NameEachChoiceAsTheFileWritesIt)
{
    // Settings made without any reading already hold the defaults, so code that reads no file can
    // use them as they are.
    Settings settings;
    EXPECT_STREQ(settings.choiceName(SettingKey::resampler), "linear");
    EXPECT_EQ(settings.resampler(), Resampler::linear);
    EXPECT_EQ(settings.rateControl(), RateControlMode::proportional);
    EXPECT_EQ(settings.latency(), LatencyMode::standard);
    EXPECT_EQ(settings.reportLatency(), LatencyReport::no);
    // All four settings are moved off their defaults, so a getter that looked at the wrong entry
    // or gave a fixed answer would fail here or above.
    const SettingsReading reading =
        resolve("P", fileHolding("resampler = sinc\nrate-control = locked\nlatency = low\nreport-latency = yes\n"), {});
    EXPECT_EQ(reading.settings.resampler(), Resampler::sinc);
    EXPECT_EQ(reading.settings.rateControl(), RateControlMode::locked);
    EXPECT_EQ(reading.settings.latency(), LatencyMode::low);
    EXPECT_EQ(reading.settings.reportLatency(), LatencyReport::yes);
    EXPECT_STREQ(reading.settings.choiceName(SettingKey::rateControl), "locked");
    EXPECT_STREQ(originName(reading.settings[SettingKey::latency].origin), "file");
    EXPECT_STREQ(originName(SettingOrigin::defaulted), "default");
    EXPECT_STREQ(originName(SettingOrigin::environment), "environment");
}

// A file of a million bad lines of every kind writes no more lines than a
// file with one of each, and every setting keeps a value it can have.
TEST(SettingsDiagnostics, StayBoundedWhateverTheFileHolds)
{
    // The mix has unknown and empty values, valid lines that turn into repeats, lines without a
    // key or an equals sign, and unknown keys. Each of the four settings appears in it, so each
    // has a problem to tell.
    const std::vector<std::string> badLines = {
        "resampler = cubic", "resampler = sinc", "latency =", "rate-control = fast", "report-latency = yes",
        "no equals sign",   "= value",          "unknown = 1", "Latency = low",      "latency = low",
    };
    // The seed is fixed and the standard lays down the numbers mt19937 gives. Taking the remainder
    // keeps the text the same with every standard library, which a distribution would not.
    std::mt19937 random(23);
    std::string text;
    for (int line = 0; line < 1000000; ++line)
        text += badLines[random() % badLines.size()] + "\n";
    // Every variable is bad as well, which adds the most lines that the environment can.
    const SettingsReading reading = resolve("P", fileHolding(text), {{"LX4_RESAMPLER", "bad"},
                                                                     {"LX4_RATE_CONTROL", "bad"},
                                                                     {"LX4_LATENCY", "bad"},
                                                                     {"LX4_REPORT_LATENCY", "bad"}});
    EXPECT_LE(reading.diagnostics.size(), kMaxSettingsDiagnostics);
    // Four lines for the settings in the file, two for malformed lines and unknown keys, four for
    // the variables: at least 10. The upper bound alone would also hold for a reader that told
    // nothing.
    EXPECT_GE(reading.diagnostics.size(), 4u + 2u + 4u) << "each kind of fault is still told";
    for (const std::string& line : reading.diagnostics)
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    for (const Settings::Entry& entry : reading.settings.entries)
        EXPECT_LT(entry.choice, 2);
}

// --- What lx4-host settings set and reset write

struct EditRow {
    const char* name;
    std::string before;
    SettingKey key;
    // The index into the setting's choices: 0 is the default, 1 the other.
    std::uint8_t choice;
    std::string after;
};

void PrintTo(const EditRow& row, std::ostream* out) { *out << row.name; }

// The first line for the key is rewritten whole, spacing included, and later lines for it are
// dropped: of latency, x, latency, latency there remain one latency line and x. A key not yet set
// goes to the end, after a line end is added to a last line that has none. "Resampler" is another
// key, since case counts, so its line stays and a new one is added. A rewritten line takes the
// file's own line end, CRLF included.
const EditRow kEdits[] = {
    {"IntoNothing", "", SettingKey::resampler, 1, "resampler = sinc\n"},
    {"AddedAtTheEnd", "# mine\nlatency = low", SettingKey::resampler, 1, "# mine\nlatency = low\nresampler = sinc\n"},
    {"ReplacedInPlace", "# a\nresampler = linear\n# b\nlatency = low\n", SettingKey::resampler, 1,
     "# a\nresampler = sinc\n# b\nlatency = low\n"},
    {"AnUnknownValueReplaced", "  resampler=cubic  \n", SettingKey::resampler, 0, "resampler = linear\n"},
    {"RepeatsDropped", "latency = low\nx\nlatency = standard\nlatency = low\n", SettingKey::latency, 0,
     "latency = standard\nx\n"},
    {"CommentedSettingsAndOtherLinesKept", "# resampler = linear\nunknown = 1\nnot a setting\nResampler = x\n",
     SettingKey::resampler, 1, "# resampler = linear\nunknown = 1\nnot a setting\nResampler = x\nresampler = sinc\n"},
    {"CrlfKept", "# a\r\nreport-latency = no\r\nlatency = low\r\n", SettingKey::reportLatency, 1,
     "# a\r\nreport-latency = yes\r\nlatency = low\r\n"},
    {"ByteOrderMarkKept", "\xEF\xBB\xBFrate-control = locked\n", SettingKey::rateControl, 0,
     "\xEF\xBB\xBFrate-control = proportional\n"},
};

class SettingsEdit : public ::testing::TestWithParam<EditRow> {};

TEST_P(SettingsEdit, ChangesTheSettingsLinesAlone)
{
    const EditRow& row = GetParam();
    // The text is compared byte for byte, so comments, unknown lines, line ends and the byte order
    // mark are all held to stay as they were.
    EXPECT_EQ(settingsTextWith(row.before, row.key, row.choice), row.after);
}

INSTANTIATE_TEST_SUITE_P(Rows, SettingsEdit, ::testing::ValuesIn(kEdits),
                         [](const ::testing::TestParamInfo<EditRow>& info) { return std::string(info.param.name); });

// Whatever the file held, the edited file reads the new value from the file
// and every other setting as before.
TEST(SettingsEdit, ReadsBackWithTheOtherSettingsAsTheyWere)
{
    // Each row that is not skipped gets 4 settings times 2 choices, 8 edits, and after each edit
    // all four settings are checked.
    for (const Row& row : rows()) {
        // Rows without a readable text have nothing to edit. A cut text or one in UTF-16 is passed
        // over because uneditableReason speaks against changing such a file.
        if (row.status != Status::read || row.truncated || !uneditableReason(fileHolding(row.text)).empty())
            continue;
        // The row's variables are left out on purpose: they would win over the file and hide what
        // the edit did to it.
        const SettingsReading before = resolve("P", fileHolding(row.text), {});
        for (const SettingDefinition& definition : settingDefinitions()) {
            for (std::uint8_t choice = 0; choice < 2; ++choice) {
                const std::string edited = settingsTextWith(row.text, definition.key, choice);
                const SettingsReading after = resolve("P", fileHolding(edited), {});
                for (const SettingDefinition& other : settingDefinitions()) {
                    // The setting just written must come from the file even when the choice is the
                    // default one. The others must keep their origin too, so an edit may not write
                    // out a default that the file did not set.
                    if (other.key == definition.key)
                        EXPECT_EQ(after.settings[other.key], (Settings::Entry{choice, SettingOrigin::file}))
                            << row.name << ": " << definition.name << " = " << definition.choices[choice];
                    else
                        EXPECT_EQ(after.settings[other.key], before.settings[other.key])
                            << row.name << ": " << other.name << " after setting " << definition.name;
                }
            }
        }
    }
}

// The settings stand in the new file as comments, so a user can see every key and its values while
// nothing is set until a line is uncommented.
TEST(SettingsEdit, AFreshFileSetsNothingAndNamesEverySetting)
{
    const std::string text = freshSettingsText();
    const SettingsReading reading = resolve("P", fileHolding(text), {});
    EXPECT_EQ(reading.settings, Settings{});
    EXPECT_TRUE(reading.diagnostics.empty());
    for (const SettingDefinition& definition : settingDefinitions()) {
        // The exact form matters: with "# " taken away, what is left is a valid line that sets the
        // default.
        EXPECT_NE(text.find(std::string("# ") + definition.name + " = " + definition.choices[0]), std::string::npos)
            << definition.name;
        // The other choice and the name of the variable may stand anywhere in the text, so its
        // wording can change without breaking the test.
        EXPECT_NE(text.find(definition.choices[1]), std::string::npos) << definition.name;
        EXPECT_NE(text.find(definition.variable), std::string::npos) << definition.name;
    }
}

TEST(SettingsEdit, AFileIsEditableUnlessSomeOfItWouldBeLost)
{
    // An empty reason means that the file may be edited, and contents that hold nothing give no
    // reason against it.
    EXPECT_EQ(uneditableReason(SettingsFileContents{}), "");
    EXPECT_EQ(uneditableReason(fileHolding("resampler = sinc\n")), "");
    // Only the part that was read could be written back, so an edit would lose the rest of the
    // file.
    EXPECT_EQ(uneditableReason(fileHolding("resampler = sinc\n", true)), "it is larger than 64 KiB");
    // This mark is the big-endian one; the table above has the little-endian one. Both have to be
    // recognised. The length is given because of the zero byte.
    EXPECT_EQ(uneditableReason(fileHolding(std::string("\xFE\xFF\0r", 4))), "it is saved as UTF-16");
    // The problem found while reading is passed on inside the reason, so the user learns why the
    // file cannot be edited.
    SettingsFileContents folder;
    folder.status = Status::unreadable;
    folder.problem = "it is a folder";
    EXPECT_EQ(uneditableReason(folder), "it cannot be read (it is a folder)");
}

} // namespace
} // namespace DISTRHO
