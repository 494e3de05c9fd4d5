// A private X server for a test: Xvfb on a display number it picks itself
// (reported through -displayfd, so concurrent tests never collide), stopped
// when the object goes.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts an Xvfb process, learns its display number through a pipe and ends the process again in
// the destructor. The constructor does the whole start in sequence: it finds the program, spawns
// it and waits for the number. It leaves either a display string or an error text behind, so a
// caller asks running() first and then reads display() or error(). The server's output goes to a
// log file that is quoted when no number arrives and removed with the object.
extern char** environ;

namespace lx4test {

class XvfbServer {
public:
    XvfbServer()
    {
        const std::string program = findProgram("Xvfb");
        if (program.empty()) {
            error_ = "Xvfb is not installed (not found in PATH): install the Debian package xvfb";
            return;
        }
        int fds[2];
        if (::pipe(fds) != 0) {
            error_ = "pipe failed";
            return;
        }
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        log_ = "/tmp/lx4-ui-xvfb-" + std::to_string(::getpid()) + ".log";

        // The write end has no close-on-exec flag, so the child inherits it under this same
        // number.
        const std::string displayFd = std::to_string(fds[1]);
        std::vector<std::string> args = {program,  "-displayfd", displayFd, "-screen", "0", "1024x768x24",
                                         "-nolisten", "tcp"};
        // argv points into the strings of args, so args must stay unchanged until the spawn is
        // done.
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(&arg[0]);
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Descriptor 1 must already be the log here, since standard error becomes a copy of it.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            // Keeps the destructor from signalling or waiting for a process that was never
            // started.
            pid_ = -1;
            ::close(fds[0]);
            error_ = "cannot start " + program;
            return;
        }

        // Xvfb writes its display number once it accepts connections.
        std::string number;
        // At most 300 waits of 100 ms, about 30 seconds of silence. The number may arrive in
        // pieces, so only the newline ends it.
        for (int waited = 0; waited < 300 && number.find('\n') == std::string::npos; ++waited) {
            pollfd ready{fds[0], POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            char buffer[32];
            const ssize_t got = ::read(fds[0], buffer, sizeof(buffer));
            // Zero is end of file: the parent has closed its own write end, so a server that exits
            // early ends the wait here.
            if (got <= 0)
                break;
            number.append(buffer, static_cast<size_t>(got));
        }
        ::close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            // pid_ stays set, so the destructor still stops a server that is running but silent.
            error_ = "Xvfb did not report a display. Its output:\n" + readLog();
            return;
        }
        // "99\n" becomes ":99", the form a display name takes.
        display_ = ":" + number.substr(0, number.find('\n'));
    }

    ~XvfbServer()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            // Reaps the child so that no zombie stays behind, and waits again when a signal
            // interrupts the call.
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        if (!log_.empty())
            ::unlink(log_.c_str());
    }

    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool running() const { return !display_.empty(); }
    const std::string& display() const { return display_; }
    const std::string& error() const { return error_; }

private:
    std::string readLog() const
    {
        std::string text;
        const int fd = ::open(log_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return text;
        char buffer[4096];
        // A single read, so the error text quotes at most the first 4096 bytes.
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got > 0)
            text.assign(buffer, static_cast<size_t>(got));
        ::close(fd);
        return text;
    }

    static std::string findProgram(const char* name)
    {
        const char* const path = std::getenv("PATH");
        std::string folders = path != nullptr ? path : "/usr/bin:/bin";
        folders += ":/usr/bin";
        size_t start = 0;
        while (start <= folders.size()) {
            const size_t end = folders.find(':', start);
            const std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // An empty entry in PATH stands for the current directory.
            const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return std::string();
    }

    pid_t pid_ = -1;
    std::string display_;
    std::string error_;
    std::string log_;
};

} // namespace lx4test
