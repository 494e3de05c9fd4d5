// End-to-end helpers: a private audio server per test (PulseAudio, or
// PipeWire through its PulseAudio server), virtual LX-4 devices on it, and the
// built bundle run by a host thread paced in real time whose output is
// recorded and measured.
#pragma once

#include "host_report.hpp"
#include "hosted_plugin.hpp"
#include "lx4host/lx4host.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lx4e2e {

inline const std::string kBundle = LX4_BUNDLE_PATH;
inline const std::string kPulseScript = LX4_PULSE_SCRIPT;
inline const std::string kPipeWireScript = LX4_PIPEWIRE_SCRIPT;
inline const std::string kVirtualLx4Script = LX4_VIRTUAL_LX4_SCRIPT;
inline const std::string kHostExecutable = LX4_HOST_EXECUTABLE;

// Runs a program (argument 0 is its path) to its end with the given
// environment (this process's when empty), standard input from /dev/null.
CommandResult runCommand(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {});

// This process's environment with PULSE_SERVER, PULSE_CLIENTCONFIG and
// PULSE_COOKIE replaced by the given ones.
std::vector<std::string> environmentWith(const std::vector<std::string>& overrides);

// LSAN_OPTIONS as this process has it plus host/tests/lsan-libpulse.supp,
// for the lx4-host processes the tests start: miniaudio leaves libpulse's
// context of a failed connection behind. Without effect on builds without
// LeakSanitizer.
std::vector<std::string> sanitizerEnvironment();

// Which server answers the PulseAudio clients: PulseAudio itself
// (tests/pulse/pulse-server.sh), or PipeWire with WirePlumber through
// pipewire-pulse (tests/pipewire/pipewire-server.sh), as on most desktops.
enum class AudioServer { PulseAudio, PipeWire };

// A server of this test alone, in a folder of its own under /tmp, stopped by
// its watchdog should the test die. Its clients reach either kind alike.
// Throws std::runtime_error when it cannot be started.
class PrivatePulseServer {
public:
    explicit PrivatePulseServer(AudioServer kind = AudioServer::PulseAudio);
    ~PrivatePulseServer();
    PrivatePulseServer(const PrivatePulseServer&) = delete;
    PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

    const std::string& dir() const noexcept { return dir_; }
    AudioServer kind() const noexcept { return kind_; }
    bool running() const noexcept { return running_; }
    // PULSE_SERVER=..., PULSE_CLIENTCONFIG=..., PULSE_COOKIE=...
    std::vector<std::string> clientEnvironment() const;
    // Points this process's audio clients (the plug-in's among them) at the
    // server. Call before any plug-in instance exists.
    void useInThisProcess() const;
    // Stops the server (also done at destruction), as a user or a session
    // stops it: every client's connection ends and the devices go with it.
    void stop();
    // Starts it again after stop(), in the same folder and at the same
    // address, without devices. Throws std::runtime_error when it cannot.
    void start();

    // A device that is only listed (pulse-server.sh add-lx4): named
    // `description`, with the id `name`. Its sine source delivers in 2 s
    // blocks, so it serves for listing and selecting, not for hearing.
    CommandResult addListedLx4(const std::string& name, const std::string& description) const;

    // PipeWire only: the graph runs cycles of `frames` (0: as the streams
    // ask). Throws std::runtime_error when the server refuses.
    void forceQuantum(int frames) const;

private:
    AudioServer kind_;
    std::string dir_;
    bool running_ = false;
};

// A test with a server of its own, which this process's audio clients (the
// plug-in's among them) use.
class PrivateServerTest : public ::testing::Test {
protected:
    virtual AudioServer audioServer() const { return AudioServer::PulseAudio; }

    void SetUp() override
    {
        server_ = std::make_unique<PrivatePulseServer>(audioServer());
        server_->useInThisProcess();
    }
    void TearDown() override { server_.reset(); }

    PrivatePulseServer& server() { return *server_; }
    const PrivatePulseServer& server() const { return *server_; }

private:
    std::unique_ptr<PrivatePulseServer> server_;
};

// lx4-host run to its end with these arguments, as a client of `server`,
// with sanitizerEnvironment() and any further variables (DISPLAY=...).
CommandResult runHostTool(const PrivatePulseServer& server, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& moreEnvironment = {});

// A virtual LX-4 (tests/e2e/virtual-lx4.sh, or pipewire-server.sh add-lx4):
// a device named `description` with the id `name`, streaming a sine of
// `frequency` Hz, amplitude 0.5, at `rate` Hz (on PipeWire the graph's rate,
// 48000 Hz, alone). Removed at destruction if still there. Throws
// std::runtime_error when adding fails.
class VirtualLx4 {
public:
    VirtualLx4(const PrivatePulseServer& server, std::string name, std::string description, int rate,
               int frequency);
    ~VirtualLx4();
    VirtualLx4(const VirtualLx4&) = delete;
    VirtualLx4& operator=(const VirtualLx4&) = delete;

    const std::string& name() const noexcept { return name_; }
    bool present() const noexcept { return present_; }
    // Unplug and plug in again (same name, description, rate and tone).
    void remove();
    void add();
    // The server was stopped, and the device went with it.
    void goneWithServer() noexcept { present_ = false; }
    // The tone add() streams from now on.
    void retune(int frequency) noexcept { frequency_ = frequency; }
    // pactl's source volume: "0.25" is an amplitude factor of 0.25.
    // PulseAudio only.
    void setVolume(const std::string& volume);

private:
    const PrivatePulseServer& server_;
    std::string name_;
    std::string description_;
    int rate_;
    int frequency_;
    bool present_ = false;
};

