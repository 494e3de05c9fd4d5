/*
 * Drives outside programs, private audio servers, virtual devices and a real-time host for the
 * end-to-end tests. Scripts run through runCommand() start and stop a server in its own folder
 * under /tmp and add or remove devices on it; clients find that server through environment
 * variables. PacedHost then processes the plug-in on its own thread, at the pace of the wall
 * clock, and appends each output block to two growing recordings under one mutex. The waiting and
 * measuring methods read those recordings by absolute frame number, so a position one of them
 * returns can be handed to the next. A server has to be up before devices are added to it, and
 * processing has to end before the plug-in is switched off.
 */
#include "e2e_support.hpp"

#include "rerun.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>

// POSIX leaves the declaration of environ to the program that uses it.
extern char** environ;

namespace lx4e2e {

namespace {

// The format must take exactly one double, as in "%.2f Hz", which turns 997.2 into "997.20 Hz".
// Text beyond 63 characters is cut off.
std::string formatted(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

} // namespace

// --- Programs

CommandResult runCommand(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
{
    // argv[0] is read below, so an empty list has to be refused first.
    if (arguments.empty())
        throw std::invalid_argument("runCommand needs a program");
    // mkdtemp writes the folder's final name over the six X's, so the pattern must be a writable
    // array and not a string literal.
    char folderPattern[] = "/tmp/lx4-e2e-run-XXXXXX";
    if (::mkdtemp(folderPattern) == nullptr)
        throw std::runtime_error("cannot create a scratch folder for a command's output");
    const std::string folder = folderPattern;
    const std::string outPath = folder + "/stdout";
    const std::string errPath = folder + "/stderr";

    // The output goes to files instead of pipes: a command can write any amount without blocking,
    // and a server it leaves running in the background cannot hold up the reading by keeping a
    // pipe open. Standard input is /dev/null, so a command that reads gets end of file at once.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    // posix_spawn wants pointers to mutable characters, so the strings are copied. argv points
    // into these copies, which must stay unchanged and alive until the spawn has returned.
    std::vector<std::string> argumentStrings = arguments;
    std::vector<char*> argv;
    for (std::string& argument : argumentStrings)
        argv.push_back(argument.data());
    // Both pointer lists must end with a null pointer; that is how their length is found.
    argv.push_back(nullptr);
    std::vector<std::string> environmentStrings = environment;
    // An empty environment means that the command inherits this process's own, not that it gets
    // none.
    if (environmentStrings.empty())
        for (char** variable = environ; *variable != nullptr; ++variable)
            environmentStrings.emplace_back(*variable);
    std::vector<char*> envp;
    for (std::string& variable : environmentStrings)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    CommandResult result;
    pid_t child = 0;
    // posix_spawn does not search PATH, so the first argument has to be a path, such as /bin/bash.
    // It returns an error number instead of setting errno; 0 means that there is a child to wait
    // for.
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) {
        int status = 0;
        // A signal can interrupt the wait; without the retry the child would stay unreaped and its
        // status unknown.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // A death by signal is reported as a shell does it, as 128 plus the signal: SIGKILL, 9,
        // gives 137. So a crash cannot pass for exit code 0.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.out = readFile(outPath);
        result.err = readFile(errPath);
    } else {
        result.err = "cannot start " + arguments[0];
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}

// This process's environment with the overrides put in place of the entries of the same name. The
// inherited entry is dropped instead of kept beside the new one, since which of two duplicates a
// program reads is up to that program. Each override must have the form NAME=value.
std::vector<std::string> environmentWith(const std::vector<std::string>& overrides)
{
    std::vector<std::string> result;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        const bool overridden = std::any_of(overrides.begin(), overrides.end(), [&](const std::string& o) {
            // The comparison includes the equals sign, so an override of PULSE_SERVER does not
            // drop a longer name that merely begins with it.
            return entry.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0;
        });
        if (!overridden)
            result.push_back(entry);
    }
    result.insert(result.end(), overrides.begin(), overrides.end());
    return result;
}

// The suppressions are appended to the options already set, with a colon between them:
// "verbosity=1" becomes "verbosity=1:suppressions=FILE". Replacing the variable would lose what
// the caller's environment asked for.
std::vector<std::string> sanitizerEnvironment()
{
    const auto with = [](const char* name, const std::string& file) {
        const char* current = std::getenv(name);
        return std::string(name) + "=" + (current != nullptr ? std::string(current) + ":" : std::string()) +
               "suppressions=" + file;
    };
    return {with("LSAN_OPTIONS", LX4_LSAN_LIBPULSE)};
}

// Runs the host tool as a process of its own, pointed at the given server by its environment
// alone; this process's variables stay as they are.
CommandResult runHostTool(const PrivatePulseServer& server, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& moreEnvironment)
{
    std::vector<std::string> command = {kHostExecutable};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = server.clientEnvironment();
    const std::vector<std::string> sanitizer = sanitizerEnvironment();
    environment.insert(environment.end(), sanitizer.begin(), sanitizer.end());
    environment.insert(environment.end(), moreEnvironment.begin(), moreEnvironment.end());
    return runCommand(command, environmentWith(environment));
}

// --- The private server

namespace {

// Folders of servers whose test was killed (ctest's timeout) before it
// could clean up: /tmp/lx4-e2e-PID-N with no process PID. Their servers
// went with their owner (the watchdog of pulse-server.sh).
void removeAbandonedServerFolders()
{
    // The calls with an error code do not throw, so a folder that cannot be listed or removed does
    // not keep a new server from starting.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/tmp", error)) {
        const std::string name = entry.path().filename().string();
        const std::string prefix = "lx4-e2e-";
        if (name.rfind(prefix, 0) != 0)
            continue;
        const std::string rest = name.substr(prefix.size());
        const std::size_t dash = rest.find('-');
        // Accepts only names whose part before the dash is all digits. For "lx4-e2e-412-0" the
        // rest is "412-0", with both the dash and the first non-digit at 3. The scratch folders of
        // runCommand(), "lx4-e2e-run-...", have their first non-digit at 0 and are left alone.
        if (dash == std::string::npos || dash == 0 ||
            rest.find_first_not_of("0123456789") != dash)
            continue;
        const std::string pid = rest.substr(0, dash);
        // A folder whose process still lives may belong to a test running in parallel. If the
        // number has since gone to another process, the folder simply stays until a later run.
        if (std::filesystem::exists("/proc/" + pid, error))
            continue;
        std::filesystem::remove_all(entry.path(), error);
    }
}

} // namespace

namespace {

const std::string& scriptOf(AudioServer kind)
{
    return kind == AudioServer::PipeWire ? kPipeWireScript : kPulseScript;
}

const char* nameOf(AudioServer kind)
{
    return kind == AudioServer::PipeWire ? "PipeWire" : "PulseAudio";
}

} // namespace

namespace {

// The logs the server's processes left in `dir`, for a start that failed.
std::string serverLogs(const std::string& dir)
{
    std::string logs;
    std::error_code error;
    // With the error code, a folder that was never created yields no logs instead of an exception
    // that would hide why the start failed.
    for (const auto& entry : std::filesystem::directory_iterator(dir, error))
        if (entry.path().extension() == ".log")
            logs += "; " + entry.path().filename().string() + ": " + readFile(entry.path().string());
    return logs;
}

} // namespace

PrivatePulseServer::PrivatePulseServer(AudioServer kind) : kind_(kind)
{
    removeAbandonedServerFolders();
    // The process number keeps parallel test processes apart, the counter the servers within one
    // process. removeAbandonedServerFolders() parses this form, so the two must change together.
    static int counter = 0;
    dir_ = "/tmp/lx4-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    // A server that does not come up is nothing of the plug-in's, which is
    // not loaded yet: its start is tried again, at most twice, and said so.
    for (int attempt = 1;; ++attempt) {
        try {
            start();
            return;
        } catch (const std::runtime_error& error) {
            if (attempt == kMostAttempts)
                throw;
            std::cout << "[rerun] " << currentTestName() << ": attempt " << attempt << " of " << kMostAttempts
                      << ": the private server did not start: " << error.what() << std::endl;
            // The script is called directly because stop() returns at once while running_ is
            // false, which it still is after a failed start. This clears what the attempt left
            // before the next one uses the same folder.
            runCommand({"/bin/bash", scriptOf(kind_), "stop", dir_});
        }
    }
}

// Can be called again after stop(): the folder stays the same, so clients with the old environment
// find the restarted server at the same address. Calling it on a running server does nothing.
void PrivatePulseServer::start()
{
    if (running_)
        return;
    // The script gets this process's number so that the server can be tied to its owner's life.
    const CommandResult started =
        runCommand({"/bin/bash", scriptOf(kind_), "start", dir_, std::to_string(::getpid())});
    if (started.exitCode != 0)
        throw std::runtime_error(std::string("cannot start a private ") + nameOf(kind_) + " server in " + dir_ +
                                 ": " + started.describe() + serverLogs(dir_));
    running_ = true;
}

PrivatePulseServer::~PrivatePulseServer()
{
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void PrivatePulseServer::stop()
{
    if (!running_)
        return;
    // Cleared before the script runs, so the destructor does not try a second time after a test's
    // own stop(). A failing script is only noted, because this also runs during destruction.
    running_ = false;
    const CommandResult stopped = runCommand({"/bin/bash", scriptOf(kind_), "stop", dir_});
    if (stopped.exitCode != 0)
        std::fprintf(stderr, "note: stopping the server in %s: %s\n", dir_.c_str(), stopped.describe().c_str());
}

// The socket, the client configuration and the cookie all lie in the server's folder, so clients
// do not reach for the user's own audio server.
std::vector<std::string> PrivatePulseServer::clientEnvironment() const
{
    return {"PULSE_SERVER=unix:" + dir_ + "/native", "PULSE_CLIENTCONFIG=" + dir_ + "/client.conf",
            "PULSE_COOKIE=" + dir_ + "/cookie"};
}

// Hands the result back without checking it; unlike forceQuantum(), a failing script does not
// throw here, so the caller has to look at the exit code.
CommandResult PrivatePulseServer::addListedLx4(const std::string& name, const std::string& description) const
{
    if (kind_ != AudioServer::PulseAudio)
        throw std::logic_error("listed-only devices exist on the PulseAudio server alone");
    return runCommand({"/bin/bash", kPulseScript, "add-lx4", dir_, name, description});
}

void PrivatePulseServer::forceQuantum(int frames) const
{
    if (kind_ != AudioServer::PipeWire)
        throw std::logic_error("only PipeWire runs a graph whose cycle can be forced");
    const CommandResult forced =
        runCommand({"/bin/bash", kPipeWireScript, "force-quantum", dir_, std::to_string(frames)});
    if (forced.exitCode != 0)
        throw std::runtime_error("cannot force a cycle of " + std::to_string(frames) + " frames: " + forced.describe());
}

// Changes the environment of the whole process and does not restore it. Call it before anything in
// this process connects to a server, and before other threads start that may read the environment,
// since setenv is not thread-safe against them.
void PrivatePulseServer::useInThisProcess() const
{
    for (const std::string& variable : clientEnvironment()) {
        // Splits at the first equals sign, so a value may contain further ones.
        const std::size_t equals = variable.find('=');
        ::setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
    }
}

// --- Virtual devices

std::string uniqueDeviceName()
{
    // The "x" keeps the two numbers apart: without it, process 41 with counter 20 and process 412
    // with counter 0 would both end in 4120.
    static int counter = 0;
    return "lx4e2e" + std::to_string(::getpid()) + "x" + std::to_string(counter++);
}

namespace {

constexpr int kPipeWireGraphRate = 48000;

std::vector<std::string> removeCommand(const PrivatePulseServer& server, const std::string& name)
{
    // Each kind of server has its own script for virtual devices; a device must be removed by the
    // script that added it.
    if (server.kind() == AudioServer::PipeWire)
        return {"/bin/bash", kPipeWireScript, "remove", server.dir(), name};
    return {"/bin/bash", kVirtualLx4Script, "remove", server.dir(), name};
}

} // namespace

VirtualLx4::VirtualLx4(const PrivatePulseServer& server, std::string name, std::string description, int rate,
                       int frequency)
    : server_(server), name_(std::move(name)), description_(std::move(description)), rate_(rate),
      frequency_(frequency)
{
    // The PipeWire script is not given a rate, so another value would be dropped without a word
    // and a test would believe it covered a rate conversion that did not take place.
    if (server_.kind() == AudioServer::PipeWire && rate_ != kPipeWireGraphRate)
        throw std::invalid_argument("a virtual LX-4 on PipeWire streams at the graph's rate, 48000 Hz");
    add();
}

VirtualLx4::~VirtualLx4()
{
    // A device already removed, or one whose server has stopped, needs no command; running one
    // would only print a misleading note.
    if (!present_ || !server_.running())
        return;
    const CommandResult removed = runCommand(removeCommand(server_, name_));
    if (removed.exitCode != 0)
        std::fprintf(stderr, "note: removing %s: %s\n", name_.c_str(), removed.describe().c_str());
}

// Also brings a device back after remove() or a server restart, under the same name, so a plug-in
// that kept its selection can find it again.
void VirtualLx4::add()
{
    const CommandResult added = server_.kind() == AudioServer::PipeWire
        ? runCommand({"/bin/bash", kPipeWireScript, "add-lx4", server_.dir(), name_, description_,
                      std::to_string(frequency_)})
        : runCommand({"/bin/bash", kVirtualLx4Script, "add", server_.dir(), name_, description_,
                      std::to_string(rate_), std::to_string(frequency_)});
    if (added.exitCode != 0)
        throw std::runtime_error("cannot add the virtual LX-4 " + name_ + ": " + added.describe());
    // Set only after the script succeeded, so the destructor does not try to remove a device that
    // was not added.
    present_ = true;
}

// Throws on failure, unlike the destructor: a test that goes on to expect silence must know that
// the device is really gone.
void VirtualLx4::remove()
{
    const CommandResult removed = runCommand(removeCommand(server_, name_));
    if (removed.exitCode != 0)
        throw std::runtime_error("cannot remove the virtual LX-4 " + name_ + ": " + removed.describe());
    present_ = false;
}

void VirtualLx4::setVolume(const std::string& volume)
{
    if (server_.kind() != AudioServer::PulseAudio)
        throw std::logic_error("setVolume works on the PulseAudio server alone");
    const CommandResult set = runCommand({"/bin/bash", kPulseScript, "set-volume", server_.dir(), name_, volume});
    if (set.exitCode != 0)
        throw std::runtime_error("cannot set the volume of " + name_ + ": " + set.describe());
}

// --- Measurements

std::string Measurement::describe() const
{
    std::string text;
    for (int channel = 0; channel < 2; ++channel) {
        text += channel == 0 ? "L: " : "; R: ";
        text += "peak " + lx4host::formatDbfs(peakDbfs[channel]) + " dBFS, rms " + lx4host::formatDbfs(rmsDbfs[channel]) +
                " dBFS, " + (frequency[channel] ? formatted("%.2f Hz", *frequency[channel]) : std::string("no tone"));
    }
    text += "; " + std::to_string(silentGaps) + " silent gap(s), " + std::to_string(nonFinite) +
            " non-finite sample(s) in " + formatted("%.3f s", seconds);
    return text;
}

// Finds where a tone stops being one continuous sine. In a sine of any amplitude and phase, each
// sample equals 2 cos(w) times the previous one minus the one before that, with w the phase step
// per frame. A sample further than the threshold from that prediction is a break. Constant silence
// fits the prediction too and gives no break by itself.
std::vector<std::uint64_t> toneBreaks(const std::vector<float>& samples, std::uint64_t from, double hertz, double rate,
                                      double threshold)
{
    // For 997 Hz at 48000 Hz, w is about 0.1305 and this factor about 1.98299.
    const double twoCos = 2.0 * std::cos(2.0 * M_PI * hertz / rate);
    std::vector<std::uint64_t> breaks;
    std::uint64_t lastBreak = 0;
    // The prediction needs two earlier samples, so the first frame that can be checked is 2.
    for (std::uint64_t n = std::max<std::uint64_t>(from, 2); n < samples.size(); ++n) {
        const double predicted = twoCos * samples[n - 1] - samples[n - 2];
        if (std::fabs(samples[n] - predicted) > threshold) {
            // One jump spoils at least two predictions, so deviations at most 16 frames after the
            // last one belong to the same break. Deviations at 100, 101, 110 and 130 give the
            // breaks 100 and 130.
            if (breaks.empty() || n - lastBreak > 16)
                breaks.push_back(n);
            // Moved on by every deviation, not just by the first of a break, so a long disturbance
            // counts once however long it lasts.
            lastBreak = n;
        }
    }
    return breaks;
}

// --- The paced host

PacedHost::PacedHost(double rate, std::int32_t block, const std::string& plugin) : rate_(rate), block_(block)
{
    // The plug-in is opened and started on the constructing thread; the processing thread starts
    // last, when everything it uses is ready.
    plugin_ = lx4host::cli::openHostedPlugin(plugin);
    plugin_->start(rate, block);
    // Room for 30 s, so that the appends of a usual test do not reallocate and copy the recording
    // while holding the lock. Longer runs still work.
    const std::size_t expected = static_cast<std::size_t>(rate * 30);
    left_.reserve(expected);
    right_.reserve(expected);
    thread_ = std::thread([this] { process(); });
}

// Without terminate(), on the thread that set the plug-in up: a CLAP's host
// thread-check holds it to its main thread.
PacedHost::~PacedHost()
{
    // With a terminator thread still to be joined, switching off is that thread's job, so it is
    // only waited for. Switching off here as well would run both at the same time.
    if (terminator_.joinable()) {
        finishTermination();
        return;
    }
    stopProcessing();
    switchOff();
}

// A failing stop() is noted and shutdown() still follows, so the plug-in is not left half closed.
// The processing thread must have ended before this is called.
void PacedHost::switchOff()
{
    try {
        plugin_->stop();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "note: stopping the plug-in: %s\n", error.what());
    }
    plugin_->shutdown();
}

// The flag is looked at once per block, so the join waits for the block in progress to finish.
void PacedHost::stopProcessing()
{
    stop_.store(true);
    if (thread_.joinable())
        thread_.join();
}

// Switches the plug-in off on a second thread, so that a plug-in that hangs shows as false after
// the timeout instead of blocking the test. After false that thread is still running: free
// whatever holds it up, then call finishTermination(), or the destructor will wait for it.
bool PacedHost::terminate(std::chrono::milliseconds timeout)
{
    if (terminator_.joinable())
        throw std::logic_error("PacedHost::terminate called twice");
    // Done before the clock of the timeout starts; the timeout covers only the switching off.
    stopProcessing();
    terminator_ = std::thread([this] {
        switchOff();
        std::lock_guard<std::mutex> lock(terminationMutex_);
        terminationDone_ = true;
        terminated_.notify_all();
    });
    std::unique_lock<std::mutex> lock(terminationMutex_);
    // The flag is checked under the lock before waiting, so a termination that finishes before
    // this line is not missed.
    return terminated_.wait_for(lock, timeout, [this] { return terminationDone_; });
}

// Waits without a limit, so after a timeout the cause of the hang must be removed first.
void PacedHost::finishTermination()
{
    if (terminator_.joinable())
        terminator_.join();
}

void PacedHost::process()
{
    const auto frames = static_cast<std::size_t>(block_);
    std::vector<float> inLeft(frames), inRight(frames), outLeft(frames), outRight(frames);
    float* const inputs[2] = {inLeft.data(), inRight.data()};
    float* const outputs[2] = {outLeft.data(), outRight.data()};
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        startedAt_ = start;
    }
    const double blockSeconds = block_ / rate_;
    // Each block's time is computed from the start and the block number, so delays and rounding do
    // not add up. With 256 frames at 48000 Hz a block lasts 5.333 ms and block 3 is due at 16 ms.
    // After a late block the next ones run without sleeping until the schedule is caught up.
    for (std::uint64_t block = 0; !stop_.load(); ++block) {
        const auto offset = std::chrono::duration<double>(static_cast<double>(block) * blockSeconds);
        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(offset));
        std::fill(inLeft.begin(), inLeft.end(), 0.0f);
        std::fill(inRight.begin(), inRight.end(), 0.0f);
        // The outputs are cleared as well: a plug-in that leaves them untouched is then recorded
        // as silent instead of repeating its previous block.
        std::fill(outLeft.begin(), outLeft.end(), 0.0f);
        std::fill(outRight.begin(), outRight.end(), 0.0f);
        std::string failed;
        try {
            // Runs without the lock, so a test thread that scans the recording cannot delay the
            // plug-in's own work.
            plugin_->processStereo(inputs, outputs, block_, block);
        } catch (const std::exception& error) {
            failed = error.what();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // The failed block is not recorded. Waiting threads are woken so that they give up at once
        // instead of sitting out their timeout.
        if (!failed.empty()) {
            failure_ = failed;
            progressed_.notify_all();
            return;
        }
        // Both channels grow under the same lock, so left_.size() is the number of frames
        // processed for both of them.
        left_.insert(left_.end(), outLeft.begin(), outLeft.end());
        right_.insert(right_.end(), outRight.begin(), outRight.end());
        progressed_.notify_all();
    }
}

