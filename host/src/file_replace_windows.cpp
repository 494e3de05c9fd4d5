/*
 * Replaces a file by writing a temporary one beside it and moving that over the path. After a
 * failed write or move the temporary file is deleted and an Error is thrown.
 */
#include "lx4host/file_replace.hpp"

#include "lx4host/errors.hpp"

#include <windows.h>

#include <algorithm>
#include <system_error>

namespace lx4host {

namespace {

// Takes the code as an argument, so the caller fixes which failure is reported.
std::string systemError(const std::string& what, const std::string& path, DWORD code)
{
    return what + " '" + path + "': " + std::system_category().message(static_cast<int>(code));
}

// Paths arrive in the ANSI code page, as the C runtime reads the command line.
std::wstring wide(const std::string& text)
{
    if (text.empty())
        return {};
    // The first call just measures. The length is passed explicitly, so no terminator is counted.
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
    return result;
}

} // namespace

void replaceFileContents(const std::string& path, const std::uint8_t* data, std::size_t size, const std::string& what)
{
    const std::string temporary = path + ".tmp-" + std::to_string(GetCurrentProcessId());
    const std::wstring wideTemporary = wide(temporary);
    // CREATE_NEW fails if the name is taken, and share mode 0 keeps others from opening the file
    // meanwhile.
    const HANDLE file = CreateFileW(wideTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw Error(systemError("cannot create", temporary, GetLastError()));
    std::size_t written = 0;
    while (written < size) {
        // WriteFile counts in 32 bits, so 5 GiB goes out in at least five portions of up to 1 GiB.
        const DWORD portion = static_cast<DWORD>(std::min<std::size_t>(size - written, 1u << 30));
        DWORD wrote = 0;
        if (!WriteFile(file, data + written, portion, &wrote, nullptr) || wrote == 0) {
            // Composed before the clean-up calls, which may change the last error.
            const std::string message = systemError("cannot write " + what, temporary, GetLastError());
            // An open handle without delete sharing would make the deletion fail.
            CloseHandle(file);
            DeleteFileW(wideTemporary.c_str());
            throw Error(message);
        }
        written += wrote;
    }
    // MoveFileEx replaces an existing file in one step, as rename() does on
    // POSIX systems.
    if (!CloseHandle(file) ||
        !MoveFileExW(wideTemporary.c_str(), wide(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const std::string message = systemError("cannot write " + what, path, GetLastError());
        DeleteFileW(wideTemporary.c_str());
        throw Error(message);
    }
}

} // namespace lx4host
