/*
 * Starts a Windows program with its three standard handles redirected to files, waits for it up to
 * a limit and returns its exit code and the text it wrote. The arguments are first joined into one
 * command line, each quoted so that the C runtime splits it back into the same strings. The files
 * are opened as inheritable handles, passed on at process creation and closed here straight
 * afterwards. Only after the process has ended are the two output files read back, with their
 * carriage returns removed.
 */
#include "WindowsProgram.hpp"

#include "platform/utf_windows.hpp"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace lx4test {

namespace {

// Opens a file with a handle that a child process can inherit, or throws with the path and the
// Windows error.
HANDLE inheritableFile(const std::string& path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof(attributes);
    attributes.bInheritHandle = TRUE;
    const HANDLE file = ::CreateFileW(lx4platform::utf8ToWide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &attributes, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open " + path + " (error " + std::to_string(::GetLastError()) + ")");
    return file;
}

std::string readWithUnixLineEnds(const std::string& path)
{
    std::ifstream in(std::filesystem::path(lx4platform::utf8ToWide(path)), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Drops every carriage return, not just those before a line feed: "a\r\nb\rc" becomes "a\nbc".
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

} // namespace

std::wstring commandLineArgument(const std::wstring& argument)
{
    // An empty argument has to be quoted too, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: there each is doubled and one more escapes
        // the quote, so a\"b becomes "a\\\"b". Before other characters they are written as they
        // came.
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    // Trailing backslashes stand before the closing quote, so they are doubled to keep it from
    // being escaped.
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

ProgramResult runWindowsProgram(const std::string& program, const std::vector<std::string>& arguments,
                                const std::string& outPath, const std::string& errPath,
                                std::chrono::milliseconds limit)
{
    std::wstring commandLine = commandLineArgument(lx4platform::utf8ToWide(program));
    for (const std::string& argument : arguments)
        commandLine += L" " + commandLineArgument(lx4platform::utf8ToWide(argument));

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
    startup.hStdOutput = inheritableFile(outPath, GENERIC_WRITE, CREATE_ALWAYS);
    startup.hStdError = inheritableFile(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    PROCESS_INFORMATION process{};
    ProgramResult result;
    const BOOL started =
        ::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    // Read before the handles are closed, since a later Windows call may overwrite the error.
    const DWORD startError = ::GetLastError();
    for (const HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
        ::CloseHandle(handle);
    if (!started) {
        result.err = "cannot start " + program + " (error " + std::to_string(startError) + ")";
        return result;
    }
    ::CloseHandle(process.hThread);
    if (::WaitForSingleObject(process.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.hProcess, 255);
        ::WaitForSingleObject(process.hProcess, INFINITE);
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hProcess);
    result.exitCode = static_cast<int>(code);
    result.out = readWithUnixLineEnds(outPath);
    result.err = readWithUnixLineEnds(errPath);
    return result;
}

} // namespace lx4test
