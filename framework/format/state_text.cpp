/*
 * Turns a state map into the chunk a host stores, and such a chunk back into pairs. Writing builds
 * the whole chunk in memory, then pushes it until the stream has taken every byte. Reading pulls
 * small pieces into a StateTextParser, which keeps its place between them, so a token may straddle
 * two pieces. Neither direction lets an exception out: a failed allocation, a throwing callback or
 * a bad stream becomes a StateResult.
 */
#include "format/state_text.hpp"

#include "Log.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace DISTRHO {

namespace {

constexpr const char* kStateBegin = "__dpf_state_begin__";
constexpr const char* kStateEnd = "__dpf_state_end__";
constexpr const char* kParametersBegin = "__dpf_parameters_begin__";
constexpr const char* kParametersEnd = "__dpf_parameters_end__";
constexpr const char* kProgramKey = "__dpf_program__";
constexpr char kSeparator = '\xff';
constexpr uint8_t kEndMarker = 0xFE;
constexpr size_t kReadPieceSize = 511;

} // namespace

// Tokens are joined with 0xFF, and each 0xFF becomes 0x00 at the end, so keys and values must not
// hold that byte; UTF-8 text never does. The state a=1 gives the begin marker, 0x00, a, 0x00, 1,
// 0x00, the end marker, 0x00, 0xFE, 0x00.
std::string buildStateText(const StateMap& states)
{
    std::string text;
    if (states.empty()) {
        text.push_back('\0');
        return text;
    }
    text += kStateBegin;
    text += kSeparator;
    for (const auto& entry : states) {
        text += entry.first.str();
        text += kSeparator;
        text += entry.second.str();
        text += kSeparator;
    }
    text += kStateEnd;
    text += kSeparator;
    // Directly after a separator, since the parser takes 0xFE as the end only where a token would
    // start.
    text += static_cast<char>(kEndMarker);
    std::replace(text.begin(), text.end(), kSeparator, '\0');
    text.push_back('\0');
    return text;
}

StateResult writeStateText(const WritePiece& write, const StateMap& states, const char* call) noexcept
{
    std::string chunk;
    try {
        chunk = buildStateText(states);
    } catch (...) {
        return {StateOutcome::OutOfMemory, StreamPiece::failed()};
    }
    size_t offset = 0;
    while (offset < chunk.size()) {
        // The cap keeps each piece's size within a signed 32-bit count.
        const size_t remaining = std::min<size_t>(chunk.size() - offset, INT32_MAX);
        StreamPiece piece = StreamPiece::failed();
        try {
            piece = write(reinterpret_cast<const uint8_t*>(&chunk[offset]), remaining);
        } catch (...) {
            // A callback that throws is treated as a stream that failed without a code.
            piece = StreamPiece::failed();
        }
        if (piece.kind != StreamPiece::Kind::Bytes) {
            if (piece.hasCode)
                d_stderr2("%s: the host's stream refused a write (result %d)", call, static_cast<int>(piece.code));
            else
                d_stderr2("%s: the host's stream refused a write", call);
            return {StateOutcome::StreamFailed, piece};
        }
        // A count of 0 would repeat this loop forever, and one above `remaining` would carry the
        // offset past the chunk. If 10 of 30 bytes are accepted, the next turn offers the 20 from
        // offset 10.
        if (piece.count <= 0 || piece.count > static_cast<int64_t>(remaining)) {
            d_stderr2("%s: the host's stream accepted %lld of %lld bytes", call, static_cast<long long>(piece.count),
                      static_cast<long long>(remaining));
            return {StateOutcome::StreamEnded, piece};
        }
        offset += static_cast<size_t>(piece.count);
    }
    return {StateOutcome::Done, StreamPiece::end()};
}

StateTextParser::StateTextParser(ApplyPair apply) : apply_(std::move(apply)) {}

void StateTextParser::fail(const char* why)
{
    status_ = Status::Error;
    error_ = why;
}

StateTextParser::Status StateTextParser::feed(const uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size && status_ == Status::NeedMore; ++i) {
        const uint8_t byte = data[i];
        // Token bytes are never 0x00, so an empty token so far means a token
        // would start here: the place where the end marker counts.
        if (token_.empty() && byte == kEndMarker) {
            status_ = Status::Done;
            break;
        }
        // A zero byte closes a token even when it is empty, which is how an empty value gets
        // through: key, 0x00, 0x00.
        if (byte == 0) {
            takeToken();
            token_.clear();
        } else {
            token_.push_back(static_cast<char>(byte));
        }
    }
    return status_;
}

