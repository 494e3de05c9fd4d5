// libFuzzer target for the state chunk reader, the one parser of outside
// input (project files). Beyond not crashing, it checks two properties:
// how the stream splits the bytes never changes the outcome, and a value the
// writer can store reads back unchanged.
#include "vst3/state_chunk.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace vst3;

// Feeds one fuzz input twice through the chunk reader, from memory, with different limits on how
// much a read call hands over, and aborts if the two outcomes differ. If the reader applied a
// value, the last one is then written into a fresh chunk and read back, unless it holds a byte the
// round trip excludes. An abort is how a broken property reaches libFuzzer.
class SplittingStream final : public IBStream {
public:
    SplittingStream(const uint8_t* data, size_t size, size_t piece) : data_(data), size_(size), piece_(piece) {}

    tresult queryInterface(const TUID, void** obj) override { *obj = nullptr; return kNoInterface; }
    // The stream lives on the stack in read(), so the count is constant and release() never
    // deletes.
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }

    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // A negative request is clamped to 0 before the cast, which would otherwise make it huge.
        // At the end of the data the count is 0, still with kResultOk.
        const size_t count = std::min({static_cast<size_t>(std::max(numBytes, 0)), piece_, size_ - position_});
        std::copy(data_ + position_, data_ + position_ + count, static_cast<uint8_t*>(buffer));
        position_ += count;
        if (numBytesRead != nullptr)
            *numBytesRead = static_cast<int32>(count);
        return kResultOk;
    }
    tresult write(void*, int32, int32*) override { return kNotImplemented; }
    tresult seek(int64, int32, int64*) override { return kNotImplemented; }
    tresult tell(int64*) override { return kNotImplemented; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t piece_;
    size_t position_ = 0;
};

struct Outcome {
    tresult result;
    // Kept in call order with duplicates, so equality also covers order and repetition.
    std::vector<std::pair<std::string, std::string>> applied;

    bool operator==(const Outcome& other) const { return result == other.result && applied == other.applied; }
};

Outcome read(const uint8_t* data, size_t size, size_t piece)
{
    SplittingStream stream(data, size, piece);
    Outcome outcome;
    outcome.result = DISTRHO::readStateChunk(
        &stream, [](const DISTRHO::String& key) { return key == "device"; },
        [&](const DISTRHO::String& key, const DISTRHO::String& value) { outcome.applied.emplace_back(key.str(), value.str()); });
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks a piece of 1 to 64 bytes, never 0, which would deliver nothing: 130
    // gives 1 + 2 = 3. It is then dropped from the chunk data.
    const size_t piece = 1 + data[0] % 64;
    ++data;
    --size;

    const Outcome whole = read(data, size, 511);
    if (!(read(data, size, piece) == whole))
        std::abort();

    // Every value the writer can store comes back as it was written.
    if (!whole.applied.empty()) {
        const std::string& value = whole.applied.back().second;
        // The explicit length 3 keeps the leading NUL in the set; without it the string would end
        // there and be empty.
        const bool storable = value.find_first_of(std::string("\0\xfe\xff", 3)) == std::string::npos;
        if (storable) {
            DISTRHO::StateMap states;
            states[DISTRHO::String("device")] = DISTRHO::String(value);
            const std::string chunk = DISTRHO::buildStateChunk(states);
            const Outcome again = read(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size(), piece);
            if (again.result != kResultOk || again.applied.size() != 1 || again.applied[0].second != value)
                std::abort();
        }
    }
    return 0;
}
