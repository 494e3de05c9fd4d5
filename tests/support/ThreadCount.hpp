// Threads of this process, from /proc.
#pragma once

#include <dirent.h>
#include <thread>

namespace lx4test {

// The first thread a process creates may bring helper threads of its own
// (ThreadSanitizer's background thread), so the count starts after one
// thread has come and gone.
inline int threadCount()
{
    static const bool warmedUp = [] { std::thread([] {}).join(); return true; }();
    (void)warmedUp;
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                ++count;
        ::closedir(dir);
    }
    return count;
}

} // namespace lx4test
