// Watches a render thread play audio from simulated devices whose samples
// carry the number of the stream (session) they were captured on, and
// reports every frame that the renderer must not have played.
//
// What is guaranteed: a call that resynchronises moves readIndex to the
// writeIndex it loads, so no frame published before that load can be played
// afterwards. A stream that was closed (uninitialised) before the call began
// published all its frames before it, so once the renderer has resynchronised
// in a call that began after a session's close, no sample of that session (or
// of an earlier one: streams close in order) may be played again.
//
// The checker recognises a call as resynchronising only when it must have
// been one:
//  - renderGeneration changed during the call (only a resynchronisation
//    writes it), or
//  - it was silent, and generation and streamGeneration were each the same
//    before and after the call but differed from each other.
// It then raises the stale bound to the last closed session it read before
// the call. Every played frame must decode (Signal::Session) to a session
// above the bound; a call that moved renderGeneration must be silent; and
// the fill level seen from the render thread never exceeds the ring.
//
// Played frames are interpolations of two neighbouring ring frames. A mix
// of a stale frame with a valid one can decode above the bound and go
// unnoticed, but a stale frame is never alone: whatever plays it plays its
// stale neighbours too.
//
// All of it runs on the render thread; it reads the engine's renderer-private
// state, which belongs to that thread, the counters as the renderer loads
// them, and no lock of the engine or of the world, so it adds no ordering
// between the renderer and the capture thread.
#pragma once

#include "EngineRig.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace lx4test {

class PlaybackChecker {
public:
    PlaybackChecker(const SimulatedDevices& world, Input::Capture& engine)
        : world_(world), engine_(engine) {}

    // Renders one block between the checks.
    void render(float** outputs, uint32_t frames, double hostRate)
    {
        before();
        engine_.render(outputs, frames, hostRate);
        after(outputs, frames, hostRate);
    }

    void before()
    {
        checkFill("before a call");
        closedBefore_ = world_.lastClosedSession();
        generationBefore_ = CaptureTestAccess::generation(engine_);
        streamBefore_ = CaptureTestAccess::streamGeneration(engine_);
        renderGenerationBefore_ = CaptureTestAccess::renderGeneration(engine_);
    }

    void after(float** outputs, uint32_t frames, double hostRate)
    {
        const uint32_t generationAfter = CaptureTestAccess::generation(engine_);
        const uint32_t streamAfter = CaptureTestAccess::streamGeneration(engine_);
        ++calls_;

        bool played = false;
        for (uint32_t i = 0; i < frames; ++i) {
            const float left = outputs[0][i];
            const float right = outputs[1][i];
            if (left == 0.0f && right == 0.0f)
                continue;
            played = true;
            ++playedSamples_;
            // A frame of one session, or a mix of two (the marker is whole):
            // the code lies between theirs. A mix with silence: the marker's
            // fraction is the session frame's weight.
            double code;
            if (right == kSessionMarker) {
                code = double(left) * 32768.0;
            } else if (right > 0.0f && right < kSessionMarker) {
                code = double(left) * 32768.0 * double(kSessionMarker) / double(right);
            } else {
                report("frame " + std::to_string(i) + " is no session frame: " + show(left) + ", " + show(right), hostRate, frames);
                continue;
            }
            if (code < double(staleBound_) + 0.5)
                report("frame " + std::to_string(i) + " plays session " + show(code) + ", closed before the renderer's resynchronisation (stale up to " +
                           std::to_string(staleBound_) + ")",
                       hostRate, frames);
            if (right == kSessionMarker && std::fabs(code - std::round(code)) < 1e-3)
                sessionsPlayed_.insert(std::lround(code));
        }
        if (played)
            ++playedBlocks_;

        const bool generationMoved = CaptureTestAccess::renderGeneration(engine_) != renderGenerationBefore_;
        if (generationMoved && played)
            report("a resynchronising call played audio", hostRate, frames);
        // The second rule is taken only for silent calls: should the stream
        // have been opened and closed again within this one call, the close
        // moves the generation before anything can play again, so the next
        // resynchronisation sets a bound at least as high.
        const bool heldApart = !played && generationAfter == generationBefore_ && streamAfter == streamBefore_
            && streamBefore_ != generationBefore_;
        if (generationMoved || heldApart) {
            ++resyncs_;
            staleBound_ = std::max(staleBound_, closedBefore_);
        }
        checkFill("after a call");
    }

    uint64_t violations() const { return violations_; }
    const std::vector<std::string>& messages() const { return messages_; }
    uint64_t calls() const { return calls_; }
    uint64_t resyncs() const { return resyncs_; }
    uint64_t playedBlocks() const { return playedBlocks_; }
    uint64_t playedSamples() const { return playedSamples_; }
    uint32_t staleBound() const { return staleBound_; }
    const std::set<long>& sessionsPlayed() const { return sessionsPlayed_; }

    std::string summary() const
    {
        std::ostringstream out;
        out << violations_ << " violations in " << calls_ << " calls (" << resyncs_ << " resynchronisations, "
            << playedBlocks_ << " blocks played)";
        for (const std::string& message : messages_)
            out << "\n  " << message;
        return out.str();
    }

private:
    static std::string show(double value)
    {
        std::ostringstream out;
        out << value;
        return out.str();
    }

    void checkFill(const char* when)
    {
        // readIndex is this thread's own; writeIndex only grows meanwhile.
        const uint32_t r = CaptureTestAccess::ring(engine_).read();
        const uint32_t w = CaptureTestAccess::ring(engine_).written();
        if (w - r > DISTRHO::CaptureRing::kFrames)
            report(std::string("fill level ") + std::to_string(w - r) + " " + when, 0.0, 0);
    }

    void report(const std::string& message, double hostRate, uint32_t frames)
    {
        ++violations_;
        if (messages_.size() < 8)
            messages_.push_back("call " + std::to_string(calls_) + " (" + show(hostRate) + " Hz, " + std::to_string(frames) +
                                " frames): " + message);
    }

    const SimulatedDevices& world_;
    Input::Capture& engine_;

    uint32_t closedBefore_ = 0;
    uint32_t generationBefore_ = 0;
    uint32_t streamBefore_ = 0;
    uint32_t renderGenerationBefore_ = 0;

    uint32_t staleBound_ = 0;
    uint64_t calls_ = 0;
    uint64_t resyncs_ = 0;
    uint64_t playedBlocks_ = 0;
    uint64_t playedSamples_ = 0;
    uint64_t violations_ = 0;
    std::vector<std::string> messages_;
    std::set<long> sessionsPlayed_;
};

} // namespace lx4test
