/*
 * Wraps POSIX file calls and puts the system's reason into the errors it reports. Replacing a file
 * goes through a temporary file beside it that is renamed over the target, so a failed write
 * leaves the old contents alone.
 */
#include "lx4host/files.hpp"

#include "lx4host/errors.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lx4host {

namespace {

// Reads errno, so it must run before another call can change it.
std::string systemError(const std::string& what, const std::string& path)
{
    return what + " '" + path + "': " + std::strerror(errno);
}

} // namespace

std::FILE* openFile(const std::string& path, const char* mode)
{
    return std::fopen(path.c_str(), mode);
}

bool isWritableFolder(const std::string& folder)
{
    return ::access(folder.c_str(), W_OK) == 0;
}

PathKind pathKind(const std::string& path, std::string& reason)
{
    struct stat status {};
    // stat() follows symbolic links, so a link to a folder is a Folder and a dangling link is
    // Missing. Other failures count as Missing too, with the cause in reason.
    if (::stat(path.c_str(), &status) != 0) {
        reason = std::strerror(errno);
        return PathKind::Missing;
    }
    return S_ISDIR(status.st_mode) ? PathKind::Folder : PathKind::File;
}

void replaceFileContents(const std::string& path, const std::uint8_t* data, std::size_t size, const std::string& what)
{
    // In the target's own folder, since rename() cannot cross file systems.
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    // O_EXCL refuses a name that already exists instead of overwriting it.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        throw Error(systemError("cannot create", temporary));
    std::size_t written = 0;
    while (written < size) {
        const ssize_t wrote = ::write(fd, data + written, size - written);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            const std::string message = systemError("cannot write " + what, temporary);
            ::close(fd);
            ::unlink(temporary.c_str());
            throw Error(message);
        }
        // write() may take only part of the data; the next turn goes on from there.
        written += static_cast<std::size_t>(wrote);
    }
    // On the disk before it takes the file's place, so that even a crash of
    // the machine leaves the old contents or the new ones.
    int error = ::fsync(fd) == 0 ? 0 : errno;
    // Closes even after a failed fsync(), and keeps the first error.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        errno = error;
        const std::string message = systemError("cannot write " + what, path);
        ::unlink(temporary.c_str());
        throw Error(message);
    }
}

} // namespace lx4host