// Rounds to the nearest frame instead of truncating: 1.5 s at 44100 Hz is 66150 frames.
std::uint64_t PacedHost::framesFor(double seconds) const
{
    return static_cast<std::uint64_t>(std::llround(seconds * rate_));
}

std::uint64_t PacedHost::frames() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return left_.size();
}

std::optional<std::chrono::steady_clock::time_point> PacedHost::startedAt() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return startedAt_;
}

std::string PacedHost::failure() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

bool PacedHost::waitForFrames(std::uint64_t frames, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // A failure ends the wait too, so the count is checked again: frames recorded before the
    // failure still satisfy the request, fewer give false.
    return progressed_.wait_for(lock, timeout, [&] { return left_.size() >= frames || !failure_.empty(); }) &&
           left_.size() >= frames;
}

std::optional<std::uint64_t> PacedHost::waitForSound(std::uint64_t from, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> lock(mutex_);
    // Kept across the waits, so each frame is looked at once and no frame is skipped, however many
    // blocks arrive between two wake-ups.
    std::uint64_t next = from;
    for (;;) {
        // Silence means exactly zero on both channels; the faintest sample on either one counts as
        // sound.
        for (; next < left_.size(); ++next)
            if (left_[next] != 0.0f || right_[next] != 0.0f)
                return next;
        // Reached only when all recorded frames have been searched, so sound recorded before a
        // failure is still found. The wait releases the lock, which lets process() append.
        if (!failure_.empty() || progressed_.wait_until(lock, deadline) == std::cv_status::timeout)
            return std::nullopt;
    }
}

