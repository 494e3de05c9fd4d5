// The settings fixture's Windows side, for a test program run under Wine:
// the file is where the plug-in looks, in the prefix's roaming application
// data folder. ctest gives this suite a Wine prefix of its own, so no other
// suite's instances read the files these tests write; the fixture removes
// the Quilbex folder before and after each test.
#include "SettingsFixture.hpp"

#include "Settings.hpp"
#include "SettingsFile.hpp"
#include "WindowsProgram.hpp"
#include "platform/utf_windows.hpp"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace lx4settings {

namespace {

const std::string kPlaceEnd = "\\Quilbex\\Tarnik Tendra LX-4 Input\\settings.conf";

std::filesystem::path fsPath(const std::string& utf8)
{
    return std::filesystem::path(lx4platform::utf8ToWide(utf8));
}

// The Quilbex folder that holds the file's folder.
std::filesystem::path makerFolder(const std::string& path)
{
    return fsPath(path).parent_path().parent_path();
}

} // namespace

ScopedVariable::ScopedVariable(const char* name, const char* value) : name_(name)
{
    if (const char* before = std::getenv(name))
        before_ = before;
    // An empty value removes the variable.
    ::_putenv_s(name, value == nullptr ? "" : value);
}

ScopedVariable::~ScopedVariable()
{
    ::_putenv_s(name_.c_str(), before_ ? before_->c_str() : "");
}

SettingsPlace::SettingsPlace()
{
    for (const DISTRHO::SettingDefinition& definition : DISTRHO::settingDefinitions())
        variables_.push_back(std::make_unique<ScopedVariable>(definition.variable, nullptr));
    path_ = DISTRHO::settingsLocation().path;
    if (path_.size() <= kPlaceEnd.size() || path_.compare(path_.size() - kPlaceEnd.size(), kPlaceEnd.size(), kPlaceEnd) != 0)
        throw std::runtime_error("the settings file is not where the tests expect it: " + path_);
    std::filesystem::remove_all(makerFolder(path_));
}

SettingsPlace::~SettingsPlace()
{
    std::error_code ignored;
    std::filesystem::remove_all(makerFolder(path_), ignored);
}

void SettingsPlace::write(const std::string& bytes) const
{
    std::filesystem::create_directories(fsPath(path_).parent_path());
    std::ofstream out(fsPath(path_), std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush())
        throw std::runtime_error("cannot write " + path_);
}

std::optional<std::string> SettingsPlace::read() const
{
    std::error_code error;
    if (!std::filesystem::exists(fsPath(path_), error))
        return std::nullopt;
    return lx4e2e::readFile(path_);
}

void SettingsPlace::makeFolderInItsPlace() const
{
    std::filesystem::create_directories(fsPath(path_));
}

std::vector<std::string> SettingsPlace::namesBesideIt() const
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(fsPath(path_).parent_path(), error))
        names.push_back(lx4platform::wideToUtf8(entry.path().filename().wstring()));
    return names;
}

ToolResult runTool(const std::vector<std::string>& arguments)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lx4-settings-tool-" + std::to_string(::GetCurrentProcessId()));
    std::filesystem::create_directories(folder);
    const lx4test::ProgramResult run = lx4test::runWindowsProgram(
        LX4_HOST_EXECUTABLE, arguments, lx4platform::wideToUtf8((folder / "out").wstring()),
        lx4platform::wideToUtf8((folder / "err").wstring()),
        std::chrono::minutes(2));
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    ToolResult result;
    result.exitCode = run.exitCode;
    result.out = run.out;
    result.err = run.err;
    return result;
}

} // namespace lx4settings
