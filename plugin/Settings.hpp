// The user's settings: one file per user of "key = value" lines, each line
// overridden by an environment variable. An instance reads them once, when
// it is made, on the host's main thread; the audio thread never sees them.
// lx4-host shows and writes the same file with the same code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace DISTRHO {

enum class SettingKey : std::uint8_t { resampler, rateControl, latency, reportLatency };
inline constexpr std::size_t kSettingCount = 4;

// Each setting's choices, its default first, in the order of its
// definition's choice names.
enum class Resampler : std::uint8_t { linear, sinc };
enum class RateControlMode : std::uint8_t { proportional, locked };
enum class LatencyMode : std::uint8_t { standard, low };
enum class LatencyReport : std::uint8_t { no, yes };

// Where a setting's value came from; the environment wins over the file.
enum class SettingOrigin : std::uint8_t { defaulted, file, environment };
const char* originName(SettingOrigin origin) noexcept; // "default", "file", "environment"

struct SettingDefinition {
    SettingKey key;
    const char* name;     // the file's key: "rate-control"
    const char* variable; // the environment's: "LX4_RATE_CONTROL"
    std::array<const char*, 2> choices;
};

const std::array<SettingDefinition, kSettingCount>& settingDefinitions() noexcept;
const SettingDefinition& definitionOf(SettingKey key) noexcept;
// The setting of that file key; nullptr for none (keys are case-sensitive).
const SettingDefinition* findSetting(const std::string& name) noexcept;
// "resampler, rate-control, latency, report-latency".
std::string settingNames();
// The index of `value` among the setting's choices; -1 for none.
int choiceIndex(const SettingDefinition& definition, const std::string& value) noexcept;

struct Settings {
    struct Entry {
        std::uint8_t choice = 0; // into its definition's choices; 0 is the default
        SettingOrigin origin = SettingOrigin::defaulted;

        bool operator==(const Entry& other) const noexcept { return choice == other.choice && origin == other.origin; }
        bool operator!=(const Entry& other) const noexcept { return !(*this == other); }
    };
    std::array<Entry, kSettingCount> entries{};

    Entry& operator[](SettingKey key) noexcept { return entries[static_cast<std::size_t>(key)]; }
    const Entry& operator[](SettingKey key) const noexcept { return entries[static_cast<std::size_t>(key)]; }
    // The value as the file writes it: "sinc".
    const char* choiceName(SettingKey key) const noexcept;

    Resampler resampler() const noexcept { return static_cast<Resampler>((*this)[SettingKey::resampler].choice); }
    RateControlMode rateControl() const noexcept
    {
        return static_cast<RateControlMode>((*this)[SettingKey::rateControl].choice);
    }
    LatencyMode latency() const noexcept { return static_cast<LatencyMode>((*this)[SettingKey::latency].choice); }
    LatencyReport reportLatency() const noexcept
    {
        return static_cast<LatencyReport>((*this)[SettingKey::reportLatency].choice);
    }

    bool operator==(const Settings& other) const noexcept { return entries == other.entries; }
    bool operator!=(const Settings& other) const noexcept { return !(*this == other); }
};

// The most of the file that is read; the rest of a larger file is left out,
// and so is the line the limit cuts.
inline constexpr std::size_t kSettingsFileLimit = 64 * 1024;

// The settings file as the platform found it (SettingsFile.hpp).
struct SettingsFileContents {
    enum class Status : std::uint8_t { missing, read, unreadable };
    Status status = Status::missing;
    std::string text;       // read: at most kSettingsFileLimit bytes
    bool truncated = false; // read: the file holds more than the limit
    std::string problem;    // unreadable: why, e.g. "it is a directory"
};

// A file of which `bytes` were read, up to one byte past the limit, which
// tells that it holds more.
SettingsFileContents settingsFileHolding(std::string bytes);
// A file that cannot be read, and why.
SettingsFileContents unreadableSettingsFile(std::string problem);

// Diagnostic lines one reading writes at most, whatever the file holds: one
// for the file as a whole and one for its size, one per setting for its
// lines, one per kind of line that fits no setting (not "key = value", an
// unknown key) and one per environment variable.
inline constexpr std::size_t kMaxSettingsDiagnostics = 2 + kSettingCount + 2 + kSettingCount;

struct SettingsReading {
    Settings settings;
    std::string path;                     // the file's; empty when no folder holds one
    SettingsFileContents file;
    std::vector<std::string> diagnostics; // without the log's prefix or a newline
};

// A variable's value, or nullptr when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// The settings the file's contents and the environment give. `path` names
// the file in diagnostics; an empty one says the file could not be located,
// for the reason in file.problem.
SettingsReading resolveSettings(const std::string& path, const SettingsFileContents& file,
                                const EnvironmentLookup& environment);

// The user's file, read where the platform keeps it, and this process's
// environment.
SettingsReading readSettings();

// readSettings for a new instance: writes each diagnostic through d_stderr
// and returns the settings.
Settings loadSettings();

// The file's text with `key` set to its choice `choice`: the setting's first
// line is replaced in place and its other lines are dropped, or a line is
// added at the end; every other line stays as it was. Lines end as the
// text's first line does.
std::string settingsTextWith(const std::string& text, SettingKey key, std::uint8_t choice);

// Why the file cannot be changed line by line without losing some of it
// (it cannot be read, it is larger than the limit, it is UTF-16 text);
// empty when it can, or when it is missing.
std::string uneditableReason(const SettingsFileContents& file);

// A file that sets nothing: comments naming each setting, its choices and
// its variable.
std::string freshSettingsText();

} // namespace DISTRHO
