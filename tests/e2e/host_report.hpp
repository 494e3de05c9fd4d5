// What the end-to-end tests read back from lx4-host on every platform: its
// exit status and output, the items of its reports, and the WAV files it
// writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lx4e2e {

// A sine of amplitude 0.5, as the virtual devices stream it.
constexpr double kTonePeakDbfs = -6.0206;
constexpr double kToneRmsDbfs = -9.0309;

struct CommandResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    std::string describe() const; // "exit N; stdout: ...; stderr: ..."
};

// The value of the "key: value" line of a report, or nothing.
std::optional<std::string> reportItem(const std::string& report, const std::string& key);
// The same read as a number; nothing when missing or not a number.
std::optional<double> reportNumber(const std::string& report, const std::string& key);
// A file's path as a report holds it: each backslash doubled (a report
// escapes them, and control characters, which paths here do not hold).
std::string asReported(const std::string& path);

// lx4-host's own timing, from the report of a "run".
struct HostTiming {
    double startClockSeconds = 0; // its first block, on the steady clock
    std::uint64_t lateWakeups = 0;
    // The first few stretches of blocks that began more than a block after
    // their deadlines: where in the output (seconds), and by how much.
    struct LateWakeup {
        double atSeconds;
        double lateMs;
    };
    std::vector<LateWakeup> listed;
    std::string describe() const;
};
// Nothing when the report lacks the items.
std::optional<HostTiming> hostTimingOf(const std::string& report);

// The index N of the "device[N].name: NAME" line of a "devices" report.
std::optional<int> listedIndex(const std::string& report, const std::string& name);
// The id of the device listed as `name`, or "" when it is not listed.
std::string listedId(const std::string& report, const std::string& name);

// The whole file's bytes ("" when it cannot be read).
std::string readFile(const std::string& path);

// The two channels of a stereo 32-bit float WAV file as lx4-host writes it
// (a 58-byte header); nothing when the file is missing or not of that size.
struct StereoSamples {
    std::vector<float> left;
    std::vector<float> right;
};
std::optional<StereoSamples> readHostWav(const std::string& path);

// The runs of exact silence on both channels within [from, to) that last at
// least `length` frames (a run reaching `to` counts up to there).
struct SilentRun {
    std::uint64_t start = 0;
    std::uint64_t frames = 0;
};
std::vector<SilentRun> silentRuns(const float* left, const float* right, std::uint64_t from, std::uint64_t to,
                                  std::uint64_t length);

} // namespace lx4e2e
