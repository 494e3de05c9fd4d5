/*
 * Turns printf-style messages into prefixed, flushed lines on one of three destinations. The
 * public functions differ only in the index they hand to writeLine(), which asks destination() for
 * the stream and holds its lock for the whole line. The streams are chosen once per process, at
 * the first message.
 */
#include "Log.hpp"

#include "LogFile.hpp"

#include <cstdarg>
#include <cstdlib>
#include <mutex>

namespace DISTRHO {
namespace {

struct Channel {
    FILE* standard;
    const char* capturePath;
};

// The index is not checked, so callers must pass 0, 1 or 2.
FILE* destination(int which) noexcept
{
    static const Channel channels[3] = {
        {stdout, "/tmp/dpf.stdout.log"},
        {stderr, "/tmp/dpf.stderr.log"},
        {stderr, "/tmp/dpf.stderr2.log"},
    };
    static FILE* files[3] = {};
    static std::once_flag opened;
    // Threads logging for the first time together wait here until all three entries are filled.
    // Only the variable's presence counts, so even an empty value turns capture on, and later
    // changes to it have no effect.
    std::call_once(opened, [] {
        const bool capture = std::getenv("DPF_CAPTURE_CONSOLE_OUTPUT") != nullptr;
        for (int i = 0; i < 3; ++i) {
            FILE* const file = capture ? openCaptureFile(channels[i].capturePath) : nullptr;
            // A capture file that cannot be opened falls back to its standard stream, so the entry
            // is not left null by a failed open.
            files[i] = file != nullptr ? file : channels[i].standard;
        }
    });
    return files[which];
}

void writeLine(int which, const char* fmt, va_list args) noexcept
{
    FILE* const out = destination(which);
    // One locked sequence per line so lines from several threads never interleave.
    lockStream(out);
    std::fputs("[dpf] ", out);
    std::vfprintf(out, fmt, args);
    std::fputc('\n', out);
    std::fflush(out);
    unlockStream(out);
}

} // namespace

void d_stdout(const char* fmt, ...) noexcept
{
    va_list args;
    va_start(args, fmt);
    writeLine(0, fmt, args);
    va_end(args);
}

void d_stderr(const char* fmt, ...) noexcept
{
    va_list args;
    va_start(args, fmt);
    writeLine(1, fmt, args);
    va_end(args);
}

void d_stderr2(const char* fmt, ...) noexcept
{
    va_list args;
    va_start(args, fmt);
    writeLine(2, fmt, args);
    va_end(args);
}

void d_safe_assert(const char* assertion, const char* file, int line) noexcept
{
    d_stderr2("assertion failure: \"%s\" in file %s, line %i", assertion, file, line);
}

} // namespace DISTRHO
