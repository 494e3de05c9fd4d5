// Where the settings file lives and how it is read and made room for, per
// platform: SettingsFile_linux.cpp ($XDG_CONFIG_HOME/quilbex/lx4-input.conf)
// and SettingsFile_windows.cpp (the roaming application data folder's
// Quilbex\Tarnik Tendra LX-4 Input\settings.conf). Paths are UTF-8.
#pragma once

#include "Settings.hpp"

#include <string>

namespace DISTRHO {

struct SettingsLocation {
    std::string path;    // empty when no folder can hold the file
    std::string problem; // then why, e.g. "HOME is not set"
};
SettingsLocation settingsLocation();

// At most kSettingsFileLimit bytes of the file, never blocking: anything but
// a regular file at the path (a folder, a FIFO, a device) is refused
// without being read. A path that does not exist is `missing`.
SettingsFileContents readSettingsFile(const std::string& path);

// Makes the folders the file goes in that do not exist yet, accessible to
// the user alone where the platform sets such permissions. Returns an empty
// text, or why a folder could not be made.
std::string makeSettingsFolder(const std::string& path);

// The file that writing the settings must replace: where a symbolic link at
// the path points, so that a linked file stays linked; else the path itself.
std::string settingsFileToReplace(const std::string& path);

} // namespace DISTRHO
