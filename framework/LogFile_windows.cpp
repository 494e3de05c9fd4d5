// The log's capture files and line locking on Windows.
#include "LogFile.hpp"

#include "platform/utf_windows.hpp"

#include <fcntl.h>
#include <io.h>
#include <string>

#include <windows.h>

#include <sddl.h>

namespace DISTRHO {

namespace {

// A new file's access list: full access for the user running the process and
// nobody else, not inherited from the folder.
class OwnerOnly {
public:
    OwnerOnly() noexcept
    {
        try {
            const std::wstring user = userSid();
            if (user.empty())
                return;
            const std::wstring sddl = L"D:P(A;;FA;;;" + user + L")";
            if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_, nullptr)) {
                attributes_.nLength = sizeof(attributes_);
                attributes_.lpSecurityDescriptor = descriptor_;
                attributes_.bInheritHandle = FALSE;
            }
        } catch (...) {
            descriptor_ = nullptr;
        }
    }
    ~OwnerOnly()
    {
        if (descriptor_ != nullptr)
            ::LocalFree(descriptor_);
    }
    OwnerOnly(const OwnerOnly&) = delete;
    OwnerOnly& operator=(const OwnerOnly&) = delete;

    // Null when the descriptor could not be built: the folder's defaults then.
    SECURITY_ATTRIBUTES* attributes() noexcept { return descriptor_ != nullptr ? &attributes_ : nullptr; }

private:
    // The process user's SID as text ("S-1-5-21-..."); empty when unknown.
    static std::wstring userSid() noexcept
    {
        std::wstring text;
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
            return text;
        alignas(TOKEN_USER) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
        DWORD size = 0;
        wchar_t* sid = nullptr;
        if (::GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size)
            && ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
            try {
                text = sid;
            } catch (...) {
                text.clear();
            }
            ::LocalFree(sid);
        }
        ::CloseHandle(token);
        return text;
    }

    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

} // namespace

FILE* openCaptureFile(const char* path) noexcept
{
    // A malformed name is refused rather than opened as another file.
    if (!lx4platform::isValidUtf8(path))
        return nullptr;
    std::wstring widePath;
    try {
        widePath = lx4platform::utf8ToWide(path);
    } catch (...) {
        return nullptr;
    }

    // The reparse point itself is opened, not what it points at, so that it can
    // be recognised and refused.
    OwnerOnly security;
    const HANDLE handle = ::CreateFileW(widePath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        security.attributes(), OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle, &information)
        || (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        ::CloseHandle(handle);
        return nullptr;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_WRONLY);
    if (fd < 0) {
        ::CloseHandle(handle);
        return nullptr;
    }
    FILE* const file = ::_fdopen(fd, "a");
    if (file == nullptr)
        ::_close(fd);
    return file;
}

void lockStream(FILE* stream) noexcept { ::_lock_file(stream); }
void unlockStream(FILE* stream) noexcept { ::_unlock_file(stream); }

} // namespace DISTRHO
