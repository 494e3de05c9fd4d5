/*
 * Records what a PulseAudio server delivers through a parec child process, and searches that
 * record and the host's late wake-ups for a cause of a disturbance. A reader thread moves the
 * child's output from a pipe into bytes_ and notes each arrival in arrivals_. Neither is locked,
 * so the methods that evaluate them throw until stop() has joined the thread. outsideCauseOf()
 * subtracts the host's start from the arrival times to compare them with positions in the run's
 * output.
 */
#include "run_timing.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace lx4e2e {

namespace {

// Numbers the format does not use are ignored, so one helper serves texts with one to three; a
// text over 159 characters is cut.
std::string formatted(const char* format, double first, double second = 0, double third = 0)
{
    char text[160];
    std::snprintf(text, sizeof(text), format, first, second, third);
    return text;
}

double steadyClockSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The stream's start is not judged: the first fragments come as the server
// sets the stream up.
constexpr double kWatchStartSeconds = 0.5;

} // namespace

// --- The server's deliveries

DeliveryWatch::DeliveryWatch(const PrivatePulseServer& server, const std::string& device, int rate) : rate_(rate)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot make a pipe for parec: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The duplicate on descriptor 1 survives the exec, while both original pipe ends close there
    // through O_CLOEXEC.
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> arguments = {"/usr/bin/parec",       "--raw",
                                          "--format=float32le",   "--channels=2",
                                          "--rate=" + std::to_string(rate), "--latency-msec=5",
                                          "-d",                   device};
    // These pointers lead into the strings of `arguments`, which must stay alive and unchanged
    // until the spawn; envp depends on `environment` likewise.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = environmentWith(server.clientEnvironment());
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const int spawned = posix_spawn(&child_, argv[0], &actions, nullptr, argv.data(), envp.data());
    // The parent's write end must go as well: read() sees the end of the stream only once no
    // process holds one, and stop() waits for that.
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    // posix_spawn returns its error number instead of setting errno. The destructor does not run
    // after a throw here, so the read end is closed by hand.
    if (spawned != 0) {
        ::close(ends[0]);
        throw std::runtime_error(std::string("cannot start parec: ") + std::strerror(spawned));
    }
    pipe_ = ends[0];
    running_ = true;
    // Room for 30 s at 8 bytes a frame (two floats), 11,520,000 bytes at 48000 Hz, so that
    // reallocation does not delay the reader; longer recordings still grow.
    bytes_.reserve(static_cast<std::size_t>(rate) * 8 * 30);
    arrivals_.reserve(8000);
    // Started last, because the thread uses the pipe and both buffers at once.
    reader_ = std::thread([this] { read(); });
}

DeliveryWatch::~DeliveryWatch()
{
    stop();
}

void DeliveryWatch::read()
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(pipe_, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        // Timed before the append, so that copying does not count as lateness.
        const double now = steadyClockSeconds();
        bytes_.append(buffer, static_cast<std::size_t>(got));
        // Stores the running total: two reads of 1920 bytes give 1920 and 3840.
        arrivals_.push_back({now, bytes_.size()});
    }
}

// The order matters: the child's end closes the last write end, read() drains the pipe and
// returns, and only then can the join finish and the pipe be closed. A second call does nothing.
void DeliveryWatch::stop()
{
    if (!running_)
        return;
    running_ = false;
    ::kill(child_, SIGTERM);
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    reader_.join();
    ::close(pipe_);
}

void DeliveryWatch::requireStopped() const
{
    if (running_)
        throw std::logic_error("DeliveryWatch read before stop()");
}

std::vector<DeliveryWatch::Gap> DeliveryWatch::gapsOver(double seconds) const
{
    requireStopped();
    std::vector<Gap> gaps;
    if (arrivals_.empty())
        return gaps;
    const double judgedFrom = arrivals_.front().clockSeconds + kWatchStartSeconds;
    for (std::size_t i = 1; i < arrivals_.size(); ++i) {
        const double gap = arrivals_[i].clockSeconds - arrivals_[i - 1].clockSeconds;
        // The earlier arrival decides: with the first at 100.0 s, a gap from 100.49 to 100.60 s is
        // left out.
        if (arrivals_[i - 1].clockSeconds >= judgedFrom && gap > seconds)
            gaps.push_back({arrivals_[i].clockSeconds, gap});
    }
    return gaps;
}

