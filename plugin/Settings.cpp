/*
 * Resolves the plug-in's settings from a file's text and the environment, and rewrites that text
 * when one setting changes. One table of definitions drives the parsing, the diagnostics, the
 * environment lookup and the fresh file's comments. A reading starts from defaults, applies the
 * file's lines, then the environment's variables, so a later source overwrites an earlier one. Bad
 * input leaves a setting as it was and adds a diagnostic instead of failing. The reader and the
 * editor split and classify lines with the same two helpers, so they agree on which line sets
 * what.
 */
#include "Settings.hpp"

#include "Log.hpp"
#include "SettingsFile.hpp"

#include <cstdlib>
#include <string_view>

namespace DISTRHO {

namespace {

// Entries stand in the order of SettingKey, because definitionOf indexes this table by the key's
// value. The choice names stand in the order of each setting's enum, since an index into them is
// cast to that enum, and the default comes first because a fresh Entry holds choice 0. For
// example, "locked" is index 1, which is RateControlMode::locked.
constexpr std::array<SettingDefinition, kSettingCount> kDefinitions = {{
    {SettingKey::resampler, "resampler", "LX4_RESAMPLER", {"linear", "sinc"}},
    {SettingKey::rateControl, "rate-control", "LX4_RATE_CONTROL", {"proportional", "locked"}},
    {SettingKey::latency, "latency", "LX4_LATENCY", {"standard", "low"}},
    {SettingKey::reportLatency, "report-latency", "LX4_REPORT_LATENCY", {"no", "yes"}},
}};

// Bytes of a value or a line that a diagnostic quotes.
constexpr std::size_t kQuotedValueBytes = 40;
constexpr std::size_t kQuotedPathBytes = 400;

// A newline is not listed because forEachLine has already split the text at each one.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The result is a view into the same characters, so it lives no longer than the text passed in.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Outside text as a diagnostic quotes it: at most `limit` bytes, not
// cutting a UTF-8 sequence, and control characters as '?', so that a line
// of the log stays one line and no terminal control sequence passes.
std::string printable(std::string_view text, std::size_t limit)
{
    if (text.size() > limit) {
        // text[cut] is the first byte left out. While it is a UTF-8 continuation byte (10xxxxxx),
        // the cut would fall inside a character, so it moves back to that character's lead byte.
        // With a limit of 40 and a two-byte character at bytes 39 and 40, the cut moves to 39 and
        // the whole character is dropped.
        std::size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text = text.substr(0, cut);
    }
    std::string result(text);
    for (char& c : result)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return result;
}

std::string quoted(std::string_view text, std::size_t limit = kQuotedValueBytes)
{
    return "\"" + printable(text, limit) + "\"";
}

std::string neitherChoice(const SettingDefinition& definition)
{
    return std::string("neither \"") + definition.choices[0] + "\" nor \"" + definition.choices[1] + "\"";
}

// One line of the file as the reader and the editor both see it.
struct SettingsLine {
    enum class Kind { ignored, setting, malformed, unknownKey };
    Kind kind = Kind::ignored;
    // Non-null exactly when kind is setting; callers dereference it after checking the kind alone.
    const SettingDefinition* definition = nullptr;
    // Key and value are views into the classified line, so a caller that keeps them past the text
    // must copy them. A malformed line leaves value empty.
    std::string_view key;
    std::string_view value;
};

// Splits at the first '=', so "a = b = c" has the key "a" and the value "b = c". A '#' starts a
// comment only as the first character after blanks; in "latency = low # quiet" the value is "low #
// quiet", which matches no choice.
SettingsLine classify(std::string_view line)
{
    SettingsLine result;
    line = trimmed(line);
    if (line.empty() || line.front() == '#')
        return result;
    const std::size_t equals = line.find('=');
    result.key = trimmed(line.substr(0, equals == std::string_view::npos ? line.size() : equals));
    if (equals == std::string_view::npos || result.key.empty()) {
        result.kind = SettingsLine::Kind::malformed;
        return result;
    }
    result.value = trimmed(line.substr(equals + 1));
    result.definition = findSetting(std::string(result.key));
    result.kind = result.definition != nullptr ? SettingsLine::Kind::setting : SettingsLine::Kind::unknownKey;
    return result;
}

// Calls visit(lineNumber, line) for each line, without its line end.
template <class Visitor>
void forEachLine(std::string_view text, Visitor&& visit)
{
    // Numbers count from 1 and include empty lines, so they match what an editor shows. A newline
    // at the very end does not start another line: "a\n" is one visit, "a\n\nb" is three, and an
    // empty text is none.
    unsigned number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        visit(++number, line);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool startsWith(std::string_view text, std::string_view prefix)
{
    // substr clamps to the text's length, so a text shorter than the prefix simply compares
    // unequal.
    return text.substr(0, prefix.size()) == prefix;
}

// Either byte order mark of UTF-16, as editors that save "Unicode" write.
bool isUtf16Text(std::string_view text)
{
    return startsWith(text, "\xFF\xFE") || startsWith(text, "\xFE\xFF");
}

// What the lines of one setting held, for its one diagnostic.
struct SettingLines {
    unsigned first = 0;  // the line that decides; 0 while none has been seen
    bool unknownValue = false;
    std::string value;   // when unknownValue
    unsigned firstRepeat = 0;
    unsigned repeats = 0;
};

// Lines that fit no setting, by kind: the first and how many.
struct IgnoredLines {
    unsigned first = 0;
    unsigned count = 0;
    std::string sample;

    void add(unsigned line, std::string_view text)
    {
        // The sample is a copy made from the first line alone; later lines just raise the count,
        // which keeps the diagnostic to one however many lines are wrong.
        if (count++ == 0) {
            first = line;
            sample = printable(text, kQuotedValueBytes);
        }
    }
};

std::string moreLines(unsigned count, const char* which)
{
    if (count == 0)
        return "";
    return " (and " + std::to_string(count) + " more " + (count == 1 ? "line " : "lines ") + which + ")";
}

// Gathers what each line says during one pass and writes the diagnostics afterwards, so that
// repeats of a setting fold into one message. It accumulates state and holds references to its
// caller's objects, so each reader serves one read and must not outlive them.
class FileReader {
public:
    FileReader(const std::string& where, Settings& settings, std::vector<std::string>& diagnostics)
        : where_(where), settings_(settings), diagnostics_(diagnostics)
    {
    }

    void read(std::string_view text, bool truncated)
    {
        if (isUtf16Text(text)) {
            diagnostics_.push_back(where_ + " cannot be read (it is saved as UTF-16; save it as UTF-8): "
                                            "the settings keep their defaults");
            return;
        }
        // Left in place, the mark would become part of the first line's key and make it an unknown
        // key, since trimming does not remove it.
        if (startsWith(text, kUtf8Mark))
            text.remove_prefix(kUtf8Mark.size());
        if (truncated) {
            // The line the limit cuts could read as another value.
            const std::size_t lastEnd = text.rfind('\n');
            // If no newline lies within the limit, the one line there is the cut one and nothing
            // is kept.
            text = text.substr(0, lastEnd == std::string_view::npos ? 0 : lastEnd + 1);
            diagnostics_.push_back(where_ + " is larger than " + std::to_string(kSettingsFileLimit / 1024) +
                                   " KiB: only its first " + std::to_string(kSettingsFileLimit / 1024) +
                                   " KiB are read");
        }
        forEachLine(text, [this](unsigned number, std::string_view line) { take(number, line); });
        report();
    }

private:
    void take(unsigned number, std::string_view text)
    {
        const SettingsLine line = classify(text);
        switch (line.kind) {
        case SettingsLine::Kind::ignored:
            return;
        case SettingsLine::Kind::malformed:
            malformed_.add(number, trimmed(text));
            return;
        case SettingsLine::Kind::unknownKey:
            unknownKeys_.add(number, line.key);
            return;
        case SettingsLine::Kind::setting:
            break;
        }
        SettingLines& lines = lines_[static_cast<std::size_t>(line.definition->key)];
        if (lines.first != 0) {
            if (lines.repeats++ == 0)
                lines.firstRepeat = number;
            return;
        }
        // Recorded before the value is checked, so that a line with an unknown value still counts
        // as the first.
        lines.first = number;
        const int choice = choiceIndex(*line.definition, std::string(line.value));
        if (choice < 0) {
            lines.unknownValue = true;
            lines.value = printable(line.value, kQuotedValueBytes);
            return;
        }
        // The origin becomes file even when the line names the default choice.
        settings_[line.definition->key] = {static_cast<std::uint8_t>(choice), SettingOrigin::file};
    }

    void report()
    {
        for (const SettingDefinition& definition : kDefinitions) {
            const SettingLines& lines = lines_[static_cast<std::size_t>(definition.key)];
            if (!lines.unknownValue && lines.repeats == 0)
                continue;
            const std::string more = moreLines(lines.repeats > 1 ? lines.repeats - 1 : 0, "that set it");
            std::string text;
            if (lines.unknownValue) {
                text = where_ + ", line " + std::to_string(lines.first) + ": " + definition.name + " is \"" +
                       lines.value + "\", " + neitherChoice(definition) + ": playing with \"" +
                       settings_.choiceName(definition.key) + "\"";
                if (lines.repeats > 0)
                    text += "; line " + std::to_string(lines.firstRepeat) + " sets it again: ignored" + more;
            } else {
                text = where_ + ", line " + std::to_string(lines.firstRepeat) + ": " + definition.name +
                       " is set again (first on line " + std::to_string(lines.first) + "): ignored" + more;
            }
            diagnostics_.push_back(text);
        }
        if (malformed_.count > 0)
            diagnostics_.push_back(where_ + ", line " + std::to_string(malformed_.first) + ": \"" +
                                   malformed_.sample + "\" is not \"key = value\": ignored" +
                                   moreLines(malformed_.count - 1, "like it"));
        if (unknownKeys_.count > 0)
            diagnostics_.push_back(where_ + ", line " + std::to_string(unknownKeys_.first) + ": unknown key \"" +
                                   unknownKeys_.sample + "\" (the keys are " + settingNames() + "): ignored" +
                                   moreLines(unknownKeys_.count - 1, "with unknown keys"));
    }

    const std::string& where_;
    Settings& settings_;
    std::vector<std::string>& diagnostics_;
    std::array<SettingLines, kSettingCount> lines_{};
    IgnoredLines malformed_;
    IgnoredLines unknownKeys_;
};

// Must run after the file has been applied: it overwrites what the file set, and for a value that
// matches no choice it quotes the choice still in force. Values are compared as they stand,
// without the trimming that file values get.
void applyEnvironment(const EnvironmentLookup& environment, Settings& settings, std::vector<std::string>& diagnostics)
{
    for (const SettingDefinition& definition : kDefinitions) {
        const char* value = environment(definition.variable);
        // An unset variable has to be skipped here, because choiceIndex would build a std::string
        // from the null pointer.
        if (value == nullptr)
            continue;
        const int choice = choiceIndex(definition, value);
        if (choice < 0) {
            diagnostics.push_back(std::string(definition.variable) + " is " + quoted(value) + ", " +
                                  neitherChoice(definition) + ": playing with \"" +
                                  settings.choiceName(definition.key) + "\"");
            continue;
        }
        settings[definition.key] = {static_cast<std::uint8_t>(choice), SettingOrigin::environment};
    }
}

} // namespace

SettingsFileContents settingsFileHolding(std::string bytes)
{
    SettingsFileContents contents;
    contents.status = SettingsFileContents::Status::read;
    // Measured before the resize, which drops the extra byte that shows there is more. A file of
    // exactly 65536 bytes is not truncated; one of which 65537 were read is.
    contents.truncated = bytes.size() > kSettingsFileLimit;
    if (contents.truncated)
        bytes.resize(kSettingsFileLimit);
    contents.text = std::move(bytes);
    return contents;
}

SettingsFileContents unreadableSettingsFile(std::string problem)
{
    SettingsFileContents contents;
    contents.status = SettingsFileContents::Status::unreadable;
    contents.problem = std::move(problem);
    return contents;
}

const char* originName(SettingOrigin origin) noexcept
{
    switch (origin) {
    case SettingOrigin::file:
        return "file";
    case SettingOrigin::environment:
        return "environment";
    case SettingOrigin::defaulted:
        break;
    }
    return "default";
}

const std::array<SettingDefinition, kSettingCount>& settingDefinitions() noexcept
{
    return kDefinitions;
}

const SettingDefinition& definitionOf(SettingKey key) noexcept
{
    // The key must be one of the enumerators, as the index is not checked.
    return kDefinitions[static_cast<std::size_t>(key)];
}

const SettingDefinition* findSetting(const std::string& name) noexcept
{
    // The comparison is std::string against characters, not of pointers. The pointer returned is
    // into the static table, so it stays valid and must not be freed.
    for (const SettingDefinition& definition : kDefinitions)
        if (name == definition.name)
            return &definition;
    return nullptr;
}

std::string settingNames()
{
    std::string list;
    for (const SettingDefinition& definition : kDefinitions)
        list += (list.empty() ? "" : ", ") + std::string(definition.name);
    return list;
}

int choiceIndex(const SettingDefinition& definition, const std::string& value) noexcept
{
    for (std::size_t index = 0; index < definition.choices.size(); ++index)
        if (value == definition.choices[index])
            return static_cast<int>(index);
    return -1;
}

const char* Settings::choiceName(SettingKey key) const noexcept
{
    // Relies on the stored choice being 0 or 1, which holds for entries set from choiceIndex after
    // its -1 has been ruled out.
    return definitionOf(key).choices[(*this)[key].choice];
}

SettingsReading resolveSettings(const std::string& path, const SettingsFileContents& file,
                                const EnvironmentLookup& environment)
{
    SettingsReading reading;
    reading.path = path;
    reading.file = file;
    const std::string where = "settings file " + quoted(path, kQuotedPathBytes);
    // An empty path is tested before the status, since then there is no file to name and
    // file.problem holds the reason. A missing file matches none of the branches: it is normal and
    // gives no diagnostic.
    if (path.empty()) {
        reading.diagnostics.push_back("no settings file (" + printable(file.problem, kQuotedPathBytes) +
                                      "): the settings keep their defaults");
    } else if (file.status == SettingsFileContents::Status::unreadable) {
        reading.diagnostics.push_back(where + " cannot be read (" + printable(file.problem, kQuotedPathBytes) +
                                      "): the settings keep their defaults");
    } else if (file.status == SettingsFileContents::Status::read) {
        FileReader(where, reading.settings, reading.diagnostics).read(file.text, file.truncated);
    }
    // Runs whatever became of the file, so variables still take effect when it is missing or
    // unreadable.
    applyEnvironment(environment, reading.settings, reading.diagnostics);
    return reading;
}

SettingsReading readSettings()
{
    const SettingsLocation location = settingsLocation();
    SettingsFileContents file;
    if (location.path.empty()) {
        // Marked unreadable rather than left at missing, so that uneditableReason gives the
        // problem instead of reporting a file that may be written.
        file.status = SettingsFileContents::Status::unreadable;
        file.problem = location.problem;
    } else {
        file = readSettingsFile(location.path);
    }
    // The pointer from getenv is compared or copied into a message before the next lookup, and is
    // not kept.
    return resolveSettings(location.path, file, [](const char* name) -> const char* { return std::getenv(name); });
}

Settings loadSettings()
{
    const SettingsReading reading = readSettings();
    for (const std::string& line : reading.diagnostics)
        d_stderr("%s", line.c_str());
    return reading.settings;
}

// Expects text for which uneditableReason is empty, and a choice of 0 or 1. With latency set to
// "standard", "latency = low\n# x\nlatency = low\n" becomes "latency = standard\n# x\n". The new
// line takes the place of the first because the reader lets the first line decide.
std::string settingsTextWith(const std::string& text, SettingKey key, std::uint8_t choice)
{
    const SettingDefinition& definition = definitionOf(key);
    const std::size_t firstEnd = text.find('\n');
    // The test that firstEnd is above 0 keeps the look at the preceding character inside the text
    // when it opens with a newline. A text without any newline gets "\n".
    const char* lineEnd = firstEnd != std::string::npos && firstEnd > 0 && text[firstEnd - 1] == '\r' ? "\r\n" : "\n";
    const std::string setting = std::string(definition.name) + " = " + definition.choices[choice];

    std::string result;
    std::string_view body = text;
    if (startsWith(body, kUtf8Mark)) {
        // The mark is copied to the result but taken off the body, so that a setting on the first
        // line is recognised.
        result += kUtf8Mark;
        body.remove_prefix(kUtf8Mark.size());
    }
    bool placed = false;
    forEachLine(body, [&](unsigned, std::string_view line) {
        const SettingsLine parsed = classify(line);
        if (parsed.kind == SettingsLine::Kind::setting && parsed.definition->key == key) {
            if (placed)
                return;
            placed = true;
            result += setting;
        } else {
            result += line;
        }
        // Added to the last line too, even if it had no line end, so that a setting appended below
        // starts on a line of its own.
        result += lineEnd;
    });
    if (!placed)
        result += setting + lineEnd;
    return result;
}

std::string uneditableReason(const SettingsFileContents& file)
{
    if (file.status == SettingsFileContents::Status::unreadable)
        return "it cannot be read (" + file.problem + ")";
    if (file.status == SettingsFileContents::Status::missing)
        return "";
    // The text holds just the part within the limit, so writing it back would lose the rest of the
    // file.
    if (file.truncated)
        return "it is larger than " + std::to_string(kSettingsFileLimit / 1024) + " KiB";
    if (isUtf16Text(file.text))
        return "it is saved as UTF-16";
    return "";
}

std::string freshSettingsText()
{
    std::string text = "# Settings of the Tarnik Tendra LX-4 Input plug-in, read when an instance is made.\n"
                       "# One \"key = value\" a line; lines that start with # are comments. The\n"
                       "# environment variable named beside each setting overrides it.\n"
                       "#\n";
    for (const SettingDefinition& definition : kDefinitions) {
        // The leading '#' makes classify ignore the line, so a fresh file leaves the defaults in
        // force until the user removes it.
        std::string line = std::string("# ") + definition.name + " = " + definition.choices[0];
        // Pads to column 32 so the notes line up, but would also cut a longer line. The longest
        // now, "# rate-control = proportional", has 29 characters; a name and default of more than
        // 27 characters together would need a wider column.
        line.resize(32, ' ');
        text += line + "(or " + definition.choices[1] + "; " + definition.variable + ")\n";
    }
    return text;
}

} // namespace DISTRHO