// Returns the first frame of the first silent run of the given length at or after from, not the
// frame at which the run became long enough.
std::optional<std::uint64_t> PacedHost::waitForSilence(std::uint64_t from, std::uint64_t length,
                                                       std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> lock(mutex_);
    std::uint64_t runStart = from;
    std::uint64_t next = from;
    for (;;) {
        for (; next < left_.size(); ++next) {
            // Sound restarts the run at the next frame. With from 100, length 4 and sound only at
            // 102, the run starts at 103 and is complete at 106, since 106 + 1 - 103 = 4; the
            // result is 103.
            if (left_[next] != 0.0f || right_[next] != 0.0f)
                runStart = next + 1;
            else if (next + 1 - runStart >= length)
                return runStart;
        }
        if (!failure_.empty() || progressed_.wait_until(lock, deadline) == std::cv_status::timeout)
            return std::nullopt;
    }
}

// Does not wait: the frames must have been processed already, for example after waitForFrames().
// The end is exclusive, and an empty range counts as silent.
bool PacedHost::silentBetween(std::uint64_t from, std::uint64_t to) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (to > left_.size())
        throw std::logic_error("silentBetween past the frames processed");
    for (std::uint64_t i = from; i < to; ++i)
        if (left_[i] != 0.0f || right_[i] != 0.0f)
            return false;
    return true;
}

