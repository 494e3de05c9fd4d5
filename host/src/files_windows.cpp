/*
 * Offers the same file operations through the Windows API, converting UTF-8 paths to wide strings
 * before each call. Replacing a file writes a temporary one beside it, flushes and closes it, and
 * then moves it over the target; a failure on the way deletes the temporary file and throws.
 */
#include "lx4host/files.hpp"

#include "lx4host/errors.hpp"
#include "platform/utf_windows.hpp"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <system_error>

namespace lx4host {

namespace {

std::string systemError(const std::string& what, const std::string& path, DWORD code)
{
    return what + " '" + path + "': " + std::system_category().message(static_cast<int>(code));
}

} // namespace

std::FILE* openFile(const std::string& path, const char* mode)
{
    // The wide call is needed because plain fopen would read the path in the process's code page,
    // not as UTF-8.
    return _wfopen(lx4platform::utf8ToWide(path).c_str(), lx4platform::utf8ToWide(mode).c_str());
}

bool isWritableFolder(const std::string& folder)
{
    return _waccess(lx4platform::utf8ToWide(folder).c_str(), 2) == 0; // 2: write permission
}

PathKind pathKind(const std::string& path, std::string& reason)
{
    const DWORD attributes = ::GetFileAttributesW(lx4platform::utf8ToWide(path).c_str());
    // Any failure to read the attributes counts as Missing, with the cause in reason, which
    // otherwise stays as it was.
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        reason = std::system_category().message(static_cast<int>(::GetLastError()));
        return PathKind::Missing;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder : PathKind::File;
}

void replaceFileContents(const std::string& path, const std::uint8_t* data, std::size_t size, const std::string& what)
{
    const std::string temporary = path + ".tmp-" + std::to_string(GetCurrentProcessId());
    const std::wstring wideTemporary = lx4platform::utf8ToWide(temporary);
    // CREATE_NEW fails if the name exists already, and the share mode of 0 keeps others from
    // opening the file while it is written.
    const HANDLE file = CreateFileW(wideTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw Error(systemError("cannot create", temporary, GetLastError()));
    std::size_t written = 0;
    while (written < size) {
        // WriteFile takes a 32-bit count, so large data goes in portions of at most 1 GiB: 2.5 GiB
        // takes at least three writes.
        const DWORD portion = static_cast<DWORD>(std::min<std::size_t>(size - written, 1u << 30));
        DWORD wrote = 0;
        if (!WriteFile(file, data + written, portion, &wrote, nullptr) || wrote == 0) {
            // The text is made before the clean-up calls, which can change the last error.
            const std::string message = systemError("cannot write " + what, temporary, GetLastError());
            CloseHandle(file);
            DeleteFileW(wideTemporary.c_str());
            throw Error(message);
        }
        written += wrote;
    }
    // On the disk before it takes the file's place, so that even a crash of
    // the machine leaves the old contents or the new ones. MoveFileEx
    // replaces an existing file in one step, as rename() does on POSIX
    // systems.
    const bool flushed = FlushFileBuffers(file) != 0;
    // CloseHandle stands first so that it runs even when the flush failed. The file must be closed
    // before the move, as it was opened without sharing.
    if (!CloseHandle(file) || !flushed ||
        !MoveFileExW(wideTemporary.c_str(), lx4platform::utf8ToWide(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const std::string message = systemError("cannot write " + what, path, GetLastError());
        DeleteFileW(wideTemporary.c_str());
        throw Error(message);
    }
}

} // namespace lx4host