// Tokens alternate between key and value, except that a section marker stands alone and leaves a
// key still due. Markers are compared only where a key is due, so a state whose value reads
// "__dpf_state_end__" keeps it as plain text.
void StateTextParser::takeToken()
{
    if (expectingKey_) {
        if (token_ == kStateBegin) {
            // A section may follow a finished one, so two state sections in a row are accepted.
            // After the parameters no section may begin.
            if (section_ != Section::Initial && section_ != Section::AfterSection)
                return fail("a state section begins inside another section or after the parameters");
            section_ = Section::States;
        } else if (token_ == kStateEnd) {
            if (section_ != Section::States)
                return fail("a state section ends without having begun");
            section_ = Section::AfterSection;
        } else if (token_ == kParametersBegin) {
            if (section_ != Section::Initial && section_ != Section::AfterSection)
                return fail("a parameter section begins inside another section or after the parameters");
            section_ = Section::Parameters;
        } else if (token_ == kParametersEnd) {
            if (section_ != Section::Parameters)
                return fail("a parameter section ends without having begun");
            section_ = Section::AfterParameters;
        } else {
            pendingKey_ = token_;
            expectingKey_ = false;
            return;
        }
        pendingKey_.clear();
        return;
    }

    // Set before the returns below, so the next token is read as a key whichever way this pair
    // ends.
    expectingKey_ = true;
    const String key(std::move(pendingKey_));
    // A moved-from string has no guaranteed content, so it is emptied explicitly.
    pendingKey_.clear();

    // Tested before the section filter, so this key is an error inside a state section as well.
    // Moving to AfterSection means a second program entry fails too.
    if (key == kProgramKey) {
        if (section_ != Section::Initial)
            return fail("a program entry after a section");
        section_ = Section::AfterSection;
        return;
    }
    if (section_ != Section::States)
        return; // pairs outside the state section, and parameters: none here
    if (key.isEmpty()) {
        // Only counted here; the reader puts the total into its single line.
        ++emptyKeysSkipped_;
        return;
    }
    apply_(key, String(token_));
}

namespace {

// The one diagnostic line of a read, written when it ends: a project whose
// chunk repeats a fault a million times must not write a million lines into
// the host's log. Nothing for a clean read.
void reportRead(const char* call, const char* failure, size_t emptyKeysSkipped) noexcept
{
    const unsigned long skipped = static_cast<unsigned long>(emptyKeysSkipped);
    if (failure != nullptr && skipped != 0)
        d_stderr2("%s: %s; skipped %lu pair(s) with an empty key before that", call, failure, skipped);
    else if (failure != nullptr)
        d_stderr2("%s: %s", call, failure);
    else if (skipped != 0)
        d_stderr2("%s: skipped %lu pair(s) with an empty key", call, skipped);
}

} // namespace

// Pairs reach `apply` while the chunk is still being read, so those handed over before a failure
// stay applied.
StateResult readStateText(const ReadPiece& read, const std::function<bool(const String& key)>& isState,
                          const StateTextParser::ApplyPair& apply, const char* call) noexcept
{
    try {
        StateTextParser parser([&](const String& key, const String& value) {
            if (isState(key))
                apply(key, value);
        });
        uint8_t piece[kReadPieceSize];
        // Ends with the piece that completes the chunk, so whatever follows in the stream is not
        // requested.
        while (parser.status() == StateTextParser::Status::NeedMore) {
            const StreamPiece got = read(piece, kReadPieceSize);
            if (got.kind == StreamPiece::Kind::Failed) {
                char failure[64];
                if (got.hasCode)
                    std::snprintf(failure, sizeof(failure), "the host's stream failed to read (result %d)",
                                  static_cast<int>(got.code));
                else
                    std::snprintf(failure, sizeof(failure), "the host's stream failed to read");
                reportRead(call, failure, parser.emptyKeysSkipped());
                return {StateOutcome::StreamFailed, got};
            }
            // A count below 1 must stop the read, as a stream repeating it would keep the loop
            // going without progress.
            if (got.kind == StreamPiece::Kind::End || got.count <= 0) {
                reportRead(call, "the state ends before its end marker", parser.emptyKeysSkipped());
                return {StateOutcome::StreamEnded, got};
            }
            // Clamped to the buffer's size, so a stream reporting more than it was asked for
            // cannot make the parser read past `piece`.
            parser.feed(piece, static_cast<size_t>(std::min<int64_t>(got.count, static_cast<int64_t>(kReadPieceSize))));
        }
        if (parser.status() == StateTextParser::Status::Error) {
            char failure[128];
            std::snprintf(failure, sizeof(failure), "malformed state: %s", parser.error());
            reportRead(call, failure, parser.emptyKeysSkipped());
            return {StateOutcome::Malformed, StreamPiece::failed()};
        }
        reportRead(call, nullptr, parser.emptyKeysSkipped());
        return {StateOutcome::Done, StreamPiece::end()};
    } catch (const std::bad_alloc&) {
        // The parser went out of scope with the try block, so its count of skipped pairs is gone
        // and 0 is passed.
        reportRead(call, "out of memory", 0);
        return {StateOutcome::OutOfMemory, StreamPiece::failed()};
    } catch (...) {
        reportRead(call, "the state could not be applied", 0);
        return {StateOutcome::Failed, StreamPiece::failed()};
    }
}

} // namespace DISTRHO
