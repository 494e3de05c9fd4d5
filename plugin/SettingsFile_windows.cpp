// The settings file on Windows: Quilbex\Tarnik Tendra LX-4 Input\settings.conf
// in the user's roaming application data folder (the known folder that
// %APPDATA% names). Windows names files in UTF-16; the plug-in speaks UTF-8.
#include "SettingsFile.hpp"

#include "platform/utf_windows.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>
#include <system_error>
#include <vector>

namespace DISTRHO {

namespace {

std::string errorText(DWORD error)
{
    return std::system_category().message(static_cast<int>(error));
}

// Either code means there is no settings file yet, whether the file itself or a folder above it is
// absent; readSettingsFile then returns default contents instead of an error.
bool isMissing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Accepts both separators. Without one the result is empty, which ends the upward walk in
// makeSettingsFolder: C:\a gives C:, and that gives an empty text.
std::wstring parentOf(const std::wstring& path)
{
    const std::size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

} // namespace

SettingsLocation settingsLocation()
{
    PWSTR folder = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder);
    if (FAILED(result)) {
        ::CoTaskMemFree(folder);
        // Room for "0x", eight hex digits and the terminating zero, 11 characters in all.
        char code[16];
        std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(result));
        return {"", std::string("the roaming application data folder is unknown (") + code + ")"};
    }
    // The conversion builds its own string, so it has to come before the shell's buffer is freed.
    const std::string path = lx4platform::wideToUtf8(folder) + "\\Quilbex\\Tarnik Tendra LX-4 Input\\settings.conf";
    ::CoTaskMemFree(folder);
    return {path, ""};
}

SettingsFileContents readSettingsFile(const std::string& path)
{
    const std::wstring name = lx4platform::utf8ToWide(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return isMissing(error) ? SettingsFileContents{} : unreadableSettingsFile(errorText(error));
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return unreadableSettingsFile("it is a folder");
    // Sharing read, write and delete lets another process save, rename or remove the file while
    // this handle is open.
    const HANDLE file = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return isMissing(error) ? SettingsFileContents{} : unreadableSettingsFile(errorText(error));
    }
    // A name can open as something other than a disk file, such as a console or pipe, where a read
    // could block; the type is therefore checked before the first ReadFile.
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        return unreadableSettingsFile("it is not a regular file");
    }

    // One byte more than the limit, so that a file that is too long can be told from one of
    // exactly kSettingsFileLimit bytes without reading the rest.
    std::string text(kSettingsFileLimit + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        DWORD count = 0;
        if (!::ReadFile(file, &text[got], static_cast<DWORD>(text.size() - got), &count, nullptr)) {
            const DWORD error = ::GetLastError();
            ::CloseHandle(file);
            return unreadableSettingsFile(errorText(error));
        }
        // A successful read of zero bytes is the end of the file.
        if (count == 0)
            break;
        got += count;
    }
    ::CloseHandle(file);
    text.resize(got);
    return settingsFileHolding(std::move(text));
}

std::string makeSettingsFolder(const std::string& path)
{
    // New folders take the application data folder's permissions, which
    // are the user's alone.
    std::vector<std::wstring> missing;
    // Walks upwards from the file's folder to the first one that exists, so `missing` holds the
    // deepest folder first.
    for (std::wstring folder = parentOf(lx4platform::utf8ToWide(path));
         !folder.empty() && ::GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES; folder = parentOf(folder))
        missing.push_back(folder);
    // CreateDirectoryW makes a single level, hence the reverse order: Quilbex before the folder
    // inside it.
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        if (::CreateDirectoryW(folder->c_str(), nullptr))
            continue;
        const DWORD error = ::GetLastError();
        // A folder that appeared since the walk, perhaps made by another instance, serves as well.
        if (error != ERROR_ALREADY_EXISTS)
            return "cannot make the folder '" + lx4platform::wideToUtf8(*folder) + "': " + errorText(error);
    }
    return "";
}

std::string settingsFileToReplace(const std::string& path)
{
    return path;
}

} // namespace DISTRHO
