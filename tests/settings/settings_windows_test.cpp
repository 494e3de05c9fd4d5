// What only Windows shows of the settings file: its place in the roaming
// application data folder, and a replacement that Windows refuses.
#include "SettingsFixture.hpp"

#include "Settings.hpp"
#include "SettingsFile.hpp"
#include "platform/utf_windows.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace lx4settings {
namespace {

TEST(SettingsFileWindows, LiesInTheRoamingApplicationDataFolder)
{
    const char* appData = std::getenv("APPDATA");
    ASSERT_NE(appData, nullptr);
    EXPECT_EQ(DISTRHO::settingsLocation().path,
              std::string(appData) + "\\Quilbex\\Tarnik Tendra LX-4 Input\\settings.conf");
    EXPECT_EQ(DISTRHO::settingsLocation().problem, "");
}

// Another program holds the file open and lets nobody replace it: the write
// fails, and the old file is whole with no temporary file beside it.
TEST(SettingsFileWindows, AReplacementRefusedLeavesTheOldFileWhole)
{
    SettingsPlace place;
    const std::string before = "# mine\r\nresampler = sinc\r\n";
    place.write(before);
    const HANDLE held = ::CreateFileW(lx4platform::utf8ToWide(place.path()).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const ToolResult result = runTool({"settings", "set", "latency", "low"});
    ::CloseHandle(held);
    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_NE(result.err.find("cannot write settings file"), std::string::npos) << result.err;
    EXPECT_EQ(place.read(), before);
    EXPECT_EQ(place.namesBesideIt(), std::vector<std::string>{"settings.conf"});
    EXPECT_EQ(DISTRHO::readSettings().settings.latency(), DISTRHO::LatencyMode::standard);
}

// The settings file's folder may be named in any script: its path goes to
// Windows in UTF-16.
TEST(SettingsFileWindows, AFolderNamedInAnyScriptIsMadeAndItsFileRead)
{
    const std::string name = "lx4-\xC3\xA9-\xD0\x96-" + std::to_string(::GetCurrentProcessId());
    const std::filesystem::path scratch = std::filesystem::temp_directory_path() / lx4platform::utf8ToWide(name);
    const std::string path = lx4platform::wideToUtf8(scratch.wstring()) + "\\Quilbex\\settings.conf";
    EXPECT_EQ(DISTRHO::makeSettingsFolder(path), "");
    {
        std::ofstream file(std::filesystem::path(lx4platform::utf8ToWide(path)), std::ios::binary);
        file << "latency = low\n";
    }
    const DISTRHO::SettingsFileContents contents = DISTRHO::readSettingsFile(path);
    EXPECT_EQ(contents.status, DISTRHO::SettingsFileContents::Status::read) << contents.problem;
    EXPECT_EQ(contents.text, "latency = low\n");
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
}

} // namespace
} // namespace lx4settings