// Unique per process and call: "lx4e2e<pid>x<n>".
std::string uniqueDeviceName();

// Levels, frequency and silent gaps of both channels over a stretch.
struct Measurement {
    double seconds = 0;
    double peakDbfs[2] = {};
    double rmsDbfs[2] = {};
    std::optional<double> frequency[2];
    std::uint64_t nonFinite = 0;
    // Dropouts: runs of at least PacedHost::kDropoutFrames frames where
    // both channels are exactly 0.
    std::size_t silentGaps = 0;
    std::string describe() const;
};

// Where a sine of `hertz` sampled at `rate` breaks, from frame `from` on:
// the first frame of each place where a sample differs by more than
// `threshold` from what the two before it predict (x[n] = 2 cos(w) x[n-1] -
// x[n-2] holds for any sinusoid of that frequency). Places fewer than 16
// frames apart count once.
std::vector<std::uint64_t> toneBreaks(const std::vector<float>& samples, std::uint64_t from, double hertz, double rate,
                                      double threshold);

// A built plug-in of any format lx4-host hosts (the VST3 bundle unless
// another path is given), set up at `rate` with blocks of `block` frames,
// processed from a thread of its own, each block on its wall-clock deadline,
// with stereo silence in. The output is kept. Waits are bounded; a wait that
// runs out answers nothing (or false).
class PacedHost {
public:
    PacedHost(double rate, std::int32_t block, const std::string& plugin = kBundle);
    ~PacedHost();
    PacedHost(const PacedHost&) = delete;
    PacedHost& operator=(const PacedHost&) = delete;

    double rate() const noexcept { return rate_; }
    std::uint64_t framesFor(double seconds) const;
    double secondsOf(std::uint64_t frames) const { return static_cast<double>(frames) / rate_; }

    std::uint64_t frames() const;
    // The deadline of the first block: output frame n stands for this time
    // plus n / rate(). Nothing before the first block.
    std::optional<std::chrono::steady_clock::time_point> startedAt() const;
    // Set when a process call answered failure; processing stops.
    std::string failure() const;

    bool waitForFrames(std::uint64_t frames, std::chrono::milliseconds timeout) const;
    // The first frame at or after `from` where either channel is not 0.
    std::optional<std::uint64_t> waitForSound(std::uint64_t from, std::chrono::milliseconds timeout) const;
    // The first frame at or after `from` that begins `length` frames of
    // exact silence on both channels.
    std::optional<std::uint64_t> waitForSilence(std::uint64_t from, std::uint64_t length,
                                                std::chrono::milliseconds timeout) const;
    // Whether every frame of [from, to) is 0 on both channels (to <= frames()).
    bool silentBetween(std::uint64_t from, std::uint64_t to) const;
    // The left channel's frames [from, to) (to <= frames()).
    std::vector<float> leftBetween(std::uint64_t from, std::uint64_t to) const;
    // Waits for frames up to `to`, then measures [from, to).
    std::optional<Measurement> measure(std::uint64_t from, std::uint64_t to, std::chrono::milliseconds timeout) const;

    // Measures the first `length` frames that follow at least `settle`
    // frames of uninterrupted sound, all at or after `from`, and contain no
    // dropout themselves. A dropout is a run of at least kDropoutFrames
    // frames of exact silence on both channels: the plug-in's ring ran dry
    // (a real-time deadline missed somewhere, as on a loaded machine), after
    // which it refills to its target and its rate correction settles again.
    // `start` receives the first frame measured.
    static constexpr std::uint64_t kDropoutFrames = 8;
    std::optional<Measurement> measureSteady(std::uint64_t from, std::uint64_t settle, std::uint64_t length,
                                             std::chrono::milliseconds timeout, std::uint64_t* start = nullptr) const;
    // Dropouts in [from, to) (to <= frames()).
    std::size_t dropoutsBetween(std::uint64_t from, std::uint64_t to) const;
    // Where each of them begins and how long it lasts.
    std::vector<SilentRun> dropoutRunsBetween(std::uint64_t from, std::uint64_t to) const;

    // The plug-in's state "device", read from the state it saves.
    std::string selectedDevice() const;
    // What a VST3's IAudioProcessor::getLatencySamples answers now.
    std::uint32_t latencySamples() const;

    // Stops processing, then switches the plug-in off and terminates it (as
    // a host does when it removes a plug-in) on a thread of its own. True
    // when that finished within `timeout`; otherwise it goes on, and
    // finishTermination() waits for it. Destruction does both, where
    // terminate() was not called on the thread that destroys.
    bool terminate(std::chrono::milliseconds timeout);
    void finishTermination();

private:
    void process();
    void stopProcessing();
    void switchOff();

    double rate_;
    std::int32_t block_;
    std::unique_ptr<lx4host::cli::HostedPlugin> plugin_;

    mutable std::mutex mutex_;
    mutable std::condition_variable progressed_;
    std::vector<float> left_;
    std::vector<float> right_;
    std::string failure_;
    std::optional<std::chrono::steady_clock::time_point> startedAt_;
    std::atomic<bool> stop_{false};
    std::thread thread_;

    std::mutex terminationMutex_;
    std::condition_variable terminated_;
    bool terminationDone_ = false;
    std::thread terminator_;
};

} // namespace lx4e2e
