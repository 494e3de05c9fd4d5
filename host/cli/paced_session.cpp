/*
 * Takes a plug-in through one life: load and apply the state, start, one processNext per block,
 * end, then requireCleanShutdown. Deadlines come from the first block's time and the block count,
 * so blocks_ serves both as the clock and as the number handed to the plug-in. noteWakeup keeps
 * the record of lateness, which start clears. The output buffers hold one block, until the next
 * processNext overwrites it.
 */
#include "paced_session.hpp"

#include "lx4host/errors.hpp"

#include <algorithm>
#include <thread>

namespace lx4host::cli {

PacedSession::PacedSession(const std::string& bundle, const StateFiles& state)
    : state_(state), plugin_(openHostedPlugin(bundle))
{
    if (state_.in)
        applyStateFile(*plugin_, *state_.in);
}

void PacedSession::start(double sampleRate, int32_t blockSize, double clockPpm)
{
    plugin_->start(sampleRate, blockSize);
    const auto frames = static_cast<std::size_t>(blockSize);
    inputLeft_.assign(frames, 0.0f);
    inputRight_.assign(frames, 0.0f);
    outputLeft_.assign(frames, 0.0f);
    outputRight_.assign(frames, 0.0f);
    blockSize_ = blockSize;
    // A fast clock shortens the block: 480 frames at 48000 Hz last 10 ms, and with clockPpm 1000
    // about 9.99 ms. The plug-in was still told the plain rate.
    blockSeconds_ = blockSize / (sampleRate * (1.0 + clockPpm * 1e-6));
    blocks_ = 0;
    lateWakeups_.clear();
    // Room for the full list is taken here, so push_back in noteWakeup does not allocate between
    // blocks.
    lateWakeups_.reserve(kMostLateWakeupsKept);
    lateWakeupCount_ = 0;
    maxLateMilliseconds_ = 0;
    inLateWakeup_ = false;
}

void PacedSession::noteWakeup(Clock::time_point deadline)
{
    const double late = std::chrono::duration<double, std::milli>(Clock::now() - deadline).count();
    maxLateMilliseconds_ = std::max(maxLateMilliseconds_, late);
    if (late <= blockSeconds_ * 1000.0) {
        inLateWakeup_ = false;
        return;
    }
    if (inLateWakeup_) {
        // From the 17th stretch on nothing is stored, so back() would belong to the 16th; without
        // this test a later stretch would raise that one's lateness.
        if (lateWakeupCount_ <= kMostLateWakeupsKept)
            lateWakeups_.back().lateMilliseconds = std::max(lateWakeups_.back().lateMilliseconds, late);
        return;
    }
    inLateWakeup_ = true;
    ++lateWakeupCount_;
    if (lateWakeups_.size() < kMostLateWakeupsKept)
        lateWakeups_.push_back({static_cast<double>(blocks_) * blockSeconds_, late});
}

void PacedSession::processNext()
{
    // The first block sets the zero point and does not wait, so it has no lateness to note.
    if (blocks_ == 0) {
        start_ = Clock::now();
    } else {
        const std::chrono::duration<double> offset(static_cast<double>(blocks_) * blockSeconds_);
        const Clock::time_point deadline = start_ + std::chrono::duration_cast<Clock::duration>(offset);
        // Returns at once when the deadline has passed, so after a delay the blocks run back to
        // back until they have caught up.
        std::this_thread::sleep_until(deadline);
        noteWakeup(deadline);
    }
    // Refilled every block: a plug-in that writes into its input must not
    // turn the silence into something else.
    std::fill(inputLeft_.begin(), inputLeft_.end(), 0.0f);
    std::fill(inputRight_.begin(), inputRight_.end(), 0.0f);
    std::fill(outputLeft_.begin(), outputLeft_.end(), 0.0f);
    std::fill(outputRight_.begin(), outputRight_.end(), 0.0f);
    float* const inputs[2] = {inputLeft_.data(), inputRight_.data()};
    float* const outputs[2] = {outputLeft_.data(), outputRight_.data()};

    const Clock::time_point before = Clock::now();
    // Counted before the call, so blocks_ includes a block whose call throws; the plug-in gets the
    // old value, 0 for the first block.
    const uint64_t block = blocks_++;
    plugin_->processStereo(inputs, outputs, blockSize_, block);
    processMicroseconds_ = std::chrono::duration<double, std::micro>(Clock::now() - before).count();
}

double PacedSession::secondsSinceStart() const
{
    return blocks_ == 0 ? 0.0 : std::chrono::duration<double>(Clock::now() - start_).count();
}

double PacedSession::startClockSeconds() const
{
    return std::chrono::duration<double>(start_.time_since_epoch()).count();
}

std::size_t PacedSession::end()
{
    plugin_->stop();
    std::size_t stateBytes = 0;
    if (state_.out)
        stateBytes = writeStateFile(*plugin_, *state_.out);
    // The failures are kept, not thrown, so that the caller still gets the size of the state.
    shutdownFailures_ = plugin_->shutdown();
    return stateBytes;
}

void PacedSession::requireCleanShutdown() const
{
    if (!shutdownFailures_.empty())
        throw PluginCallError(shutdownFailures_.front().call, shutdownFailures_.front().result);
}

} // namespace lx4host::cli
