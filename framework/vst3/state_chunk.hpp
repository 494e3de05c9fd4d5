// The byte format of the plug-in's state as the host stores it in projects.
//
// A chunk is a sequence of NUL-terminated tokens ended by the byte 0xFE where
// the next token would start, followed by one 0x00. States are written as
// "__dpf_state_begin__", key, value, ..., "__dpf_state_end__"; readers also
// tolerate the program entry and parameter section other plug-ins write.
#pragma once

#include "String.hpp"
#include "vst3/interfaces.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace DISTRHO {

using StateMap = std::map<String, String>;

// The chunk bytes for the given states, ordered by key, including the final 0x00.
std::string buildStateChunk(const StateMap& states);

// Writes the chunk, repeating partial writes. Returns the stream's result for
// a failed write and kInternalError for a write that accepts nothing.
vst3::tresult writeStateChunk(vst3::IBStream* stream, const StateMap& states) noexcept;

// Incremental reader: bytes may arrive split anywhere. Each complete pair of
// the state section is handed to `apply` at once, before more is read.
class StateChunkParser {
public:
    enum class Status { NeedMore, Done, Error };
    using ApplyPair = std::function<void(const String& key, const String& value)>;

    explicit StateChunkParser(ApplyPair apply);

    // Consumes bytes until the chunk ends or an error is found. Bytes after
    // the end marker are not looked at.
    Status feed(const uint8_t* data, size_t size);

    Status status() const noexcept { return status_; }
    const char* error() const noexcept { return error_; }
    // Pairs of the state section skipped so far because their key is empty.
    size_t emptyKeysSkipped() const noexcept { return emptyKeysSkipped_; }

private:
    enum class Section { Initial, States, AfterSection, Parameters, AfterParameters };

    void takeToken();
    void fail(const char* why);

    ApplyPair apply_;
    Section section_ = Section::Initial;
    bool expectingKey_ = true;
    std::string token_;
    std::string pendingKey_;
    Status status_ = Status::NeedMore;
    const char* error_ = nullptr;
    size_t emptyKeysSkipped_ = 0;
};

// Reads the chunk from the stream in pieces of at most 511 bytes. Returns
// kResultOk at the end marker, the stream's own result for a failed read, and
// kInternalError for a stream that ends early or a malformed chunk. `isState`
// tells which keys are declared states; other keys are skipped. Whatever the
// chunk holds, a read writes at most one diagnostic line: why it failed and
// how many pairs it skipped for an empty key.
vst3::tresult readStateChunk(vst3::IBStream* stream,
                             const std::function<bool(const String& key)>& isState,
                             const StateChunkParser::ApplyPair& apply) noexcept;

} // namespace DISTRHO
