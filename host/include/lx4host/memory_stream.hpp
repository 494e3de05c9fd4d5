// An IBStream over a byte vector, with switches that make it misbehave the way
// real host streams can, so tests can check how a plug-in copes.
#pragma once

#include "lx4host/host_object.hpp"
#include "lx4host/ref_ptr.hpp"
#include "vst3/interfaces.hpp"

#include <cstdint>
#include <vector>

namespace lx4host {

class MemoryStream final : public HostObject<vst3::IBStream> {
public:
    static RefPtr<MemoryStream> create();
    static RefPtr<MemoryStream> create(std::vector<std::uint8_t> bytes);

    // IBStream. read at or past the end answers kResultOk with 0 bytes; seeking
    // past the end is allowed and a later write fills the gap with zeros; a
    // position before the start, or past 2 GiB, is refused with kInvalidArgument.
    vst3::tresult read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) override;
    vst3::tresult write(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesWritten) override;
    vst3::tresult seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result) override;
    vst3::tresult tell(vst3::int64* pos) override;

    const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }
    void setBytes(std::vector<std::uint8_t> bytes);
    vst3::int64 position() const noexcept { return position_; }
    void rewind() noexcept { position_ = 0; }

    // --- Injected behaviour. A limit or count of 0 or below means "none".

    // Each read or write moves at most this many bytes (e.g. 1), reporting the
    // short count as a stream may.
    void setMaxBytesPerRead(vst3::int32 limit) noexcept { maxBytesPerRead_ = limit; }
    void setMaxBytesPerWrite(vst3::int32 limit) noexcept { maxBytesPerWrite_ = limit; }
    void setMaxBytesPerCall(vst3::int32 limit) noexcept
    {
        maxBytesPerRead_ = limit;
        maxBytesPerWrite_ = limit;
    }

    // Counting from this call on: after `successfulCalls` calls that behave,
    // every further call fails with `result`, moving nothing, reporting 0 bytes.
    void failReadsAfter(vst3::int32 successfulCalls, vst3::tresult result);
    void failWritesAfter(vst3::int32 successfulCalls, vst3::tresult result);

    // Counting from this call on: after `successfulCalls` writes that behave,
    // every further write answers kResultOk but stores nothing and reports 0.
    void writeNothingAfter(vst3::int32 successfulCalls);

    void clearInjectedBehaviour() noexcept;

    vst3::int32 readCallCount() const noexcept { return readCalls_; }
    vst3::int32 writeCallCount() const noexcept { return writeCalls_; }

private:
    struct Failure {
        bool enabled = false;
        vst3::int32 afterCalls = 0;
        vst3::tresult result = vst3::kResultOk;
    };

    MemoryStream() = default;
    ~MemoryStream() override = default;

    static bool triggers(const Failure& failure, vst3::int32 callsSoFar) noexcept
    {
        return failure.enabled && callsSoFar >= failure.afterCalls;
    }

    std::vector<std::uint8_t> bytes_;
    vst3::int64 position_ = 0;

    vst3::int32 maxBytesPerRead_ = 0;
    vst3::int32 maxBytesPerWrite_ = 0;
    Failure readFailure_;
    Failure writeFailure_;
    Failure writeNothing_;
    vst3::int32 readCalls_ = 0;
    vst3::int32 writeCalls_ = 0;
};

} // namespace lx4host