std::vector<float> PacedHost::leftBetween(std::uint64_t from, std::uint64_t to) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (to > left_.size() || from > to)
        throw std::logic_error("leftBetween past the frames processed");
    // A copy, because the processing thread may move the recording's memory when it appends.
    return std::vector<float>(left_.begin() + static_cast<std::ptrdiff_t>(from),
                              left_.begin() + static_cast<std::ptrdiff_t>(to));
}

// Covers the frames from from up to, but not including, to, and waits for them if needed; empty
// when they do not arrive in time or processing fails first.
std::optional<Measurement> PacedHost::measure(std::uint64_t from, std::uint64_t to,
                                              std::chrono::milliseconds timeout) const
{
    if (to <= from)
        throw std::logic_error("measure needs a stretch of at least one frame");
    if (!waitForFrames(to, timeout))
        return std::nullopt;
    // The samples are copied under the lock and analysed after it is released, so the analysis
    // does not keep process() from appending on schedule. The scope also matters because
    // dropoutsBetween() takes the same mutex, which is not recursive.
    std::vector<float> channels[2];
    {
        std::lock_guard<std::mutex> lock(mutex_);
        channels[0].assign(left_.begin() + static_cast<std::ptrdiff_t>(from), left_.begin() + static_cast<std::ptrdiff_t>(to));
        channels[1].assign(right_.begin() + static_cast<std::ptrdiff_t>(from), right_.begin() + static_cast<std::ptrdiff_t>(to));
    }
    Measurement result;
    result.seconds = secondsOf(to - from);
    lx4host::LevelMeter meter(2);
    for (int channel = 0; channel < 2; ++channel) {
        const std::vector<float>& samples = channels[channel];
        meter.add(static_cast<std::size_t>(channel), samples.data(), samples.size());
        result.peakDbfs[channel] = meter.peakDbfs(static_cast<std::size_t>(channel));
        result.rmsDbfs[channel] = meter.rmsDbfs(static_cast<std::size_t>(channel));
        // The one count for both channels together; the levels and the frequency are kept per
        // channel.
        result.nonFinite += meter.nonFiniteCount(static_cast<std::size_t>(channel));
        result.frequency[channel] = lx4host::dominantFrequency(samples.data(), samples.size(), rate_);
    }
    result.silentGaps = dropoutsBetween(from, to);
    return result;
}

