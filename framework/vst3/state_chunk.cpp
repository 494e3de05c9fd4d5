/*
 * Turns the plug-in's states into a byte chunk and back. Writing builds the whole chunk in memory
 * and then pushes it to the host's stream until all of it is accepted. Reading pulls small pieces
 * from the stream and feeds them to StateChunkParser, which collects tokens, tracks the section it
 * is in and passes each state pair on as soon as its value is complete. Pairs already applied are
 * not undone if the chunk later proves malformed or the stream fails.
 */
#include "state_chunk.hpp"

#include "Log.hpp"

#include <algorithm>
#include <cstdio>

namespace DISTRHO {

using namespace vst3;

namespace {

constexpr const char* kStateBegin = "__dpf_state_begin__";
constexpr const char* kStateEnd = "__dpf_state_end__";
constexpr const char* kParametersBegin = "__dpf_parameters_begin__";
constexpr const char* kParametersEnd = "__dpf_parameters_end__";
constexpr const char* kProgramKey = "__dpf_program__";
// Stands in for NUL while the text is assembled and is replaced by it at the end. A key or value
// must not contain this byte, or it would be split into two tokens; valid UTF-8 never does.
constexpr char kSeparator = '\xff';
constexpr uint8_t kEndMarker = 0xFE;
constexpr int32 kReadPieceSize = 511;

} // namespace

std::string buildStateChunk(const StateMap& states)
{
    std::string text;
    if (states.empty()) {
        text.push_back('\0');
        return text;
    }
    // The states {"a": "1"} give 44 bytes: the begin marker (19 + NUL), "a" and "1" (1 + NUL
    // each), the end marker (17 + NUL), then 0xFE at index 42 and the last 0x00.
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
    text += static_cast<char>(kEndMarker);
    std::replace(text.begin(), text.end(), kSeparator, '\0');
    text.push_back('\0');
    return text;
}

tresult writeStateChunk(IBStream* stream, const StateMap& states) noexcept
{
    if (stream == nullptr)
        return kInvalidArgument;
    // The chunk is complete before the first write, so running out of memory here leaves the
    // stream untouched.
    std::string chunk;
    try {
        chunk = buildStateChunk(states);
    } catch (...) {
        return kOutOfMemory;
    }
    size_t offset = 0;
    while (offset < chunk.size()) {
        // The stream counts in int32, so a larger remainder is offered in parts. If it takes 30 of
        // 44 bytes, the next round offers 14 from offset 30.
        const int32 remaining = static_cast<int32>(std::min<size_t>(chunk.size() - offset, INT32_MAX));
        int32 written = 0;
        const tresult result = stream->write(&chunk[offset], remaining, &written);
        if (result != kResultOk) {
            d_stderr2("getState: the host's stream refused a write (result %d)", result);
            return result;
        }
        // A count of zero would repeat this loop forever, and one above the request would move the
        // offset past data that was never written.
        if (written <= 0 || written > remaining) {
            d_stderr2("getState: the host's stream accepted %d of %d bytes", written, remaining);
            return kInternalError;
        }
        offset += static_cast<size_t>(written);
    }
    return kResultOk;
}

StateChunkParser::StateChunkParser(ApplyPair apply) : apply_(std::move(apply)) {}

void StateChunkParser::fail(const char* why)
{
    status_ = Status::Error;
    error_ = why;
}

StateChunkParser::Status StateChunkParser::feed(const uint8_t* data, size_t size)
{
    // token_ lives across calls, so a token split between two pieces is joined again. Once the
    // status is Done or Error, further calls consume nothing.
    for (size_t i = 0; i < size && status_ == Status::NeedMore; ++i) {
        const uint8_t byte = data[i];
        // Token bytes are never 0x00, so an empty token so far means a token
        // would start here: the place where the end marker counts.
        if (token_.empty() && byte == kEndMarker) {
            status_ = Status::Done;
            break;
        }
        if (byte == 0) {
            takeToken();
            token_.clear();
        } else {
            token_.push_back(static_cast<char>(byte));
        }
    }
    return status_;
}

// Tokens alternate between key and value, with expectingKey_ telling which is due. Section markers
// are recognised only where a key is due and take no value, so a state whose value happens to be
// "__dpf_state_end__" is still read as a plain value.
void StateChunkParser::takeToken()
{
    if (expectingKey_) {
        if (token_ == kStateBegin) {
            // AfterSection is allowed as well, so a state section may follow the program entry or
            // another state section.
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

    expectingKey_ = true;
    const String key(std::move(pendingKey_));
    pendingKey_.clear();

    if (key == kProgramKey) {
        // The program's name is dropped. Moving on to AfterSection makes a second program entry an
        // error while still letting a state or parameter section follow.
        if (section_ != Section::Initial)
            return fail("a program entry after a section");
        section_ = Section::AfterSection;
        return;
    }
    if (section_ != Section::States)
        return; // pairs outside the state section, and parameters: none here
    if (key.isEmpty()) {
        ++emptyKeysSkipped_;
        return;
    }
    // Runs inside feed, so an exception from the callback leaves the parser and ends up in
    // readStateChunk's handlers.
    apply_(key, String(token_));
}

namespace {

// The one diagnostic line of a read, written when it ends: a project whose
// chunk repeats a fault a million times must not write a million lines into
// the host's log. Nothing for a clean read.
void reportRead(const char* failure, size_t emptyKeysSkipped) noexcept
{
    const unsigned long skipped = static_cast<unsigned long>(emptyKeysSkipped);
    if (failure != nullptr && skipped != 0)
        d_stderr2("setState: %s; skipped %lu pair(s) with an empty key before that", failure, skipped);
    else if (failure != nullptr)
        d_stderr2("setState: %s", failure);
    else if (skipped != 0)
        d_stderr2("setState: skipped %lu pair(s) with an empty key", skipped);
}

} // namespace

tresult readStateChunk(IBStream* stream,
                       const std::function<bool(const String& key)>& isState,
                       const StateChunkParser::ApplyPair& apply) noexcept
{
    if (stream == nullptr)
        return kInvalidArgument;
    try {
        StateChunkParser parser([&](const String& key, const String& value) {
            // Undeclared keys are dropped silently; they do not count among the skipped pairs,
            // which are those with an empty key.
            if (isState(key))
                apply(key, value);
        });
        uint8_t piece[kReadPieceSize];
        while (parser.status() == StateChunkParser::Status::NeedMore) {
            // Starting from zero makes a stream that reports success without setting the count
            // look ended, instead of passing on stale bytes.
            int32 got = 0;
            const tresult result = stream->read(piece, kReadPieceSize, &got);
            if (result != kResultOk) {
                char failure[64];
                std::snprintf(failure, sizeof(failure), "the host's stream failed to read (result %d)", result);
                reportRead(failure, parser.emptyKeysSkipped());
                return result;
            }
            if (got <= 0) {
                reportRead("the state ends before its end marker", parser.emptyKeysSkipped());
                return kInternalError;
            }
            // A stream may claim more than it was asked for; a count of 600 is cut to 511 so that
            // the parser does not run past the piece.
            parser.feed(piece, static_cast<size_t>(std::min(got, kReadPieceSize)));
        }
        if (parser.status() == StateChunkParser::Status::Error) {
            char failure[128];
            std::snprintf(failure, sizeof(failure), "malformed state: %s", parser.error());
            reportRead(failure, parser.emptyKeysSkipped());
            return kInternalError;
        }
        reportRead(nullptr, parser.emptyKeysSkipped());
        return kResultOk;
    } catch (const std::bad_alloc&) {
        // The parser is already destroyed in this handler, so its count of skipped pairs is no
        // longer available and zero is passed.
        reportRead("out of memory", 0);
        return kOutOfMemory;
    } catch (...) {
        reportRead("the state could not be applied", 0);
        return kInternalError;
    }
}

} // namespace DISTRHO
