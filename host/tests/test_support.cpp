/*
 * Keeps the event log that the fake module writes through an exported C function and that the
 * tests read, clear and filter, and supplies scratch folders and file readers. The log is one
 * unguarded vector, and fakeEvents() returns a reference to it, so later events and clears show
 * through that reference.
 */
#include "test_support.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <stdlib.h>

namespace {

std::vector<std::string>& events()
{
    // Created on first use, so it exists however early an event arrives.
    static std::vector<std::string> log;
    return log;
}

} // namespace

// Looked up by the fake module at ModuleEntry; see fake_plugin.cpp.
extern "C" __attribute__((visibility("default"))) void lx4FakePluginEvent(const char* event)
{
    events().emplace_back(event);
}

namespace lx4host::testing {

const std::vector<std::string>& fakeEvents()
{
    return events();
}

void clearFakeEvents()
{
    events().clear();
}

std::vector<std::string> fakeViolations()
{
    std::vector<std::string> violations;
    for (const std::string& event : events())
        if (event.rfind("violation", 0) == 0)
            violations.push_back(event);
    return violations;
}

ScratchFolder::ScratchFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "lx4-host-test-XXXXXX").string();
    // mkdtemp writes the real name over the X characters, so `pattern` then holds the folder's
    // path.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a scratch folder");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<unsigned char> readFileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string readFileText(const std::string& path)
{
    const auto bytes = readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace lx4host::testing
