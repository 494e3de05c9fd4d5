// The symbols the Linux binaries export, as the dynamic linker sees them:
// the VST3 bundle's and the CLAP file's. (The Windows bundle's exports:
// tests/windows/bundle_test.cpp.)
#include "BundleFixture.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

// The dynamic symbols a binary defines.
std::set<std::string> exportsOf(const std::string& binary)
{
    const std::string command = "nm -D --defined-only '" + binary + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (pipe == nullptr)
        return {};
    std::set<std::string> exported;
    char line[512];
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
        char address[64], kind[8], name[400];
        if (std::sscanf(line, "%63s %7s %399s", address, kind, name) == 3)
            exported.insert(name);
    }
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return exported;
}

TEST(BundleExports, OnlyTheThreeLinuxEntryPoints)
{
    EXPECT_EQ(exportsOf(lx4host::resolveModuleBinary(lx4test::bundlePath())),
              (std::set<std::string>{"GetPluginFactory", "ModuleEntry", "ModuleExit"}));
}

TEST(BundleExports, TheClapFileExportsOnlyItsEntry)
{
    EXPECT_EQ(exportsOf(LX4_CLAP_PATH), (std::set<std::string>{"clap_entry"}));
}

} // namespace