// Finds the first stretch of settle + length frames without a dropout and measures its last length
// frames. The settle part lets start-up effects pass, and a dropout starts the count afresh. At
// 48000 Hz, with settle 240000, length 72000 and sound since frame 10000, it is found at frame
// 321999 and measured from 250000 to 322000.
std::optional<Measurement> PacedHost::measureSteady(std::uint64_t from, std::uint64_t settle, std::uint64_t length,
                                                    std::chrono::milliseconds timeout, std::uint64_t* start) const
{
    if (length == 0)
        throw std::logic_error("measureSteady needs a stretch of at least one frame");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::uint64_t windowStart = 0;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        std::uint64_t soundSince = from; // first frame of the current stretch without a dropout
        std::uint64_t zeros = 0;
        bool inDropout = false;
        bool found = false;
        std::uint64_t next = from;
        while (!found) {
            for (; next < left_.size(); ++next) {
                if (left_[next] == 0.0f && right_[next] == 0.0f) {
                    // Fewer zero frames in a row than this are taken as part of the sound, since a
                    // signal can touch zero by itself.
                    if (++zeros >= kDropoutFrames)
                        inDropout = true;
                } else {
                    zeros = 0;
                    if (inDropout) {
                        inDropout = false;
                        // The stretch begins at the first sounding frame after the dropout.
                        // Silence right at from is handled the same way once it is long enough.
                        soundSince = next;
                    }
                }
                // The frame at next is included, hence the + 1. During a dropout no stretch can be
                // completed.
                if (!inDropout && next + 1 - soundSince >= settle + length) {
                    windowStart = soundSince + settle;
                    found = true;
                    break;
                }
            }
            if (found)
                break;
            if (!failure_.empty() || progressed_.wait_until(lock, deadline) == std::cv_status::timeout)
                return std::nullopt;
        }
    }
    // Tells the caller where the measured part began, so that it can go on with the stretch right
    // after it.
    if (start != nullptr)
        *start = windowStart;
    // All the frames are recorded by now, so no waiting time is needed. The lock was released
    // above because measure() takes it itself.
    return measure(windowStart, windowStart + length, std::chrono::milliseconds(0));
}

