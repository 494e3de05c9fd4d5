// The audio server restarting under a running plug-in: the built plug-in of
// each format lx4-host hosts, processed in real time as a host does, hears a
// virtual LX-4; the server is
// stopped (the device goes with it) and started again, and the device comes
// back under the same identifier. The plug-in must play it again by itself
// within a few seconds, and nothing it buffered before the restart. On
// PulseAudio and on PipeWire through its PulseAudio server; each case
// starts a server of its own. Each case takes 6 to 12 s.
#include "HostToolFixture.hpp"
#include "e2e_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace lx4e2e {
namespace {

using namespace std::chrono_literals;

// The tone before the restart and the one the device streams afterwards:
// what plays first after the restart tells whether anything buffered before
// it was played.
constexpr int kToneBefore = 997;
constexpr int kToneAfter = 1499;
constexpr double kRate = 48000;
constexpr std::int32_t kBlock = 256;
constexpr auto kSoundTimeout = 15000ms;
constexpr auto kTerminateTimeout = 15000ms;
constexpr auto kSteadyTimeout = 30000ms;
constexpr double kLevelToleranceDb = 1.0;
// "Within a few seconds": the device manager looks every 750 ms, so the
// device is opened at most one cycle after it is listed again.
constexpr double kLongestReturnSeconds = 3.0;
// Where the first sound after the restart is judged: its first 20 ms of
// sound, found within half a second.
constexpr double kFirstSoundSeconds = 0.02;
constexpr double kFirstSoundSearchSeconds = 0.5;

// The lengths, in frames, between the sign changes of the samples: half
// periods, 24.1 frames for the tone before the restart and 16.0 for the one
// after it. Crossings are placed between frames by linear interpolation.
std::vector<double> halfPeriods(const std::vector<float>& samples)
{
    std::vector<double> lengths;
    std::optional<double> previous;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if ((samples[i - 1] < 0.0f) == (samples[i] < 0.0f))
            continue;
        const double crossing = static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
        if (previous)
            lengths.push_back(crossing - *previous);
        previous = crossing;
    }
    return lengths;
}

bool isHalfPeriodOf(double length, double frequency) { return std::fabs(length - kRate / frequency / 2.0) <= 2.5; }

