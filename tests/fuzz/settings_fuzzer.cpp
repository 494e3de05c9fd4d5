// libFuzzer target for the settings reader, which reads a file anyone may
// have written. The first byte picks the environment (which variables are
// set, to a good or a bad value) and whether the text was cut at the size
// limit; the rest is the file. Beyond not crashing, it checks that each
// setting ends with one of its choices and an origin that agrees with where
// its value can have come from, that the diagnostic lines stay within their
// bound and on one line each, and that lx4-host's edit of the text reads
// back as the new value with every other setting as it was.
#include "Settings.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace DISTRHO;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

struct Environment {
    // Per setting: 0 unset, 1 its second choice, 2 a value it does not have.
    int state[kSettingCount] = {};

    const char* lookup(const char* name) const
    {
        for (const SettingDefinition& definition : settingDefinitions()) {
            if (std::string(name) != definition.variable)
                continue;
            const int s = state[static_cast<std::size_t>(definition.key)];
            return s == 0 ? nullptr : s == 1 ? definition.choices[1] : "\x1b[2J bad";
        }
        return nullptr;
    }
};

SettingsReading read(const std::string& text, bool truncated, const Environment& environment)
{
    SettingsFileContents file;
    file.status = SettingsFileContents::Status::read;
    file.text = text;
    file.truncated = truncated;
    return resolveSettings("P", file, [&](const char* name) { return environment.lookup(name); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t selector = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    Environment environment;
    for (std::size_t index = 0; index < kSettingCount; ++index)
        environment.state[index] = (selector >> (2 * index)) % 3;
    const bool truncated = (selector & 0x80) != 0 && (selector & 0x40) != 0;

    const SettingsReading reading = read(text, truncated, environment);
    require(reading.diagnostics.size() <= kMaxSettingsDiagnostics);
    for (const std::string& line : reading.diagnostics)
        for (const char c : line)
            require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    for (const SettingDefinition& definition : settingDefinitions()) {
        const Settings::Entry& entry = reading.settings[definition.key];
        require(entry.choice < definition.choices.size());
        const int variable = environment.state[static_cast<std::size_t>(definition.key)];
        if (variable == 1)
            require(entry.origin == SettingOrigin::environment && entry.choice == 1);
        else
            require(entry.origin != SettingOrigin::environment);
        if (entry.origin == SettingOrigin::defaulted)
            require(entry.choice == 0);
    }

    // lx4-host settings set on this text, when it would keep all of it.
    SettingsFileContents file;
    file.status = SettingsFileContents::Status::read;
    file.text = text;
    file.truncated = truncated;
    if (!uneditableReason(file).empty())
        return 0;
    const Environment none;
    const SettingsReading before = read(text, false, none);
    const SettingKey key = static_cast<SettingKey>((selector >> 2) % kSettingCount);
    const std::uint8_t choice = selector & 1;
    const SettingsReading after = read(settingsTextWith(text, key, choice), false, none);
    for (const SettingDefinition& definition : settingDefinitions()) {
        if (definition.key == key)
            require(after.settings[key] == (Settings::Entry{choice, SettingOrigin::file}));
        else
            require(after.settings[definition.key] == before.settings[definition.key]);
    }
    return 0;
}
