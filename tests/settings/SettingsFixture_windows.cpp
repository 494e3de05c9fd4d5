// The settings fixture's Windows side, for a test program run under Wine:
// the file is where the plug-in looks, in the prefix's roaming application
// data folder. ctest gives this suite a Wine prefix of its own, so no other
// suite's instances read the files these tests write; the fixture removes
// the Quilbex folder before and after each test. lx4-host.exe is started
// with CreateProcessW.
#include "SettingsFixture.hpp"

#include "Settings.hpp"
#include "SettingsFile.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace lx4settings {

namespace {

const std::string kPlaceEnd = "\\Quilbex\\Tarnik Tendra LX-4 Input\\settings.conf";

std::filesystem::path fsPath(const std::string& utf8)
{
    return std::filesystem::u8path(utf8);
}

std::wstring wide(const std::string& text)
{
    return fsPath(text).wstring();
}

std::string readWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The Quilbex folder that holds the file's folder.
std::filesystem::path makerFolder(const std::string& path)
{
    return fsPath(path).parent_path().parent_path();
}

// One argument of a command line, as the C runtime reads it back.
std::wstring commandLineArgument(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

HANDLE inheritableFile(const std::filesystem::path& path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof(attributes);
    attributes.bInheritHandle = TRUE;
    const HANDLE file = ::CreateFileW(path.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &attributes, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open " + path.string());
    return file;
}

std::string withoutCarriageReturns(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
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
    return readWhole(fsPath(path_));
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
        names.push_back(entry.path().filename().u8string());
    return names;
}

ToolResult runTool(const std::vector<std::string>& arguments)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lx4-settings-tool-" + std::to_string(::GetCurrentProcessId()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path outPath = folder / "out";
    const std::filesystem::path errPath = folder / "err";

    std::wstring commandLine = commandLineArgument(wide(LX4_HOST_EXECUTABLE));
    for (const std::string& argument : arguments)
        commandLine += L" " + commandLineArgument(wide(argument));

    ToolResult result;
    {
        const HANDLE input = inheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
        const HANDLE output = inheritableFile(outPath, GENERIC_WRITE, CREATE_ALWAYS);
        const HANDLE errors = inheritableFile(errPath, GENERIC_WRITE, CREATE_ALWAYS);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input;
        startup.hStdOutput = output;
        startup.hStdError = errors;
        PROCESS_INFORMATION process{};
        const BOOL started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                              &startup, &process);
        ::CloseHandle(input);
        ::CloseHandle(output);
        ::CloseHandle(errors);
        if (!started) {
            result.err = "cannot start " LX4_HOST_EXECUTABLE;
            return result;
        }
        ::CloseHandle(process.hThread);
        if (::WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) {
            ::TerminateProcess(process.hProcess, 124);
            ::WaitForSingleObject(process.hProcess, INFINITE);
        }
        DWORD code = 0;
        ::GetExitCodeProcess(process.hProcess, &code);
        ::CloseHandle(process.hProcess);
        result.exitCode = static_cast<int>(code);
    }
    result.out = withoutCarriageReturns(readWhole(outPath));
    result.err = withoutCarriageReturns(readWhole(errPath));
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}

} // namespace lx4settings
