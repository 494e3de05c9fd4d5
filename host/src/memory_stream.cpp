/*
 * A byte stream in memory that can also be told to misbehave, with short transfers, failing calls,
 * or writes that succeed without taking a byte. Reads, writes and seeks share one position, which
 * may lie past the end. The injected failures are set relative to running counts of the read and
 * write calls.
 */
#include "lx4host/memory_stream.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace lx4host {

namespace {

constexpr vst3::int64 kMaxSize = std::numeric_limits<std::int32_t>::max();

// A limit of 0 or less means none; a request for 100 bytes under a limit of 16 becomes 16.
vst3::int32 applyLimit(vst3::int32 requested, vst3::int32 limit)
{
    return limit > 0 ? std::min(requested, limit) : requested;
}

} // namespace

RefPtr<MemoryStream> MemoryStream::create()
{
    return RefPtr<MemoryStream>::adopt(new MemoryStream());
}

RefPtr<MemoryStream> MemoryStream::create(std::vector<std::uint8_t> bytes)
{
    auto stream = create();
    stream->setBytes(std::move(bytes));
    return stream;
}

vst3::tresult MemoryStream::read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead)
{
    // Counted before the checks, so a call refused for its arguments counts as well.
    const vst3::int32 callsBefore = readCalls_++;
    if (numBytesRead != nullptr)
        *numBytesRead = 0;
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return vst3::kInvalidArgument;
    if (triggers(readFailure_, callsBefore))
        return readFailure_.result;

    const auto size = static_cast<vst3::int64>(bytes_.size());
    // Past the end the difference is negative; it becomes 0, and the read succeeds with no bytes.
    const vst3::int64 available = std::max<vst3::int64>(0, size - position_);
    const vst3::int32 wanted = applyLimit(numBytes, maxBytesPerRead_);
    const auto count = static_cast<vst3::int32>(std::min<vst3::int64>(wanted, available));
    // A null buffer is allowed for 0 bytes, but memcpy must not be given one.
    if (count > 0)
        std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(count));
    position_ += count;
    if (numBytesRead != nullptr)
        *numBytesRead = count;
    return vst3::kResultOk;
}

vst3::tresult MemoryStream::write(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesWritten)
{
    const vst3::int32 callsBefore = writeCalls_++;
    if (numBytesWritten != nullptr)
        *numBytesWritten = 0;
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return vst3::kInvalidArgument;
    if (triggers(writeFailure_, callsBefore))
        return writeFailure_.result;
    // Reports success while the written count stays at 0.
    if (triggers(writeNothing_, callsBefore))
        return vst3::kResultOk;

    const vst3::int32 count = applyLimit(numBytes, maxBytesPerWrite_);
    // A write that would pass the limit is refused whole, not cut short.
    if (position_ + count > kMaxSize)
        return vst3::kOutOfMemory;
    const auto end = static_cast<std::size_t>(position_) + static_cast<std::size_t>(count);
    // Writing 2 bytes at position 10 of a 4-byte stream makes it 12 bytes long, with zeros in
    // bytes 4 to 9. A write inside the stream leaves its size alone.
    if (end > bytes_.size())
        bytes_.resize(end, 0);
    if (count > 0)
        std::memcpy(bytes_.data() + position_, buffer, static_cast<std::size_t>(count));
    position_ += count;
    if (numBytesWritten != nullptr)
        *numBytesWritten = count;
    return vst3::kResultOk;
}

vst3::tresult MemoryStream::seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result)
{
    vst3::int64 base = 0;
    switch (mode) {
    case vst3::kIBSeekSet: base = 0; break;
    case vst3::kIBSeekCur: base = position_; break;
    case vst3::kIBSeekEnd: base = static_cast<vst3::int64>(bytes_.size()); break;
    default: return vst3::kInvalidArgument;
    }
    // Tested before adding, as signed overflow is undefined. A negative pos cannot overflow,
    // because base is not negative.
    const bool overflows = pos > 0 ? base > std::numeric_limits<vst3::int64>::max() - pos : false;
    if (overflows || base + pos < 0)
        return vst3::kInvalidArgument;
    // The bytes live in memory: a position a later write could not fill is refused.
    if (base + pos > kMaxSize)
        return vst3::kInvalidArgument;
    // May lie beyond the last byte; the stream grows when something is written there.
    position_ = base + pos;
    if (result != nullptr)
        *result = position_;
    return vst3::kResultOk;
}

vst3::tresult MemoryStream::tell(vst3::int64* pos)
{
    if (pos == nullptr)
        return vst3::kInvalidArgument;
    *pos = position_;
    return vst3::kResultOk;
}

void MemoryStream::setBytes(std::vector<std::uint8_t> bytes)
{
    bytes_ = std::move(bytes);
    position_ = 0;
}

void MemoryStream::failReadsAfter(vst3::int32 successfulCalls, vst3::tresult result)
{
    // Relative to the calls made so far: after 3 reads, an argument of 2 stores 5. A negative
    // argument counts as 0.
    readFailure_ = Failure{true, readCalls_ + std::max(0, successfulCalls), result};
}

void MemoryStream::failWritesAfter(vst3::int32 successfulCalls, vst3::tresult result)
{
    writeFailure_ = Failure{true, writeCalls_ + std::max(0, successfulCalls), result};
}

void MemoryStream::writeNothingAfter(vst3::int32 successfulCalls)
{
    writeNothing_ = Failure{true, writeCalls_ + std::max(0, successfulCalls), vst3::kResultOk};
}

void MemoryStream::clearInjectedBehaviour() noexcept
{
    // Bytes, position and call counts stay as they are.
    maxBytesPerRead_ = 0;
    maxBytesPerWrite_ = 0;
    readFailure_ = Failure{};
    writeFailure_ = Failure{};
    writeNothing_ = Failure{};
}

} // namespace lx4host
