// What `run` and `editor` share: a plug-in loaded as a host loads a project
// (its --state-in applied), processing stereo silence block by block on
// the wall clock, and the host's teardown (processing stopped, --state-out
// written, the plug-in terminated).
#pragma once

#include "hosted_plugin.hpp"
#include "state_file.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lx4host::cli {

class PacedSession {
public:
    // Loads the plug-in (a VST3 bundle or module, or a CLAP file) and
    // applies --state-in. Throws lx4host::Error.
    PacedSession(const std::string& bundle, const StateFiles& state);

    PacedSession(const PacedSession&) = delete;
    PacedSession& operator=(const PacedSession&) = delete;

    HostedPlugin& plugin() noexcept { return *plugin_; }

    // Sets up and starts processing (real time, 32-bit samples). With
    // `clockPpm` the blocks come as from a clock that many parts per million
    // fast (negative: slow) against the system's: every
    // blockSize / (sampleRate x (1 + clockPpm x 1e-6)) seconds.
    void start(double sampleRate, int32_t blockSize, double clockPpm = 0.0);

    // Waits for the next block's deadline, counted from the first block by
    // block number so that one late wake-up does not shift the blocks after
    // it, and processes one block of silence. Throws lx4host::Error naming
    // the call and the block when the plug-in answers failure.
    void processNext();

    // The block processed last.
    const float* left() const noexcept { return outputLeft_.data(); }
    const float* right() const noexcept { return outputRight_.data(); }
    std::size_t blockFrames() const noexcept { return outputLeft_.size(); }
    std::uint64_t blocks() const noexcept { return blocks_; }
    double blockSeconds() const noexcept { return blockSeconds_; }
    // How long the last process call took, and whether it took longer than
    // its block lasts.
    double processMicroseconds() const noexcept { return processMicroseconds_; }
    // Since the first block's deadline.
    double secondsSinceStart() const;
    // The first block's time on the steady clock, in seconds (on Linux
    // CLOCK_MONOTONIC, which every process reads alike).
    double startClockSeconds() const;

    // Wake-ups that came more than a block after their deadline: where the
    // host itself fell behind real time, whatever the plug-in did. Blocks in
    // a row that each woke that late count once, with the greatest lateness
    // among them, at the first of them (in seconds of audio).
    struct LateWakeup {
        double atSeconds;
        double lateMilliseconds;
    };
    static constexpr std::size_t kMostLateWakeupsKept = 16;
    const std::vector<LateWakeup>& lateWakeups() const noexcept { return lateWakeups_; }
    std::uint64_t lateWakeupCount() const noexcept { return lateWakeupCount_; }
    double maxLateMilliseconds() const noexcept { return maxLateMilliseconds_; }

    // Stops processing, writes --state-out and terminates the plug-in.
    // Returns the chunk's size (0 without --state-out); the calls that
    // failed while terminating are kept for requireCleanShutdown().
    std::size_t end();
    // Throws PluginCallError for the first call that failed in end().
    void requireCleanShutdown() const;

private:
    using Clock = std::chrono::steady_clock;

    void noteWakeup(Clock::time_point deadline);

    StateFiles state_;
    std::unique_ptr<HostedPlugin> plugin_;

    std::vector<float> inputLeft_, inputRight_, outputLeft_, outputRight_;
    int32_t blockSize_ = 0;
    double blockSeconds_ = 0;
    std::uint64_t blocks_ = 0;
    Clock::time_point start_;
    double processMicroseconds_ = 0;
    std::vector<LateWakeup> lateWakeups_;
    std::uint64_t lateWakeupCount_ = 0;
    double maxLateMilliseconds_ = 0;
    bool inLateWakeup_ = false;
    std::vector<FailedCall> shutdownFailures_;
};

} // namespace lx4host::cli
