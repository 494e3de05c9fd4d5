// The settings fixture's Linux side: XDG_CONFIG_HOME names a folder inside a
// scratch folder of the test's own, which does not exist until something
// makes it; lx4-host started as the end-to-end tests start it.
#include "SettingsFixture.hpp"

#include "Settings.hpp"
#include "SettingsFile.hpp"
#include "e2e_support.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace lx4settings {

namespace {


} // namespace

// Copies the name and the earlier value into strings of its own before changing anything, because
// the pointer getenv returns may not survive the setenv or unsetenv below.
ScopedVariable::ScopedVariable(const char* name, const char* value) : name_(name)
{
    if (const char* before = std::getenv(name))
        before_ = before;
    // Null and an empty string differ here: null removes the variable, while "" leaves it set to
    // nothing.
    if (value == nullptr)
        ::unsetenv(name);
    else
        ::setenv(name, value, 1);
}

// Puts back what the constructor found, so two objects for the same name must end in the reverse
// order of their making, as locals in a scope do.
ScopedVariable::~ScopedVariable()
{
    if (before_)
        ::setenv(name_.c_str(), before_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

SettingsPlace::SettingsPlace()
{
    std::string pattern = std::filesystem::temp_directory_path().string() + "/lx4-settings-XXXXXX";
    // mkdtemp replaces the X's in the buffer it is given, so the string is passed as writable data
    // and copied to scratch_ after the call.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a scratch folder");
    scratch_ = pattern;
    const std::string configHome = scratch_ + "/config";
    // Has to be set before settingsLocation() is asked below, as the path is expected to follow
    // this variable.
    variables_.push_back(std::make_unique<ScopedVariable>("XDG_CONFIG_HOME", configHome.c_str()));
    for (const DISTRHO::SettingDefinition& definition : DISTRHO::settingDefinitions())
        variables_.push_back(std::make_unique<ScopedVariable>(definition.variable, nullptr));
    path_ = DISTRHO::settingsLocation().path;
    // Stops a test before it writes or removes a file outside the scratch folder.
    if (path_ != configHome + "/quilbex/lx4-input.conf")
        throw std::runtime_error("the settings file is not under XDG_CONFIG_HOME: " + path_);
}

SettingsPlace::~SettingsPlace()
{
    std::error_code ignored;
    // A test may leave a folder without permissions behind.
    std::filesystem::permissions(scratch_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    // The iterator enters a folder when it advances, so the rights added in the body are there in
    // time. Links are passed over, because permissions() would change what they point to.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch_, ignored))
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(scratch_, ignored);
}

void SettingsPlace::write(const std::string& bytes) const
{
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Flushing brings out errors of buffered writes, and a failed open is caught here too.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path_);
}

std::optional<std::string> SettingsPlace::read() const
{
    std::error_code error;
    if (!std::filesystem::exists(path_, error))
        return std::nullopt;
    return lx4e2e::readFile(path_);
}

void SettingsPlace::makeFolderInItsPlace() const
{
    std::filesystem::create_directories(path_);
}

std::vector<std::string> SettingsPlace::namesBesideIt() const
{
    std::vector<std::string> names;
    std::error_code error;
    // When the folder is missing the error goes to the code and the loop runs zero times, giving
    // an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path_).parent_path(), error))
        names.push_back(entry.path().filename().string());
    return names;
}

ToolResult runTool(const std::vector<std::string>& arguments)
{
    std::vector<std::string> words = {lx4e2e::kHostExecutable};
    words.insert(words.end(), arguments.begin(), arguments.end());
    ToolResult result;
    static_cast<lx4e2e::CommandResult&>(result) = lx4e2e::runCommand(words);
    return result;
}

} // namespace lx4settings
