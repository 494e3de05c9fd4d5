// The user's settings file for one test, on either platform, and lx4-host
// run as a user runs it. What differs per platform is in
// SettingsFixture_linux.cpp (XDG_CONFIG_HOME naming a scratch folder) and
// SettingsFixture_windows.cpp (the Wine prefix's own roaming application
// data folder, in a prefix no other suite uses), one of which the build
// links in.
#pragma once

#include "host_report.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lx4settings {

// Sets a variable of this process (nullptr: removes it) for the life of
// the object; children started meanwhile inherit it.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> before_;
};

// Where settingsLocation() points during the test, with neither the file
// nor its folders there at the start; all of it gone at the end. The four
// settings' variables are removed meanwhile.
class SettingsPlace {
public:
    SettingsPlace();
    ~SettingsPlace();
    SettingsPlace(const SettingsPlace&) = delete;
    SettingsPlace& operator=(const SettingsPlace&) = delete;

    // The file's path as the plug-in's code gives it.
    const std::string& path() const noexcept { return path_; }
    // Writes these bytes as the file, making its folders.
    void write(const std::string& bytes) const;
    // The file's bytes; nothing when there is no file.
    std::optional<std::string> read() const;
    // A folder in the file's place.
    void makeFolderInItsPlace() const;
    // The names in the file's folder.
    std::vector<std::string> namesBesideIt() const;

private:
    std::string path_;
    std::string scratch_; // a folder of the place's own, or empty
    std::vector<std::unique_ptr<ScopedVariable>> variables_;
};

struct ToolResult : lx4e2e::CommandResult {
    // The value of a "key: value" line of the report, or "(missing)".
    std::string item(const std::string& key) const { return lx4e2e::reportItem(out, key).value_or("(missing)"); }
};

// lx4-host run to its end with these arguments, in this process's
// environment; its output with Unix line ends.
ToolResult runTool(const std::vector<std::string>& arguments);

} // namespace lx4settings
