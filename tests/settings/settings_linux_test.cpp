// What only Linux shows of the settings file: the XDG rule for its folder,
// a FIFO or a device in its place, a link to it, the folders' permissions,
// and a write killed halfway.
#include "SettingsFixture.hpp"

#include "Settings.hpp"
#include "SettingsFile.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

namespace lx4settings {
namespace {

namespace fs = std::filesystem;
using DISTRHO::SettingKey;
using DISTRHO::SettingOrigin;
using DISTRHO::Settings;
using Status = DISTRHO::SettingsFileContents::Status;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The home folder comes from the user database and not from HOME, because the rows below change or
// unset HOME. The result is copied into a string, as getpwuid hands out storage that a later call
// may overwrite. It is empty when the user has no entry.
std::string userHome()
{
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

// Null and "" are different cases: a variable that is unset and one that is set to nothing.
struct LocationRow {
    const char* name;
    const char* configHome; // null: unset
    const char* home;       // null: unset
    std::string expected;   // "~" stands for the user database's home folder
};

void PrintTo(const LocationRow& row, std::ostream* out) { *out << row.name; }

// Only absolute folders count. An empty or relative XDG_CONFIG_HOME is passed over as if unset, so
// "conf" with HOME at /home/u gives /home/u/.config. A relative HOME such as "u" is passed over in
// the same way, and the user database decides.
const LocationRow kLocations[] = {
    {"ConfigHomeAbsolute", "/x/conf", "/home/u", "/x/conf/quilbex/lx4-input.conf"},
    {"ConfigHomeUnset", nullptr, "/home/u", "/home/u/.config/quilbex/lx4-input.conf"},
    {"ConfigHomeEmpty", "", "/home/u", "/home/u/.config/quilbex/lx4-input.conf"},
    {"ConfigHomeRelative", "conf", "/home/u", "/home/u/.config/quilbex/lx4-input.conf"},
    {"HomeUnset", nullptr, nullptr, "~/.config/quilbex/lx4-input.conf"},
    {"HomeRelative", "", "u", "~/.config/quilbex/lx4-input.conf"},
    {"ConfigHomeWithoutHome", "/x/conf", nullptr, "/x/conf/quilbex/lx4-input.conf"},
};

class SettingsLocationRule : public ::testing::TestWithParam<LocationRow> {};

TEST_P(SettingsLocationRule, FollowsTheXdgRule)
{
    const LocationRow& row = GetParam();
    std::string expected = row.expected;
    if (expected[0] == '~') {
        const std::string home = userHome();
        // Some accounts, as in containers, have no usable entry. Only the rows with "~" depend on
        // it, so only those are skipped.
        if (home.empty() || home[0] != '/')
            GTEST_SKIP() << "this user has no absolute home folder in the user database";
        // Cutting off the "~" leaves the slash behind it: "/home/u" and "/.config/..." join
        // without a second slash.
        expected = home + expected.substr(1);
    }
    // Both variables are set or unset in every row, so the environment the tests are started in
    // cannot decide the outcome.
    ScopedVariable configHome("XDG_CONFIG_HOME", row.configHome);
    ScopedVariable home("HOME", row.home);
    const DISTRHO::SettingsLocation location = DISTRHO::settingsLocation();
    EXPECT_EQ(location.path, expected);
    EXPECT_EQ(location.problem, "");
}

INSTANTIATE_TEST_SUITE_P(Rows, SettingsLocationRule, ::testing::ValuesIn(kLocations),
                         [](const ::testing::TestParamInfo<LocationRow>& info) { return std::string(info.param.name); });

// GoogleTest makes a new fixture object for each test, so each has a settings place of its own and
// a FIFO, link or locked file left by one does not reach the next.
class SettingsFileLinux : public ::testing::Test {
protected:
    SettingsPlace place;

    fs::path folder() const { return fs::path(place.path()).parent_path(); }
    // The scratch folder that XDG_CONFIG_HOME lies in.
    fs::path scratch() const { return folder().parent_path().parent_path(); }
    // The opening of each diagnostic about the file. It is built at run time because the path
    // differs with the place.
    std::string where() const { return "settings file \"" + place.path() + "\""; }
};

// Opening a FIFO for reading waits for a writer unless it is opened without
// blocking; nothing may wait here, neither the plug-in nor the tool.
TEST_F(SettingsFileLinux, AFifoInItsPlaceIsRefusedWithoutWaiting)
{
    // mkfifo makes no parent folders, so they have to be there first.
    fs::create_directories(folder());
    ASSERT_EQ(::mkfifo(place.path().c_str(), 0600), 0);
    // The reader runs on a thread of its own so that the test can give up waiting. The launch
    // policy is named because a deferred task would not start until get() and wait_for would never
    // report it ready.
    auto reading = std::async(std::launch::async, [] { return DISTRHO::readSettings(); });
    // The future of std::async waits for its task when it is destroyed, so leaving the test with
    // the reader still blocked would hang it. O_NONBLOCK keeps the writer from waiting in turn:
    // with no reader there, open fails at once.
    if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // A writer that comes and goes ends the reader's wait, so the test ends.
        const int writer = ::open(place.path().c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        FAIL() << "reading the settings waited on the FIFO for 10 s";
    }
    const DISTRHO::SettingsReading result = reading.get();
    EXPECT_EQ(result.file.status, Status::unreadable);
    EXPECT_EQ(result.diagnostics, (std::vector<std::string>{where() + " cannot be read (it is a FIFO, not a regular "
                                                                      "file): the settings keep their defaults"}));

    const ToolResult set = runTool({"settings", "set", "latency", "low"});
    EXPECT_EQ(set.exitCode, 1);
    EXPECT_TRUE(contains(set.err, "it is a FIFO, not a regular file")) << set.err;
    struct stat info{};
    // lstat looks at the name itself. The FIFO must still be there, which shows that the refused
    // write did not put a regular file in its place.
    ASSERT_EQ(::lstat(place.path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(SettingsFileLinux, ADeviceInItsPlaceIsNotRead)
{
    fs::create_directories(folder());
    // /dev/zero never comes to an end, so a reader that took it for a file would get zeros without
    // limit. A link to it needs no special rights, while making a device node does.
    fs::create_symlink("/dev/zero", place.path());
    const DISTRHO::SettingsReading reading = DISTRHO::readSettings();
    EXPECT_EQ(reading.file.status, Status::unreadable);
    EXPECT_EQ(reading.file.text, "");
    EXPECT_EQ(reading.diagnostics, (std::vector<std::string>{where() + " cannot be read (it is a device, not a "
                                                                       "regular file): the settings keep their defaults"}));
}

// Users who keep their settings elsewhere and link them keep the link.
TEST_F(SettingsFileLinux, ALinkedFileIsReadAndWrittenWhereItLies)
{
    // The target lies outside the settings folder, so the two folders can be checked apart.
    const fs::path kept = scratch() / "dotfiles" / "lx4.conf";
    fs::create_directories(kept.parent_path());
    { std::ofstream(kept) << "# kept elsewhere\nresampler = sinc\n"; }
    fs::create_directories(folder());
    fs::create_symlink(kept, place.path());
    EXPECT_EQ(DISTRHO::readSettings().settings.resampler(), DISTRHO::Resampler::sinc);

    const ToolResult result = runTool({"settings", "set", "latency", "low"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // A new file moved over the path would replace the link and leave the target with its old
    // text. So the link must still be a link, and the text read through it must have the new line
    // at its end.
    EXPECT_TRUE(fs::is_symlink(place.path()));
    EXPECT_EQ(place.read(), std::string("# kept elsewhere\nresampler = sinc\nlatency = low\n"));
    EXPECT_EQ(place.namesBesideIt(), std::vector<std::string>{"lx4-input.conf"});
    // The folder of the target is listed too, because a temporary file used for the write could be
    // left there just as well as beside the link.
    std::vector<std::string> besideTheTarget;
    for (const auto& entry : fs::directory_iterator(kept.parent_path()))
        besideTheTarget.push_back(entry.path().filename().string());
    EXPECT_EQ(besideTheTarget, std::vector<std::string>{"lx4.conf"});
}

TEST_F(SettingsFileLinux, TheFoldersItMakesAreTheUsersAlone)
{
    // With a mask of 022 a folder made with the usual 0777 would get 0755, so 0700 can only come
    // from the tool asking for it. The old mask is put back before the first assertion, since a
    // failed ASSERT leaves the test at once.
    const mode_t previous = ::umask(022);
    const ToolResult result = runTool({"settings", "reset"});
    ::umask(previous);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const fs::path& made : {folder().parent_path(), folder()}) {
        struct stat info{};
        ASSERT_EQ(::stat(made.c_str(), &info), 0) << made;
        // The mask drops the bits for the file type, which st_mode also holds.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
    }
}

// The plain file stands where the folder above the settings folder belongs, so looking up the path
// fails with "Not a directory". That is told as unreadable; only a file that is simply not there
// is passed over in silence.
TEST_F(SettingsFileLinux, AFileWhereAFolderBelongsIsToldAndLeftOut)
{
    { std::ofstream(folder().parent_path()) << "not a folder\n"; }
    const DISTRHO::SettingsReading reading = DISTRHO::readSettings();
    EXPECT_EQ(reading.file.status, Status::unreadable);
    EXPECT_EQ(reading.diagnostics, (std::vector<std::string>{where() + " cannot be read (Not a directory): the "
                                                                       "settings keep their defaults"}));
    const ToolResult set = runTool({"settings", "set", "latency", "low"});
    EXPECT_EQ(set.exitCode, 1);
    EXPECT_TRUE(contains(set.err, "Not a directory")) << set.err;
}

TEST_F(SettingsFileLinux, AFileThatCannotBeOpenedIsToldAndLeftOut)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads a file whatever its permissions";
    place.write("latency = low\n");
    // Taking away every permission shuts out the owner as well, who is the user running the test.
    ASSERT_EQ(::chmod(place.path().c_str(), 0), 0);
    const DISTRHO::SettingsReading reading = DISTRHO::readSettings();
    EXPECT_EQ(reading.settings, Settings{});
    EXPECT_EQ(reading.diagnostics, (std::vector<std::string>{where() + " cannot be read (Permission denied): the "
                                                                       "settings keep their defaults"}));
}

// lx4-host killed by the kernel in the middle of writing the new file (it
// grows past the file size limit, SIGXFSZ): the settings file is the old
// one, whole, and the next write succeeds.
TEST_F(SettingsFileLinux, AWriteKilledHalfwayLeavesTheOldFileWhole)
{
    // The text is 41 + 17 + 301 = 359 bytes, well over the limit of 100 set below, so the tool
    // dies partway through writing. The resampler line ends at byte 58: a file cut at 100 bytes
    // would still read as sinc, and only the comparison of the whole text would show the damage.
    const std::string before = std::string(40, '#') + "\n" + "resampler = sinc\n" + std::string(300, '#') + "\n";
    place.write(before);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The limit is set in the child alone and stays in force across execv, so it binds lx4-host
    // and not the test. The default action is restored because an ignored signal stays ignored
    // across execv; the write would then fail with an error and the tool would not be killed.
    if (child == 0) {
        const rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_DFL);
        // The limit holds for regular files, so output sent on to a log file could trip it too.
        // /dev/null has no size to exceed.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // execv comes back only when it fails. _exit then ends the child without running the exit
        // handlers or flushing the buffers it copied from the test process; 127 is no signal, so
        // the check below fails.
        char* const argv[] = {const_cast<char*>(LX4_HOST_EXECUTABLE), const_cast<char*>("settings"),
                              const_cast<char*>("set"), const_cast<char*>("latency"), const_cast<char*>("low"),
                              nullptr};
        ::execv(LX4_HOST_EXECUTABLE, argv);
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WTERMSIG means something only once WIFSIGNALED holds. Without this check the test would pass
    // even if the tool had never got as far as writing.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ)
        << "lx4-host was to be killed while writing; status " << status;

    EXPECT_EQ(place.read(), before);
    const DISTRHO::SettingsReading reading = DISTRHO::readSettings();
    EXPECT_EQ(reading.settings[SettingKey::resampler], (Settings::Entry{1, SettingOrigin::file}));
    EXPECT_EQ(reading.settings[SettingKey::latency].origin, SettingOrigin::defaulted);
    EXPECT_TRUE(reading.diagnostics.empty());

    // A killed process cleans nothing up, so a half-written new file may still lie in the folder.
    // It must not stand in the way of the next write.
    const ToolResult again = runTool({"settings", "set", "latency", "low"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(DISTRHO::readSettings().settings.latency(), DISTRHO::LatencyMode::low);
}

} // namespace
} // namespace lx4settings
