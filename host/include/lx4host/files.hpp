// Files by their UTF-8 names, on every platform: on Windows through the wide
// (UTF-16) functions, so that a name outside the ANSI code page opens too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace lx4host {

// std::fopen by a UTF-8 name: null with errno set when it cannot be opened.
std::FILE* openFile(const std::string& path, const char* mode);

// Whether files can be made in the folder: it exists and is writable.
bool isWritableFolder(const std::string& folder);

// What a path names: nothing (with the system's reason in `reason`), a
// folder, or a file of another kind.
enum class PathKind { Missing, Folder, File };
PathKind pathKind(const std::string& path, std::string& reason);

// Writes a whole file so that readers see the old contents or the new ones,
// never half of them: the bytes go to a temporary file beside it, which then
// takes the file's place. Throws Error: "cannot create '<temporary>':
// <reason>" when the temporary file cannot be made, "cannot write <what>
// '<file>': <reason>" when writing or replacing fails. Nothing is left
// behind on failure.
void replaceFileContents(const std::string& path, const std::uint8_t* data, std::size_t size, const std::string& what);

} // namespace lx4host
