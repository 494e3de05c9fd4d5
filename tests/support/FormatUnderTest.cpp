#include "FormatUnderTest.hpp"

#include <algorithm>
#include <cstring>

namespace lx4test {

namespace {

std::vector<FormatUnderTest>& registered()
{
    static std::vector<FormatUnderTest> formats;
    return formats;
}

} // namespace

const std::vector<FormatUnderTest>& formatsUnderTest()
{
    return registered();
}

// Sorted by name, so that the cases' order does not hang on the order the
// linker initialises the formats' files in.
FormatRegistration::FormatRegistration(const FormatUnderTest& format)
{
    auto& formats = registered();
    formats.push_back(format);
    std::sort(formats.begin(), formats.end(),
              [](const FormatUnderTest& a, const FormatUnderTest& b) { return std::strcmp(a.name, b.name) < 0; });
}

} // namespace lx4test
