// The host's CLAP side against the fake CLAP plug-in: which paths it takes
// for CLAP, what it refuses to load and why, and the order and threads of
// the calls it makes.
#include "test_support.hpp"

#include "lx4host/clap_module.hpp"
#include "lx4host/clap_plugin_instance.hpp"
#include "lx4host/errors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace lx4host {
namespace {

using testing::clearFakeEvents;
using testing::FakeSwitches;
using testing::fakeEvents;
using testing::fakeViolations;
using testing::kFakeBinary;
using testing::kFakeClap;
using testing::ScratchFolder;

TEST(ClapPath, IsANameEndingInDotClapInAnyCase)
{
    // Only the end of the last path component counts, a trailing slash is ignored, and ".clap"
    // alone has no name before the ending and is refused.
    const std::pair<const char*, bool> cases[] = {
        {"a/Plug.clap", true},      {"Plug.CLAP", true},        {"C:\\Plug-ins\\Plug.Clap", true},
        {"dir.clap/", true},        {".clap", false},           {"Plug.vst3", false},
        {"Plug.clap.so", false},    {"Plug.vst3/Contents", false}, {"", false},
    };
    for (const auto& [path, isClap] : cases)
        EXPECT_EQ(isClapPath(path), isClap) << path;
}

// Turns the result of a load into text. A load that succeeds against expectation yields
// "(loaded)", which matches none of the expected messages and shows up in the failure output.
std::string loadError(const std::string& path)
{
    try {
        ClapModule module(path);
    } catch (const Error& error) {
        return error.what();
    }
    return "(loaded)";
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(ClapModule, NamesWhatKeepsAFileFromLoading)
{
    ScratchFolder folder;
    const std::string text = folder.file("text.clap");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the file is loaded.
    std::ofstream(text) << "not a shared object";
    const std::string vst3Binary = folder.file("vst3 module.clap");
    // A real shared library under a CLAP name: the system can load it, so the failure has to come
    // from the missing clap_entry.
    std::filesystem::copy_file(kFakeBinary, vst3Binary);
    std::filesystem::create_directory(folder.file("folder.clap"));

    // The cases go from the file system through the dynamic loader to the plug-in's own entry
    // point. Messages are compared by part, because the loader's own words can follow.
    const struct {
        std::string path;
        const char* switches;
        std::string message;
    } cases[] = {
        {folder.file("missing.clap"), "", "cannot open plug-in '" + folder.file("missing.clap") + "': No such file"},
        {folder.file("folder.clap"), "", "is a folder, not a CLAP plug-in file"},
        {text, "", "cannot load '" + text + "'"},
        {vst3Binary, "", "'" + vst3Binary + "' does not export clap_entry"},
        {kFakeClap, "fail=entry-init", "clap_entry.init of '" + kFakeClap + "' returned false"},
        {kFakeClap, "no-factory", "'" + kFakeClap + "' offers no plug-in factory"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop, so that each case has its own switches, set before the module
        // is loaded.
        const FakeSwitches switches(c.switches);
        const std::string message = loadError(c.path);
        EXPECT_TRUE(contains(message, c.message)) << c.path << " (" << c.switches << "): " << message;
    }
}

TEST(ClapModule, InitsWithItsPathAndDeinitsOnceWhenTheLastUserGoes)
{
    clearFakeEvents();
    {
        auto module = ClapModule::load(kFakeClap);
        EXPECT_EQ(module->pluginCount(), 1u);
        ASSERT_NE(module->descriptor(0), nullptr);
        EXPECT_STREQ(module->descriptor(0)->id, "org.lx4.fake-clap");
        ClapPluginInstance instance(module);
        // Gives up the test's own reference. The instance is now the last user, so the module must
        // stay initialised until the block ends.
        module.reset();
        EXPECT_EQ(std::count(fakeEvents().begin(), fakeEvents().end(), "entry deinit"), 0)
            << "an instance keeps its module";
    }
    // Read after the block, when the instance is gone too: init came first, deinit last and only
    // once.
    EXPECT_EQ(fakeEvents().front(), "entry init " + kFakeClap);
    EXPECT_EQ(fakeEvents().back(), "entry deinit");
    EXPECT_EQ(std::count(fakeEvents().begin(), fakeEvents().end(), "entry deinit"), 1);
}

TEST(ClapPluginInstance, DrivesThePluginInHostOrderOnTheThreadsItNames)
{
    clearFakeEvents();
    {
        ClapPluginInstance instance(ClapModule::load(kFakeClap));
        instance.loadState({'a', 'b', 'c'});
        instance.start(48000.0, 64);
        // The input is silent, but the fake answers with a different constant on each channel, so
        // swapped channels or a lost sign would be noticed.
        float in[2][64] = {}, out[2][64] = {};
        float* inputs[2] = {in[0], in[1]};
        float* outputs[2] = {out[0], out[1]};
        EXPECT_EQ(instance.processStereo(inputs, outputs, 64), clap::kProcessContinue);
        EXPECT_EQ(out[0][10], 0.5f);
        EXPECT_EQ(out[1][10], -0.25f);
        instance.stop();
        EXPECT_EQ(instance.saveState(), (std::vector<uint8_t>{'a', 'b', 'c'}));
    }
    // The complete list in order: state goes in before activation and is saved after deactivation.
    // The fake's process call leaves no event, so none is expected between start and stop.
    const std::vector<std::string> expected = {
        "entry init " + kFakeClap, "create org.lx4.fake-clap", "init", "load", "activate 48000 1 64",
        "start_processing", "stop_processing", "deactivate", "save", "destroy", "entry deinit",
    };
    EXPECT_EQ(fakeEvents(), expected);
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(fakeViolations().empty()) << fakeViolations().front();
}

TEST(ClapPluginInstance, AnotherThreadIsNeitherTheMainNorTheAudioThread)
{
    // The instance is created on this thread, which thereby becomes the main thread for the checks
    // below.
    ClapPluginInstance instance(ClapModule::load(kFakeClap));
    const clap::Host& host = instance.host();
    const auto* check = static_cast<const clap::HostThreadCheck*>(host.getExtension(&host, clap::kExtThreadCheck));
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->isMainThread(&host));
    EXPECT_FALSE(check->isAudioThread(&host));
    // Both start as true, so the expectations fail unless the thread really stored false.
    bool main = true, audio = true;
    // join() comes before the results are read; without it they would be read while the thread may
    // still be writing.
    std::thread([&] {
        main = check->isMainThread(&host);
        audio = check->isAudioThread(&host);
    }).join();
    EXPECT_FALSE(main);
    EXPECT_FALSE(audio);
}

TEST(ClapPluginInstance, NamesThePluginCallThatFailed)
{
    // Each switch makes one plug-in call fail, and the whole message is compared, so blaming a
    // neighbouring call would fail the test.
    const std::pair<const char*, const char*> cases[] = {
        {"fail=create", "the plug-in's create_plugin answered null"},
        {"fail=init", "the plug-in's init answered false"},
        {"fail=activate", "the plug-in's activate answered false"},
        {"fail=start_processing", "the plug-in's start_processing answered false"},
        {"fail=save", "the plug-in's state save answered false"},
        {"fail=load", "the plug-in's state load answered false"},
    };
    for (const auto& [switchText, message] : cases) {
        const FakeSwitches switches(switchText);
        clearFakeEvents();
        std::string what = "(no failure)";
        try {
            // The calls cover every step named above; the first that fails ends the block. The
            // instance is destroyed before `what` is compared, so the events below include the
            // teardown.
            ClapPluginInstance instance(ClapModule::load(kFakeClap));
            instance.start(48000.0, 64);
            instance.stop();
            instance.saveState();
            instance.loadState({});
        } catch (const Error& error) {
            what = error.what();
        }
        EXPECT_EQ(what, message) << switchText;
        EXPECT_TRUE(fakeViolations().empty()) << switchText << ": " << fakeViolations().front();
        // Holds for failures inside the constructor too, where no instance exists whose destructor
        // could clean up.
        EXPECT_EQ(fakeEvents().back(), "entry deinit") << switchText << ": torn down after the failure";
    }
}

TEST(ClapPluginInstance, AFactoryWithoutPluginsIsAnError)
{
    // Here the factory exists but lists nothing, unlike "no-factory" above, where the factory
    // itself is missing.
    const FakeSwitches switches("no-plugins");
    EXPECT_THROW(ClapPluginInstance(ClapModule::load(kFakeClap)), Error);
}

} // namespace
} // namespace lx4host
