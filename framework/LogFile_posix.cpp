// The log's capture files and line locking on Linux and macOS.
#include "LogFile.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace DISTRHO {

FILE* openCaptureFile(const char* path) noexcept
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    FILE* const file = ::fdopen(fd, "a");
    if (file == nullptr)
        ::close(fd);
    return file;
}

void lockStream(FILE* stream) noexcept { ::flockfile(stream); }
void unlockStream(FILE* stream) noexcept { ::funlockfile(stream); }

} // namespace DISTRHO
