// Module-wide state of the CLAP wrapper: the entry's init count, the
// folder the binary was loaded from, the factory. The entry points of
// entry_linux.cpp and entry_windows.cpp export clapEntry() as clap_entry.
#pragma once

#include "PluginExporter.hpp"
#include "clap/abi.hpp"

#include <string>

namespace DISTRHO {

// The entry the binary exports.
const clap::PluginEntry& clapEntry() noexcept;

// The folder that holds the .clap file given to init, or null before init
// or when the path names no folder.
const char* clapBundlePath() noexcept;

// The folder part of a .clap file's path ("/a/b/X.clap" -> "/a/b"), with '/'
// or '\' as separators; empty when the path has no folder part.
std::string clapFolderOf(const std::string& pluginPath);

// The plug-in factory; its answers need init to have run.
const clap::PluginFactory* clapFactory() noexcept;

} // namespace DISTRHO
