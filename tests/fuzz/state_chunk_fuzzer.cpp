// libFuzzer target for the state chunk reader, the one parser of outside
// input (project files). Beyond not crashing, it checks three properties:
// how the stream splits the bytes never changes the outcome, a value the
// writer can store reads back unchanged, and a read writes one diagnostic
// line at most, exactly one when it refuses the chunk. The framework's lines
// go to the ring file named by LX4_FUZZ_FRAMEWORK_LOG (FrameworkLogRing.hpp).
#include "FrameworkLogRing.hpp"
#include "format/state_text.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using DISTRHO::StateOutcome;
using DISTRHO::StreamPiece;

// The host's stream as the reader sees it: pieces of at most `piece` bytes.
class SplittingStream {
public:
    SplittingStream(const uint8_t* data, size_t size, size_t piece) : data_(data), size_(size), piece_(piece) {}

    StreamPiece read(uint8_t* buffer, size_t capacity)
    {
        const size_t count = std::min({capacity, piece_, size_ - position_});
        std::copy(data_ + position_, data_ + position_ + count, buffer);
        position_ += count;
        return StreamPiece::bytes(static_cast<int64_t>(count));
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t piece_;
    size_t position_ = 0;
};

constexpr std::size_t kLogRingBytes = std::size_t{1} << 20;

struct Outcome {
    StateOutcome result;
    std::vector<std::pair<std::string, std::string>> applied;
    std::uint64_t lines; // diagnostic lines the read wrote
    std::string diagnostic; // the last of them

    bool operator==(const Outcome& other) const
    {
        return result == other.result && applied == other.applied && lines == other.lines &&
               diagnostic == other.diagnostic;
    }
};

[[noreturn]] void fail(const char* property)
{
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

Outcome read(const uint8_t* data, size_t size, size_t piece)
{
    SplittingStream stream(data, size, piece);
    Outcome outcome;
    const std::uint64_t linesBefore = fuzzlog::lines();
    outcome.result = DISTRHO::readStateText(
        [&stream](uint8_t* buffer, size_t capacity) { return stream.read(buffer, capacity); },
        [](const DISTRHO::String& key) { return key == "device"; },
        [&](const DISTRHO::String& key, const DISTRHO::String& value) { outcome.applied.emplace_back(key.str(), value.str()); },
        "setState").outcome;
    outcome.lines = fuzzlog::lines() - linesBefore;
    if (outcome.lines > 1)
        fail("a read writes at most one diagnostic line");
    if (outcome.result != StateOutcome::Done && outcome.lines != 1)
        fail("a refused chunk writes one diagnostic line");
    if (outcome.lines == 1)
        outcome.diagnostic = fuzzlog::lastLine();
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* path = std::getenv("LX4_FUZZ_FRAMEWORK_LOG");
    if (path == nullptr || path[0] == '\0')
        path = "framework.log";
    if (!fuzzlog::open(path, kLogRingBytes)) {
        std::fprintf(stderr, "cannot map the framework's log file %s: %s\n", path, std::strerror(errno));
        std::exit(1);
    }
    // The framework's capture files are the ring (FrameworkLogRing.cpp).
    setenv("DPF_CAPTURE_CONSOLE_OUTPUT", "1", 1);
    static std::string ringPath;
    ringPath = path;
    std::atexit([] {
        std::fprintf(stderr, "framework log: %llu lines, %llu bytes written; the newest %zu bytes are in %s\n",
                     static_cast<unsigned long long>(fuzzlog::lines()), static_cast<unsigned long long>(fuzzlog::bytes()),
                     kLogRingBytes, ringPath.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t piece = 1 + data[0] % 64;
    ++data;
    --size;

    const Outcome whole = read(data, size, 511);
    if (!(read(data, size, piece) == whole))
        fail("how the stream splits the chunk does not change the outcome");

    // Every value the writer can store comes back as it was written.
    if (!whole.applied.empty()) {
        const std::string& value = whole.applied.back().second;
        const bool storable = value.find_first_of(std::string("\0\xfe\xff", 3)) == std::string::npos;
        if (storable) {
            DISTRHO::StateMap states;
            states[DISTRHO::String("device")] = DISTRHO::String(value);
            const std::string chunk = DISTRHO::buildStateText(states);
            const Outcome again = read(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size(), piece);
            if (again.result != StateOutcome::Done || again.applied.size() != 1 || again.applied[0].second != value)
                fail("a value the writer stores reads back unchanged");
        }
    }
    return 0;
}
