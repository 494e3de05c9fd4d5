// A Windows program run to its end from a test under Wine, as a command
// prompt starts it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace lx4test {

// One argument of a Windows command line, quoted as CommandLineToArgvW and
// the C runtime read it back.
std::wstring commandLineArgument(const std::wstring& argument);

struct ProgramResult {
    int exitCode = -1;
    std::string out; // with Unix line ends
    std::string err;
};

// Runs `program` (a UTF-8 path) with `arguments`: standard input from NUL,
// standard output and error into the files `outPath` and `errPath`, read
// back at the end. One still running after `limit` is ended with exit code
// 255. Throws std::runtime_error when a file cannot be opened; a program
// that cannot start gives exit code -1 and says why in `err`.
ProgramResult runWindowsProgram(const std::string& program, const std::vector<std::string>& arguments,
                                const std::string& outPath, const std::string& errPath,
                                std::chrono::milliseconds limit);

} // namespace lx4test
