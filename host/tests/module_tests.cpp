/*
 * A fake plug-in is loaded through Module, and the tests check the resolved paths, the symbols and
 * factories found, and the error text of failed loads. The fake records its entry, factory and
 * exit calls in an event list, which shows whether they ran and in what order. That list outlives
 * a single module, so tests that inspect it clear it first. FakeSwitches makes the fake misbehave
 * on purpose and has to be set before loading.
 */
#include "lx4host/errors.hpp"
#include "lx4host/module.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace lx4host {
namespace {

using testing::clearFakeEvents;
using testing::fakeEvents;
using testing::FakeSwitches;
using testing::kFakeBinary;
using testing::kFakeBundle;
using testing::ScratchFolder;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Matches the whole event text, details included, so "ModuleExit" alone would not find "ModuleExit
// live=0 factory_refs=0".
bool sawEvent(const std::string& event)
{
    const auto& events = fakeEvents();
    return std::find(events.begin(), events.end(), event) != events.end();
}

// Expects the load to fail and hands back the message; a load that succeeds is recorded as a test
// failure here.
std::string loadError(const std::string& path)
{
    std::string error;
    EXPECT_EQ(Module::tryLoad(path, error), nullptr);
    return error;
}

TEST(ResolveModuleBinary, FindsTheSharedObjectInsideABundle)
{
    const std::string binary = resolveModuleBinary(kFakeBundle);
    EXPECT_EQ(binary, kFakeBundle + "/Contents/x86_64-linux/Lx4 Fake Effect.so");
    // A trailing slash must not change the result, since the name of the shared object is derived
    // from the bundle's folder name.
    EXPECT_EQ(resolveModuleBinary(kFakeBundle + "/"), binary);
}

TEST(ResolveModuleBinary, TakesAFileAsTheSharedObjectItself)
{
    EXPECT_EQ(resolveModuleBinary(kFakeBinary), kFakeBinary);
}

TEST(Module, LoadsABundleCallsModuleEntryAndUnloadsInOrder)
{
    clearFakeEvents();
    {
        // The inner block destroys the module before the events are compared; otherwise ModuleExit
        // would be missing from the list.
        Module module(kFakeBundle);
        EXPECT_NE(module.factory(), nullptr);
        EXPECT_NE(module.handle(), nullptr);
        EXPECT_EQ(module.path(), kFakeBundle);
        EXPECT_TRUE(contains(module.binaryPath(), "/Contents/x86_64-linux/Lx4 Fake Effect.so"));
        EXPECT_NE(module.symbol("GetPluginFactory"), nullptr);
        EXPECT_EQ(module.symbol("NoSuchSymbol"), nullptr);
    }
    // The whole list is compared, so an extra, repeated or reordered call fails too. The zeros
    // show that nothing of the plug-in was still held at exit.
    EXPECT_EQ(fakeEvents(), (std::vector<std::string>{"ModuleEntry handle=set", "GetPluginFactory",
                                                      "ModuleExit live=0 factory_refs=0"}));
}

TEST(Module, LoadsTheSharedObjectDirectly)
{
    auto module = Module::load(kFakeBinary);
    EXPECT_NE(module->factory(), nullptr);
    EXPECT_EQ(module->binaryPath(), kFakeBinary);
}

TEST(Module, OffersTheNewerFactoryInterfacesWhenThePluginDoes)
{
    {
        auto module = Module::load(kFakeBundle);
        EXPECT_TRUE(module->factory2());
        EXPECT_TRUE(module->factory3());
    }
    // Declared before the module, so the switch outlives it: locals are destroyed in reverse
    // order.
    FakeSwitches switches("no-factory3");
    auto module = Module::load(kFakeBundle);
    EXPECT_TRUE(module->factory2());
    EXPECT_FALSE(module->factory3());
}

TEST(Module, ReportsAPathThatDoesNotExist)
{
    const std::string error = loadError("/no/such/Plugin.vst3");
    EXPECT_TRUE(contains(error, "'/no/such/Plugin.vst3'")) << error;
    EXPECT_TRUE(contains(error, "No such file or directory")) << error;
}

TEST(Module, ReportsAFolderThatIsNotABundle)
{
    ScratchFolder folder;
    const std::string error = loadError(folder.path());
    EXPECT_TRUE(contains(error, "not a VST3 bundle")) << error;
}

TEST(Module, ReportsABundleWithoutABinaryForThisMachine)
{
    ScratchFolder folder;
    const std::string bundle = folder.file("Empty.vst3");
    // The architecture folder exists but is empty, so the failure is about the file. Empty.vst3
    // must lead to Empty.so in the message.
    std::filesystem::create_directories(bundle + "/Contents/x86_64-linux");
    const std::string error = loadError(bundle);
    EXPECT_TRUE(contains(error, "Empty.vst3/Contents/x86_64-linux/Empty.so")) << error;
}

TEST(Module, ReportsAFileThatIsNotASharedObject)
{
    ScratchFolder folder;
    const std::string path = folder.file("junk.so");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the load is tried.
    std::ofstream(path) << "not an ELF file";
    const std::string error = loadError(path);
    EXPECT_TRUE(contains(error, "cannot load '" + path + "'")) << error;
}

TEST(Module, ReportsModuleEntryAnsweringFalseAndDoesNotCallModuleExit)
{
    FakeSwitches switches("entry-false");
    clearFakeEvents();
    const std::string error = loadError(kFakeBundle);
    EXPECT_TRUE(contains(error, "ModuleEntry")) << error;
    EXPECT_TRUE(contains(error, "returned false")) << error;
    // A refused entry ends the load at once: no factory is requested, and no exit is owed for an
    // entry that did not succeed.
    EXPECT_FALSE(sawEvent("GetPluginFactory"));
    // Compares only the start of each event, because the exit event carries varying counts after
    // its name.
    EXPECT_TRUE(std::none_of(fakeEvents().begin(), fakeEvents().end(),
                             [](const std::string& event) { return event.rfind("ModuleExit", 0) == 0; }));
}

TEST(Module, ReportsAMissingFactoryAndStillCallsModuleExit)
{
    FakeSwitches switches("no-factory");
    clearFakeEvents();
    const std::string error = loadError(kFakeBundle);
    EXPECT_TRUE(contains(error, "GetPluginFactory")) << error;
    // Here ModuleEntry had succeeded, so the failed load must balance it with an exit before
    // giving up.
    EXPECT_TRUE(sawEvent("ModuleExit live=0 factory_refs=0"));
}

TEST(Module, ThrowsErrorFromTheConstructor)
{
    // The constructor has no error string to fill as tryLoad does, so the failure arrives as an
    // exception.
    EXPECT_THROW(Module("/no/such/Plugin.vst3"), Error);
}

} // namespace
} // namespace lx4host
