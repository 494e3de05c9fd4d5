// Open file descriptors of this process.
#pragma once

#include <fcntl.h>

namespace lx4test {

inline int openDescriptors()
{
    int count = 0;
    for (int descriptor = 0; descriptor < 4096; ++descriptor)
        count += ::fcntl(descriptor, F_GETFD) != -1 ? 1 : 0;
    return count;
}

} // namespace lx4test