std::size_t PacedHost::dropoutsBetween(std::uint64_t from, std::uint64_t to) const
{
    return dropoutRunsBetween(from, to).size();
}

std::vector<SilentRun> PacedHost::dropoutRunsBetween(std::uint64_t from, std::uint64_t to) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (to > left_.size())
        throw std::logic_error("dropoutsBetween past the frames processed");
    // Uses the same threshold as measureSteady(), so both agree on what a dropout is.
    return silentRuns(left_.data(), right_.data(), from, to, kDropoutFrames);
}

std::uint32_t PacedHost::latencySamples() const
{
    lx4host::PluginInstance* instance = plugin_->vst3Instance();
    if (instance == nullptr)
        throw std::logic_error("PacedHost::latencySamples asks a VST3's processor; the plug-in is of another format");
    return instance->processor()->getLatencySamples();
}

std::string PacedHost::selectedDevice() const
{
    // NUL-terminated tokens: ..., "device", value, ...
    const std::vector<std::uint8_t> bytes = plugin_->saveState();
    std::vector<std::string> tokens;
    std::string token;
    for (const std::uint8_t byte : bytes) {
        // Empty tokens are kept, so an entry without a value does not shift the ones after it.
        // Bytes after the last NUL are not a token.
        if (byte == 0) {
            tokens.push_back(token);
            token.clear();
        } else {
            token.push_back(static_cast<char>(byte));
        }
    }
    // The value is the token after the name: "device", NUL, "lx4e2e412x0", NUL gives lx4e2e412x0.
    // The bound i + 1 keeps a name at the very end from reading past the list.
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i)
        if (tokens[i] == "device")
            return tokens[i + 1];
    throw std::runtime_error("the plug-in's state chunk holds no \"device\" entry");
}

} // namespace lx4e2e
