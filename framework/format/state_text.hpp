// The byte format of the plug-in's state as hosts store it in projects, the
// same for every format that stores bytes (VST3's component state, CLAP's
// state extension), and the rules of reading and writing it.
//
// A chunk is a sequence of NUL-terminated tokens ended by the byte 0xFE where
// the next token would start, followed by one 0x00. States are written as
// "__dpf_state_begin__", key, value, ..., "__dpf_state_end__"; readers also
// tolerate the program entry and parameter section other plug-ins write.
//
// The host's streams differ per format; each format hands the reader and
// the writer a function that moves one piece, and maps their outcomes to
// its own answers.
#pragma once

#include "String.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace DISTRHO {

using StateMap = std::map<String, String>;

// The chunk bytes for the given states, ordered by key, including the final 0x00.
std::string buildStateText(const StateMap& states);

// What the host's stream did with one piece.
struct StreamPiece {
    enum class Kind { Bytes, End, Failed };
    Kind kind;
    // Bytes moved (Bytes), as the stream reported them.
    int64_t count;
    // The stream's own failure code, where its format has one (Failed).
    bool hasCode;
    int32_t code;

    static StreamPiece bytes(int64_t count) noexcept { return {Kind::Bytes, count, false, 0}; }
    static StreamPiece end() noexcept { return {Kind::End, 0, false, 0}; }
    static StreamPiece failed() noexcept { return {Kind::Failed, 0, false, 0}; }
    static StreamPiece failedWith(int32_t code) noexcept { return {Kind::Failed, 0, true, code}; }
};

// How a read or a write ended. StreamFailed carries the stream's piece.
enum class StateOutcome { Done, StreamFailed, StreamEnded, Malformed, OutOfMemory, Failed };

struct StateResult {
    StateOutcome outcome;
    StreamPiece failure; // meaningful for StreamFailed
    bool ok() const noexcept { return outcome == StateOutcome::Done; }
};

// Moves at most `size` bytes into the host's stream; Bytes with a count
// below 1 or above `size` is a stream that did not take the piece.
using WritePiece = std::function<StreamPiece(const uint8_t* data, size_t size)>;
// Fills at most `capacity` bytes from the host's stream; End (or Bytes
// with a count below 1) when it has nothing more.
using ReadPiece = std::function<StreamPiece(uint8_t* buffer, size_t capacity)>;

// Writes the chunk, repeating partial writes, each piece at most INT32_MAX
// bytes. A stream that fails or takes nothing ends it with one diagnostic
// line naming `call`.
StateResult writeStateText(const WritePiece& write, const StateMap& states, const char* call) noexcept;

// Incremental reader: bytes may arrive split anywhere. Each complete pair of
// the state section is handed to `apply` at once, before more is read.
class StateTextParser {
public:
    enum class Status { NeedMore, Done, Error };
    using ApplyPair = std::function<void(const String& key, const String& value)>;

    explicit StateTextParser(ApplyPair apply);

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

// Reads the chunk in pieces of at most 511 bytes, up to its end marker.
// `isState` tells which keys are declared states; other keys are skipped.
// Whatever the chunk holds, a read writes at most one diagnostic line,
// starting with `call`: why it failed and how many pairs it skipped for an
// empty key.
StateResult readStateText(const ReadPiece& read, const std::function<bool(const String& key)>& isState,
                          const StateTextParser::ApplyPair& apply, const char* call) noexcept;

} // namespace DISTRHO
