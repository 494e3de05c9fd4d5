/*
 * Turns the text and files that lx4-host leaves behind into values the tests can compare. Every
 * report query rests on one line lookup: numbers are parsed from its result, and the host timing
 * and device list are read by counting up indexed keys until one is missing. The WAV reader splits
 * the raw bytes into two channels, whose samples can then be searched for silence. No state is
 * kept between calls, so each query scans the report again from its start. Absent or malformed
 * data mostly comes back as an empty optional, which callers have to check.
 */
#include "host_report.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace lx4e2e {

namespace {

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

std::string CommandResult::describe() const
{
    return "exit " + std::to_string(exitCode) + "; stdout: " + trimmed(out) + "; stderr: " + trimmed(err);
}

std::optional<std::string> reportItem(const std::string& report, const std::string& key)
{
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + ": ", 0) == 0)
            return line.substr(key.size() + 2);
    return std::nullopt;
}

std::string asReported(const std::string& path)
{
    std::string result;
    for (const char character : path) {
        result += character;
        if (character == '\\')
            result += '\\';
    }
    return result;
}

std::optional<double> reportNumber(const std::string& report, const std::string& key)
{
    const std::optional<std::string> value = reportItem(report, key);
    if (!value || value->empty())
        return std::nullopt;
    char* end = nullptr;
    const double number = std::strtod(value->c_str(), &end);
    // The whole value must be consumed: "12 ms" gives nothing and so does "none", while "-inf"
    // parses as minus infinity.
    if (end != value->c_str() + value->size())
        return std::nullopt;
    return number;
}

// --- The host's timing

std::string HostTiming::describe() const
{
    std::string text = std::to_string(lateWakeups) + " late wake-up(s)";
    for (const LateWakeup& late : listed) {
        char item[48];
        std::snprintf(item, sizeof(item), ", %.1f ms at %.2f s", late.lateMs, late.atSeconds);
        text += item;
    }
    return text;
}

std::optional<HostTiming> hostTimingOf(const std::string& report)
{
    const auto start = reportNumber(report, "run.start_clock_seconds");
    const auto count = reportNumber(report, "run.late_wakeups");
    if (!start || !count)
        return std::nullopt;
    HostTiming timing;
    timing.startClockSeconds = *start;
    timing.lateWakeups = static_cast<std::uint64_t>(*count);
    // The total is read separately from the entries, so it may exceed the size of the list; the
    // first index lacking either number ends it.
    for (int i = 0;; ++i) {
        const std::string key = "run.late_wakeup[" + std::to_string(i) + "]";
        const auto at = reportNumber(report, key + ".at_seconds");
        const auto late = reportNumber(report, key + ".late_ms");
        if (!at || !late)
            break;
        timing.listed.push_back({*at, *late});
    }
    return timing;
}

std::optional<int> listedIndex(const std::string& report, const std::string& name)
{
    for (int index = 0;; ++index) {
        const std::string key = "device[" + std::to_string(index) + "]";
        const auto listed = reportItem(report, key + ".name");
        // Indices must run from 0 without gaps, since the first one without a name ends the
        // search. Of devices sharing a name, the lowest index is returned.
        if (!listed)
            return std::nullopt;
        if (*listed == name)
            return index;
    }
}

std::string listedId(const std::string& report, const std::string& name)
{
    const auto index = listedIndex(report, name);
    return index ? reportItem(report, "device[" + std::to_string(*index) + "].id").value_or("") : std::string();
}

std::string readFile(const std::string& path)
{
    // By its UTF-8 name on every platform (on Windows a narrow name would be
    // read in the ANSI code page).
    std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::optional<StereoSamples> readHostWav(const std::string& path)
{
    constexpr std::size_t kHeaderBytes = 58;
    constexpr std::size_t kFrameBytes = 8;
    const std::string bytes = readFile(path);
    // A file of 74 bytes holds (74 - 58) / 8 = 2 frames, one of 75 is rejected, and a bare header
    // gives two empty channels.
    if (bytes.size() < kHeaderBytes || (bytes.size() - kHeaderBytes) % kFrameBytes != 0 ||
        bytes.compare(0, 4, "RIFF") != 0)
        return std::nullopt;
    const std::size_t frames = (bytes.size() - kHeaderBytes) / kFrameBytes;
    StereoSamples samples;
    samples.left.resize(frames);
    samples.right.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const char* frame = bytes.data() + kHeaderBytes + i * kFrameBytes;
        // Copied bytewise because a position in the string need not be aligned for a float; left
        // comes first in each frame.
        std::memcpy(&samples.left[i], frame, sizeof(float));
        std::memcpy(&samples.right[i], frame + sizeof(float), sizeof(float));
    }
    return samples;
}

std::vector<SilentRun> silentRuns(const float* left, const float* right, std::uint64_t from, std::uint64_t to,
                                  std::uint64_t length)
{
    std::vector<SilentRun> runs;
    std::uint64_t zeros = 0;
    for (std::uint64_t i = from; i < to; ++i) {
        if (left[i] == 0.0f && right[i] == 0.0f) {
            // A run is added once, on reaching `length`, then extended. With `length` 3 and zeros
            // in frames 10 to 14, frame 12 adds start 12 + 1 - 3 = 10, and frame 14 leaves 5
            // frames. `length` must be at least 1, so that an entry exists before it is extended.
            if (++zeros == length)
                runs.push_back({i + 1 - zeros, 0});
            if (zeros >= length)
                runs.back().frames = zeros;
        } else {
            zeros = 0;
        }
    }
    return runs;
}

} // namespace lx4e2e
