// The fuzzer's part of the framework's log, linked in place of the platform's
// LogFile_*.cpp: with DPF_CAPTURE_CONSOLE_OUTPUT set, all three of the
// framework's channels write into the ring of FrameworkLogRing.hpp.
#include "FrameworkLogRing.hpp"

#include "LogFile.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace fuzzlog {
namespace {

struct Ring {
    char* header = nullptr;
    char* data = nullptr;
    std::size_t size = 0;
    std::size_t next = 0;
    std::uint64_t lines = 0;
    std::uint64_t bytes = 0;
    char lastLine[256] = {};
    std::size_t lastLineLength = 0;
    bool lastLineOpen = false; // the last write ended inside a line
    FILE* stream = nullptr;
};

Ring ring;

void writeHeader()
{
    char text[kHeaderBytes + 1];
    std::snprintf(text, sizeof(text), "next %010zu\n", ring.next);
    std::memcpy(ring.header, text, kHeaderBytes);
}

// Keeps the text of the line being written, for lastLine().
void followLines(const char* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        if (!ring.lastLineOpen) {
            ring.lastLineLength = 0;
            ring.lastLineOpen = true;
        }
        if (bytes[i] == '\n') {
            ++ring.lines;
            ring.lastLineOpen = false;
        } else if (ring.lastLineLength < sizeof(ring.lastLine)) {
            ring.lastLine[ring.lastLineLength++] = bytes[i];
        }
    }
}

ssize_t writeToRing(void*, const char* bytes, std::size_t size)
{
    followLines(bytes, size);
    ring.bytes += size;
    // Only the newest ring.size bytes of a write can stay.
    const std::size_t kept = std::min(size, ring.size);
    const char* from = bytes + (size - kept);
    ring.next = (ring.next + (size - kept)) % ring.size;
    const std::size_t first = std::min(kept, ring.size - ring.next);
    std::memcpy(ring.data + ring.next, from, first);
    std::memcpy(ring.data, from + first, kept - first);
    ring.next = (ring.next + kept) % ring.size;
    writeHeader();
    return static_cast<ssize_t>(size);
}

} // namespace

bool open(const char* path, std::size_t ringBytes)
{
    const int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::size_t fileBytes = kHeaderBytes + ringBytes;
    void* mapped = MAP_FAILED;
    if (::ftruncate(fd, static_cast<off_t>(fileBytes)) == 0)
        mapped = ::mmap(nullptr, fileBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED)
        return false;
    ring.header = static_cast<char*>(mapped);
    ring.data = ring.header + kHeaderBytes;
    ring.size = ringBytes;
    writeHeader();
    cookie_io_functions_t functions{};
    functions.write = writeToRing;
    ring.stream = ::fopencookie(nullptr, "w", functions);
    return ring.stream != nullptr;
}

std::uint64_t lines()
{
    return ring.lines;
}

std::uint64_t bytes()
{
    return ring.bytes;
}

std::string lastLine()
{
    return std::string(ring.lastLine, ring.lastLineLength);
}

} // namespace fuzzlog

namespace DISTRHO {

FILE* openCaptureFile(const char*) noexcept
{
    return fuzzlog::ring.stream;
}

void lockStream(FILE* stream) noexcept { ::flockfile(stream); }
void unlockStream(FILE* stream) noexcept { ::funlockfile(stream); }

} // namespace DISTRHO