double DeliveryWatch::longestGapSeconds() const
{
    double longest = 0;
    for (const Gap& gap : gapsOver(0.0))
        longest = std::max(longest, gap.seconds);
    return longest;
}

std::vector<double> DeliveryWatch::toneBreaksAt(double hertz) const
{
    requireStopped();
    const std::vector<float> left = channel(0);
    const std::vector<float> right = channel(1);
    const auto skipped = static_cast<std::uint64_t>(kWatchStartSeconds * rate_);
    std::vector<std::uint64_t> frames = toneBreaks(left, skipped, hertz, rate_, 0.01);
    for (const SilentRun& run : silentRuns(left.data(), right.data(), skipped, left.size(), PacedHost::kDropoutFrames))
        frames.push_back(run.start);
    // Breaks and silences were gathered separately; sorting puts the times in order.
    std::sort(frames.begin(), frames.end());
    // A frame's arrival: the first arrival that holds it.
    std::vector<double> at;
    for (const std::uint64_t frame : frames) {
        // Totals count bytes, so an arrival ending at 192000 holds frames up to 23999, and frame
        // 24000 belongs to the next one.
        const std::size_t byte = static_cast<std::size_t>(frame) * 8;
        const auto arrival = std::find_if(arrivals_.begin(), arrivals_.end(),
                                          [&](const Arrival& a) { return a.bytes > byte; });
        if (arrival != arrivals_.end())
            at.push_back(arrival->clockSeconds);
    }
    return at;
}

std::vector<float> DeliveryWatch::channel(int index) const
{
    requireStopped();
    // The division drops a frame cut off at the recording's end. Samples are interleaved, so
    // `index` must be 0 or 1.
    const std::size_t frames = bytes_.size() / 8;
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        std::memcpy(&samples[i], bytes_.data() + i * 8 + static_cast<std::size_t>(index) * 4, sizeof(float));
    return samples;
}

double DeliveryWatch::firstArrivalClockSeconds() const
{
    requireStopped();
    return arrivals_.empty() ? 0.0 : arrivals_.front().clockSeconds;
}

double DeliveryWatch::recordedSeconds() const
{
    requireStopped();
    return static_cast<double>(bytes_.size() / 8) / rate_;
}

// --- Causes

std::optional<std::string> outsideCauseOf(double atSeconds, const HostTiming& host, const DeliveryWatch* watch,
                                          const CauseLimits& limits)
{
    // The first match wins: host, then source tone, then deliveries. With the default margins, a
    // wake-up 50 ms late at 4.00 s covers disturbances from 3.70 to 4.15 s.
    for (const HostTiming::LateWakeup& late : host.listed) {
        // The host stood still from the block's deadline on, then caught up.
        const bool near = atSeconds >= late.atSeconds - limits.beforeSeconds &&
                          atSeconds <= late.atSeconds + late.lateMs / 1000.0 + limits.afterSeconds;
        if (late.lateMs > limits.hostLateMs && near)
            return formatted("late host: a block at %.2f s began %.1f ms after its deadline (limit %.0f ms)",
                             late.atSeconds, late.lateMs, limits.hostLateMs);
    }
    if (watch == nullptr)
        return std::nullopt;
    if (limits.sourceToneHertz > 0)
        for (const double clock : watch->toneBreaksAt(limits.sourceToneHertz)) {
            const double brokeAt = clock - host.startClockSeconds;
            if (atSeconds >= brokeAt - limits.beforeSeconds && atSeconds <= brokeAt + limits.afterSeconds)
                return formatted("the virtual source's own recording broke at %.2f s", brokeAt);
        }
    for (const DeliveryWatch::Gap& gap : watch->gapsOver(limits.deliveryGapMs / 1000.0)) {
        // The gap ended at this point of the run's output.
        const double endedAt = gap.atClockSeconds - host.startClockSeconds;
        // The window opens before the gap began: 38.2 ms ending at 4.31 s covers about 3.97 to
        // 4.41 s by default.
        if (atSeconds >= endedAt - gap.seconds - limits.beforeSeconds && atSeconds <= endedAt + limits.afterSeconds)
            return formatted("late server cycle: %.1f ms between deliveries at %.2f s (limit %.0f ms)",
                             gap.seconds * 1000.0, endedAt, limits.deliveryGapMs);
    }
    return std::nullopt;
}

} // namespace lx4e2e