// The most half periods of the tone before the restart in a row. The tone
// after it, even where the renderer skips frames after a burst (a jump in
// its phase), makes at most two odd half periods at a jump, of which only
// the second can be as long as the old tone's, and jumps are a block apart;
// two of the old tone's in a row are the old tone itself, and 2 ms of it
// always shows so (1.5 ms nearly always).
int longestRunOfTheOldTone(const std::vector<double>& lengths)
{
    int run = 0;
    int longest = 0;
    for (const double length : lengths) {
        run = isHalfPeriodOf(length, kToneBefore) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// The first `count` frames of sound in `left`: the plug-in's own silence (a
// refill while its buffer fills again, exact zeros) is left out, so that
// what is judged is what the device delivered first.
std::vector<float> firstSound(const std::vector<float>& left, std::size_t count)
{
    std::vector<float> sound;
    for (std::size_t i = 0; i < left.size() && sound.size() < count; ++i)
        if (left[i] != 0.0f)
            sound.push_back(left[i]);
    return sound;
}

// The device's return as its server's own clients see it: the host's frame
// count when the server first lists the source again (pactl, every few
// milliseconds). The scripts that add a device wait for it to stream
// before they return, which on PipeWire takes longer than the plug-in
// needs to open it.
class ListingWatch {
public:
    ListingWatch(const PrivatePulseServer& server, const PacedHost& host, const std::string& name)
        : thread_([this, &server, &host, name] {
              const std::vector<std::string> environment = environmentWith(server.clientEnvironment());
              while (!stop_.load()) {
                  const CommandResult sources = runCommand({"/usr/bin/pactl", "list", "short", "sources"}, environment);
                  if (sources.exitCode == 0 && sources.out.find("\t" + name + "\t") != std::string::npos) {
                      listedAt_.store(host.frames());
                      return;
                  }
                  std::this_thread::sleep_for(5ms);
              }
          })
    {
    }
    ~ListingWatch()
    {
        stop_.store(true);
        thread_.join();
    }
    ListingWatch(const ListingWatch&) = delete;
    ListingWatch& operator=(const ListingWatch&) = delete;

    // Once the device was added: when it was first listed.
    std::optional<std::uint64_t> listedAt()
    {
        for (int look = 0; look < 200 && listedAt_.load() == kNotYet; ++look)
            std::this_thread::sleep_for(10ms);
        const std::uint64_t at = listedAt_.load();
        return at == kNotYet ? std::nullopt : std::optional<std::uint64_t>(at);
    }

private:
    static constexpr std::uint64_t kNotYet = ~std::uint64_t{0};
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> listedAt_{kNotYet};
    std::thread thread_;
};

struct RestartCase {
    std::string name;
    AudioServer server;
    // How long the server stays away; 0: started again at once, as a
    // restart does.
    std::chrono::milliseconds outage;
    HostedFormat format;
};

std::ostream& operator<<(std::ostream& out, const RestartCase& c) { return out << c.name; }

// Every server and outage on the first format; a restart on PulseAudio on
// the others, which is what they add (the path behind the format is the
// same).
std::vector<RestartCase> restartCases()
{
    struct Outage {
        const char* name;
        AudioServer server;
        std::chrono::milliseconds outage;
    };
    const Outage outages[] = {{"PulseAudioRestarted", AudioServer::PulseAudio, 0ms},
                              {"PulseAudioBackAfterFourSeconds", AudioServer::PulseAudio, 4000ms},
                              {"PipeWireRestarted", AudioServer::PipeWire, 0ms}};
    std::vector<RestartCase> cases;
    for (const HostedFormat& format : hostedFormats())
        for (const Outage& outage : outages)
            if (&format == &hostedFormats().front() || &outage == &outages[0])
                cases.push_back(
                    {std::string(outage.name) + "_" + format.name, outage.server, outage.outage, format});
    return cases;
}

class ServiceRestart : public ::testing::TestWithParam<RestartCase> {
protected:
    void SetUp() override
    {
        server_ = std::make_unique<PrivatePulseServer>(GetParam().server);
        server_->useInThisProcess();
    }
    void TearDown() override { server_.reset(); }

    PrivatePulseServer& server() { return *server_; }

private:
    std::unique_ptr<PrivatePulseServer> server_;
};

TEST_P(ServiceRestart, TheDeviceIsHeardAgainWithNothingFromBeforeTheRestart)
{
    const RestartCase& c = GetParam();
    VirtualLx4 device(server(), uniqueDeviceName(), "Tarnik Tendra LX-4 (e2e)", 48000, kToneBefore);
    PacedHost host(kRate, kBlock, c.format.plugin());

    const auto sound = host.waitForSound(0, kSoundTimeout);
    ASSERT_TRUE(sound.has_value()) << "no sound from the LX-4 within the timeout; " << host.failure();
    const auto before = host.measureSteady(*sound, host.framesFor(0.25), host.framesFor(0.5), kSteadyTimeout);
    ASSERT_TRUE(before.has_value()) << "no steady sound before the restart; " << host.failure();
    EXPECT_NEAR(before->peakDbfs[0], kTonePeakDbfs, kLevelToleranceDb) << before->describe();

    // The server goes away with the device, and the output falls silent.
    const std::uint64_t stoppedAt = host.frames();
    server().stop();
    device.goneWithServer();
    const auto silence = host.waitForSilence(stoppedAt, host.framesFor(0.5), kSoundTimeout);
    ASSERT_TRUE(silence.has_value()) << "the output did not fall silent after the server stopped";
    std::this_thread::sleep_for(c.outage);

    // Back: the server, then the device under the same identifier with
    // another tone.
    const std::uint64_t restartedAt = host.frames();
    server().start();
    std::optional<std::uint64_t> listedAt;
    {
        ListingWatch watch(server(), host, device.name());
        device.retune(kToneAfter);
        device.add();
        listedAt = watch.listedAt();
    }
    const std::uint64_t returnedAt = host.frames();
    ASSERT_TRUE(listedAt.has_value()) << "the server does not list the device it added";
    ASSERT_TRUE(host.silentBetween(*silence, restartedAt)) << "sound while the server was away";

    const auto back = host.waitForSound(restartedAt, kSoundTimeout);
    ASSERT_TRUE(back.has_value()) << "no sound within " << kSoundTimeout.count() / 1000
                                  << " s after the server and the device came back: the plug-in stays deaf; "
                                  << host.failure();
    const double afterReturn = host.secondsOf(*back) - host.secondsOf(*listedAt);
    std::cout << "[measured] " << c.name << ": sound " << afterReturn
              << " s after the device was listed again (" << host.secondsOf(*back) - host.secondsOf(returnedAt)
              << " s after adding it returned; " << host.secondsOf(*back - restartedAt)
              << " s after the server's start began)" << std::endl;
    EXPECT_LE(afterReturn, kLongestReturnSeconds) << "the sound came back, but not within a few seconds";
    EXPECT_EQ(host.selectedDevice(), device.name()) << "the selection must survive the restart";

    // The first sound after the restart is the device's new tone: nothing
    // buffered before the restart plays.
    const std::uint64_t firstFrames = host.framesFor(kFirstSoundSeconds);
    const std::uint64_t searched = *back + host.framesFor(kFirstSoundSearchSeconds);
    ASSERT_TRUE(host.waitForFrames(searched, kSoundTimeout)) << host.failure();
    const std::vector<float> left = firstSound(host.leftBetween(*back, searched), firstFrames);
    ASSERT_EQ(left.size(), firstFrames) << "less than " << kFirstSoundSeconds * 1000 << " ms of sound in the "
                                        << kFirstSoundSearchSeconds << " s after it came back";
    const std::vector<double> lengths = halfPeriods(left);
    const int oldRun = longestRunOfTheOldTone(lengths);
    const auto newHalfPeriods =
        std::count_if(lengths.begin(), lengths.end(), [](double length) { return isHalfPeriodOf(length, kToneAfter); });
    std::cout << "[measured] first " << kFirstSoundSeconds * 1000 << " ms of sound after the restart: "
              << lengths.size() << " half periods, " << newHalfPeriods << " of " << kToneAfter
              << " Hz; at most " << oldRun << " of " << kToneBefore << " Hz in a row" << std::endl;
    EXPECT_LT(oldRun, 2) << "the first sound after the restart carries the tone from before it";
    // Skips, a block apart, leave at most two odd half periods each.
    EXPECT_GE(4 * static_cast<std::size_t>(newHalfPeriods), 3 * lengths.size())
        << "the first sound after the restart is not the device's new tone";

    const auto after = host.measureSteady(*back, host.framesFor(0.5), host.framesFor(1.0), kSteadyTimeout);
    ASSERT_TRUE(after.has_value()) << "no steady sound after the restart; " << host.failure();
    std::cout << "[measured] " << c.name << " after the restart: " << after->describe() << std::endl;
    for (int channel = 0; channel < 2; ++channel) {
        EXPECT_NEAR(after->peakDbfs[channel], kTonePeakDbfs, kLevelToleranceDb) << after->describe();
        ASSERT_TRUE(after->frequency[channel].has_value()) << after->describe();
        EXPECT_NEAR(*after->frequency[channel], kToneAfter, kToneAfter * 0.0035) << after->describe();
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, ServiceRestart, ::testing::ValuesIn(restartCases()),
                         [](const ::testing::TestParamInfo<RestartCase>& info) { return info.param.name; });

// A host that removes the plug-in while the server is away gets its call
// back at once: nothing waits for the server.
TEST(ServiceOutage, ThePluginTerminatesWhileTheServerIsAway)
{
    PrivatePulseServer server;
    server.useInThisProcess();
    VirtualLx4 device(server, uniqueDeviceName(), "Tarnik Tendra LX-4 (e2e)", 48000, kToneBefore);
    PacedHost host(kRate, kBlock);
    const auto sound = host.waitForSound(0, kSoundTimeout);
    ASSERT_TRUE(sound.has_value()) << "no sound from the LX-4 within the timeout; " << host.failure();

    const std::uint64_t stoppedAt = host.frames();
    server.stop();
    device.goneWithServer();
    // Two device-manager cycles: the manager has found the server gone and
    // tries it again.
    ASSERT_TRUE(host.waitForSilence(stoppedAt, host.framesFor(1.5), kSoundTimeout).has_value());

    const auto began = std::chrono::steady_clock::now();
    const bool terminated = host.terminate(kTerminateTimeout);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (!terminated) {
        server.start();
        host.finishTermination();
    }
    std::cout << "[measured] terminated " << took << " s after the host asked, with the server away" << std::endl;
    EXPECT_TRUE(terminated) << "terminating the plug-in did not finish within " << kTerminateTimeout.count() / 1000
                            << " s while the server was away (it finished only once the server was back): a host "
                               "would hang";
}

} // namespace
} // namespace lx4e2e
