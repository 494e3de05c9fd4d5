// The symbols the Linux bundle's binary exports, as the dynamic linker sees
// them. (The Windows bundle's exports: tests/windows/bundle_test.cpp.)
#include "BundleFixture.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

TEST(BundleExports, OnlyTheThreeLinuxEntryPoints)
{
    const std::string binary = lx4host::resolveModuleBinary(lx4test::bundlePath());
    const std::string command = "nm -D --defined-only '" + binary + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> exported;
    char line[512];
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
        char address[64], kind[8], name[400];
        if (std::sscanf(line, "%63s %7s %399s", address, kind, name) == 3)
            exported.insert(name);
    }
    ASSERT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(exported, (std::set<std::string>{"GetPluginFactory", "ModuleEntry", "ModuleExit"}));
}

} // namespace
