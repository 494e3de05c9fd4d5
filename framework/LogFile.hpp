// The platform's part of the framework's log: capture files and whole lines.
#pragma once

#include <cstdio>

namespace DISTRHO {

// Opens a capture file for appending, creating it readable by its owner only.
// The files live at fixed names in a shared, world-writable folder, so a
// symbolic link (or other redirection) at the name is refused: null then, as
// for any file that cannot be opened.
FILE* openCaptureFile(const char* path) noexcept;

// Holds the stream for one line so lines of several threads never interleave.
void lockStream(FILE* stream) noexcept;
void unlockStream(FILE* stream) noexcept;

} // namespace DISTRHO
