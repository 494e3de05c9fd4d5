// Helpers shared by the host's tests: the fake module's event log, its
// switches, and scratch files.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace lx4host::testing {

inline const std::string kFakeBundle = LX4_FAKE_BUNDLE;
inline const std::string kFakeBinary = LX4_FAKE_BINARY;
inline const std::string kFakeClap = LX4_FAKE_CLAP;
inline const std::string kHostExecutable = LX4_HOST_EXECUTABLE;

// Everything the fake module reported since the last clearFakeEvents().
const std::vector<std::string>& fakeEvents();
void clearFakeEvents();
// The fake's reports that flag host misbehaviour.
std::vector<std::string> fakeViolations();

// Sets LX4_FAKE_PLUGIN for the modules loaded while it lives.
class FakeSwitches {
public:
    explicit FakeSwitches(const std::string& switches) { ::setenv("LX4_FAKE_PLUGIN", switches.c_str(), 1); }
    ~FakeSwitches() { ::unsetenv("LX4_FAKE_PLUGIN"); }
    FakeSwitches(const FakeSwitches&) = delete;
    FakeSwitches& operator=(const FakeSwitches&) = delete;
};

// A fresh folder under the system's temporary folder, removed with its files.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const noexcept { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::vector<unsigned char> readFileBytes(const std::string& path);
std::string readFileText(const std::string& path);

} // namespace lx4host::testing
