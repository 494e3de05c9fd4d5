// The framework's diagnostic lines ("[dpf] ...") that an action writes to
// standard error, for tests that count a call's refusals.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace lx4test {

inline std::vector<std::string> diagnosticsOf(const std::function<void()>& action)
{
    ::testing::internal::CaptureStderr();
    action();
    std::istringstream written(::testing::internal::GetCapturedStderr());
    std::vector<std::string> lines;
    for (std::string line; std::getline(written, line);)
        if (line.rfind("[dpf] ", 0) == 0)
            lines.push_back(line);
    return lines;
}

} // namespace lx4test
