// The settings file on Linux: $XDG_CONFIG_HOME/quilbex/lx4-input.conf, with
// ~/.config in place of a variable that is unset, empty or not an absolute
// path, as the XDG base directory rule says. The rest is plain POSIX.
#include "SettingsFile.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace DISTRHO {

namespace {

bool isAbsolute(const char* path)
{
    return path != nullptr && path[0] == '/';
}

std::string errorText(int error)
{
    return std::generic_category().message(error);
}

// HOME, or the user database's home folder when HOME does not name one.
std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    if (isAbsolute(home))
        return home;
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        isAbsolute(found->pw_dir))
        return found->pw_dir;
    return "";
}

std::string kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "it is a folder";
    if (S_ISFIFO(mode))
        return "it is a FIFO, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "it is a device, not a regular file";
    if (S_ISSOCK(mode))
        return "it is a socket, not a regular file";
    return "it is not a regular file";
}

std::string parentOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

} // namespace

SettingsLocation settingsLocation()
{
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    if (isAbsolute(configHome)) {
        folder = configHome;
    } else {
        const std::string home = homeFolder();
        if (home.empty())
            return {"", "neither XDG_CONFIG_HOME nor HOME names an absolute folder, and the user has no home folder"};
        folder = home + "/.config";
    }
    return {folder + "/quilbex/lx4-input.conf", ""};
}

SettingsFileContents readSettingsFile(const std::string& path)
{
    // The type is looked at before opening, so that nothing is opened that
    // could block or answer an open (a FIFO, a device); O_NONBLOCK covers a
    // path swapped for one in between.
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0)
        return errno == ENOENT ? SettingsFileContents{} : unreadableSettingsFile(errorText(errno));
    if (!S_ISREG(info.st_mode))
        return unreadableSettingsFile(kindOf(info.st_mode));
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? SettingsFileContents{} : unreadableSettingsFile(errorText(errno));
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const std::string problem = kindOf(info.st_mode);
        ::close(fd);
        return unreadableSettingsFile(problem);
    }

    std::string text(kSettingsFileLimit + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t count = ::read(fd, &text[got], text.size() - got);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            const int error = errno;
            ::close(fd);
            return unreadableSettingsFile(errorText(error));
        }
        if (count == 0)
            break;
        got += static_cast<std::size_t>(count);
    }
    ::close(fd);
    text.resize(got);
    return settingsFileHolding(std::move(text));
}

std::string makeSettingsFolder(const std::string& path)
{
    std::vector<std::string> missing;
    struct stat info{};
    for (std::string folder = parentOf(path); !folder.empty() && ::stat(folder.c_str(), &info) != 0;
         folder = parentOf(folder))
        missing.push_back(folder);
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder)
        if (::mkdir(folder->c_str(), 0700) != 0 && errno != EEXIST)
            return "cannot make the folder '" + *folder + "': " + errorText(errno);
    return "";
}

std::string settingsFileToReplace(const std::string& path)
{
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return path;
    char target[PATH_MAX];
    return ::realpath(path.c_str(), target) != nullptr ? std::string(target) : path;
}

} // namespace DISTRHO
