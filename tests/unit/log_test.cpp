// The framework's diagnostic lines: their prefix, the capture files and the
// non-fatal internal check.
#include "Log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace DISTRHO {
namespace {

// Checks what the logging functions write and where it goes. Plain output is captured inside this
// process, while capture mode is tried in a separate probe program started with its environment
// variable set. The capture files have fixed names in /tmp, so that test skips itself when one
// already exists and removes them when it ends. This helper reads a file whole; one that cannot be
// opened reads as empty.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Uses lstat, which looks at the name itself, so a symbolic link counts as existing even when its
// target is gone.
bool pathExists(const char* path)
{
    struct stat st{};
    return ::lstat(path, &st) == 0;
}

int failingCheck(int value)
{
    DISTRHO_SAFE_ASSERT_RETURN(value > 0, -1);
    return value;
}

TEST(Log, LinesCarryThePrefixAndGoToTheirStandardStreams)
{
    ::testing::internal::CaptureStdout();
    d_stdout("out %d", 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[dpf] out 1\n");

    ::testing::internal::CaptureStderr();
    d_stderr("err %s", "two");
    d_stderr2("err2");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[dpf] err two\n[dpf] err2\n");
}

TEST(Log, AFailedCheckIsLoggedWithConditionFileAndLineAndReturnsItsValue)
{
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(failingCheck(0), -1);
    EXPECT_EQ(failingCheck(5), 5);
    const std::string line = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(line.find("[dpf] assertion failure: \"value > 0\" in file "), std::string::npos) << line;
    EXPECT_NE(line.find("log_test.cpp, line "), std::string::npos) << line;
    // Two calls but one line: the check that held for 5 logged nothing.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
}

const char* const kCaptureFiles[3] = {"/tmp/dpf.stdout.log", "/tmp/dpf.stderr.log", "/tmp/dpf.stderr2.log"};

// Runs the probe program with capture on; returns what it left on standard error.
std::string runProbe(const std::string& token)
{
    const std::string errors = ::testing::TempDir() + "lx4-log-probe-" + token;
    // The variable is set for the probe alone. Quotes protect the paths from the shell, but the
    // token stands bare and must be a plain word.
    const std::string command = "DPF_CAPTURE_CONSOLE_OUTPUT=1 '" LX4_LOG_PROBE "' " + token + " 2>'" + errors + "' >/dev/null";
    // The probe inherits this mask. With nothing masked out, the 0600 checked later must come from
    // the mode the files were given; the old mask returns right after the run.
    const mode_t previous = ::umask(0);
    const int status = std::system(command.c_str());
    ::umask(previous);
    EXPECT_EQ(status, 0);
    const std::string text = readFile(errors);
    ::unlink(errors.c_str());
    return text;
}

TEST(Log, CaptureModeAppendsToOwnerOnlyFilesAndRefusesSymbolicLinks)
{
    for (const char* path : kCaptureFiles)
        if (pathExists(path))
            GTEST_SKIP() << path << " already exists; not touching another run's log";

    // A link planted at one of the names must not redirect the writes.
    const std::string target = ::testing::TempDir() + "lx4-log-target-" + std::to_string(::getpid());
    { std::ofstream(target) << "untouched\n"; }
    ASSERT_EQ(::symlink(target.c_str(), kCaptureFiles[2]), 0);
    // A destructor does the removal because a failing ASSERT leaves the test early. Unlinking the
    // planted name removes the link, not its target.
    struct Cleanup {
        std::string target;
        ~Cleanup()
        {
            for (const char* path : kCaptureFiles)
                ::unlink(path);
            ::unlink(target.c_str());
        }
    } cleanup{target};

    const std::string token = "token-" + std::to_string(::getpid());
    // The linked name is refused, so that line stays on standard error.
    EXPECT_EQ(runProbe(token), "[dpf] stderr2 " + token + "\n");

    EXPECT_EQ(readFile(target), "untouched\n");
    // Only the first two names; the third is the planted link.
    for (int i = 0; i < 2; ++i) {
        struct stat st{};
        ASSERT_EQ(::lstat(kCaptureFiles[i], &st), 0) << kCaptureFiles[i];
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u) << kCaptureFiles[i];
        const char* names[2] = {"stdout", "stderr"};
        // Compares the whole content: the files did not exist before, so each must hold this run's
        // one line and nothing else.
        EXPECT_EQ(readFile(kCaptureFiles[i]), "[dpf] " + std::string(names[i]) + " " + token + "\n");
    }
}

} // namespace
} // namespace DISTRHO
