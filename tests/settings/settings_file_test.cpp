// The settings file where the platform keeps it, read as a new instance
// reads it: on Linux under XDG_CONFIG_HOME, on Windows (under Wine) in the
// roaming application data folder.
#include "SettingsFixture.hpp"

#include "Settings.hpp"
#include "SettingsFile.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace lx4settings {
namespace {

using DISTRHO::Settings;
using DISTRHO::SettingKey;
using DISTRHO::SettingOrigin;
using DISTRHO::SettingsReading;
using Status = DISTRHO::SettingsFileContents::Status;

std::string inQuotes(const std::string& path)
{
    return "\"" + path + "\"";
}

// The place is ready before the test's body runs. readSettings() takes no path and finds the file
// through the environment the place has set up, so no test here needs to pass one.
class SettingsFile : public ::testing::Test {
protected:
    SettingsPlace place;
};

TEST_F(SettingsFile, AMissingFileGivesTheDefaultsSilently)
{
    const SettingsReading reading = DISTRHO::readSettings();
    EXPECT_EQ(reading.path, place.path());
    EXPECT_EQ(reading.file.status, Status::missing);
    // Equal to a default-made Settings in value and origin, so nothing from the machine's own
    // settings has come in.
    EXPECT_EQ(reading.settings, Settings{});
    EXPECT_TRUE(reading.diagnostics.empty());
}

TEST_F(SettingsFile, ItsSettingsAreRead)
{
    // Begins with a UTF-8 byte order mark and has CRLF line ends and an empty line, as an editor
    // may leave them. None of these may spoil a value or give a diagnostic.
    place.write("\xEF\xBB\xBF# written by hand\r\nresampler = sinc\r\n\r\nreport-latency = yes\r\n");
    const SettingsReading reading = DISTRHO::readSettings();
    EXPECT_EQ(reading.file.status, Status::read);
    EXPECT_EQ(reading.settings.resampler(), DISTRHO::Resampler::sinc);
    EXPECT_EQ(reading.settings[SettingKey::resampler].origin, SettingOrigin::file);
    EXPECT_EQ(reading.settings.reportLatency(), DISTRHO::LatencyReport::yes);
    EXPECT_EQ(reading.settings[SettingKey::latency].origin, SettingOrigin::defaulted);
    EXPECT_TRUE(reading.diagnostics.empty());
}

// The variable wins for each setting on its own: resampler is overridden, rate-control is set by
// its variable alone, and latency still comes from the file.
TEST_F(SettingsFile, TheEnvironmentWinsOverIt)
{
    place.write("resampler = sinc\nlatency = low\n");
    ScopedVariable resampler("LX4_RESAMPLER", "linear");
    ScopedVariable rateControl("LX4_RATE_CONTROL", "locked");
    const SettingsReading reading = DISTRHO::readSettings();
    // Entry 0 is "linear", the default value, yet its origin is the environment, because the
    // variable chose it over the file's "sinc".
    EXPECT_EQ(reading.settings[SettingKey::resampler], (Settings::Entry{0, SettingOrigin::environment}));
    EXPECT_EQ(reading.settings[SettingKey::rateControl], (Settings::Entry{1, SettingOrigin::environment}));
    EXPECT_EQ(reading.settings[SettingKey::latency], (Settings::Entry{1, SettingOrigin::file}));
    EXPECT_TRUE(reading.diagnostics.empty());
}

TEST_F(SettingsFile, AFolderInItsPlaceIsToldAndLeftOut)
{
    place.makeFolderInItsPlace();
    ScopedVariable latency("LX4_LATENCY", "low");
    const SettingsReading reading = DISTRHO::readSettings();
    EXPECT_EQ(reading.file.status, Status::unreadable);
    // The file's failure does not stop the variables from being read, so this setting is low
    // although the diagnostic speaks of defaults.
    EXPECT_EQ(reading.settings[SettingKey::latency], (Settings::Entry{1, SettingOrigin::environment}));
    EXPECT_EQ(reading.diagnostics, (std::vector<std::string>{"settings file " + inQuotes(place.path()) +
                                                             " cannot be read (it is a folder): the settings keep "
                                                             "their defaults"}));
}

// What lies beyond the limit is not read, nor the line the limit cuts; a
// file of exactly the limit is read whole.
TEST_F(SettingsFile, OnlyItsFirst64KiBAreRead)
{
    const std::string head = "resampler = sinc\n";
    const std::string cut = "latency = low\n";
    // The filler brings the text to 4 bytes short of the limit. The 14 bytes of this line
    // therefore start inside and end 10 bytes past it, and just "late" is within the part that is
    // read.
    std::string text = head + std::string(DISTRHO::kSettingsFileLimit - head.size() - 5, '#') + "\n";
    text += cut + "report-latency = yes\n";
    // These two checks make sure that the limit falls inside the line, so the test cannot pass on
    // a text that misses the case.
    ASSERT_LT(text.find(cut), DISTRHO::kSettingsFileLimit);
    ASSERT_GT(text.find(cut) + cut.size(), DISTRHO::kSettingsFileLimit);
    place.write(text);
    const SettingsReading reading = DISTRHO::readSettings();
    EXPECT_TRUE(reading.file.truncated);
    // The text kept still includes the cut piece, although no setting is taken from it.
    EXPECT_EQ(reading.file.text.size(), DISTRHO::kSettingsFileLimit);
    EXPECT_EQ(reading.settings.resampler(), DISTRHO::Resampler::sinc);
    EXPECT_EQ(reading.settings[SettingKey::latency].origin, SettingOrigin::defaulted);
    EXPECT_EQ(reading.settings[SettingKey::reportLatency].origin, SettingOrigin::defaulted);
    // One diagnostic for the size and none for "late", which would otherwise look like a broken
    // line.
    EXPECT_EQ(reading.diagnostics, (std::vector<std::string>{"settings file " + inQuotes(place.path()) +
                                                             " is larger than 64 KiB: only its first 64 KiB are read"}));

    // Filler and setting together make exactly the limit. The filler's last character becomes a
    // line end, as the setting would otherwise be part of the comment.
    std::string exact = std::string(DISTRHO::kSettingsFileLimit - cut.size(), '#');
    exact[exact.size() - 1] = '\n';
    exact += cut;
    ASSERT_EQ(exact.size(), DISTRHO::kSettingsFileLimit);
    place.write(exact);
    const SettingsReading whole = DISTRHO::readSettings();
    EXPECT_FALSE(whole.file.truncated);
    EXPECT_EQ(whole.settings.latency(), DISTRHO::LatencyMode::low);
    EXPECT_TRUE(whole.diagnostics.empty());
}

TEST_F(SettingsFile, MakingItsFolderKeepsWhatIsThere)
{
    const std::filesystem::path folder = std::filesystem::u8path(place.path()).parent_path();
    // Shows that the folder is the work of the call below and was not there before.
    ASSERT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(DISTRHO::makeSettingsFolder(place.path()), "");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // The folder is made but not the file.
    EXPECT_EQ(place.namesBesideIt(), std::vector<std::string>{});
    place.write("latency = low\n");
    // The second call finds the folder and a file in it, and must leave both as they are.
    EXPECT_EQ(DISTRHO::makeSettingsFolder(place.path()), "");
    EXPECT_EQ(place.read(), std::string("latency = low\n"));
}

} // namespace
} // namespace lx4settings
