// The plug-in's device manager, linked in, with the platform's own audio
// service on a real server of the test's own (PulseAudio, or PipeWire
// through its PulseAudio server): what the status line says while the
// server restarts, and what an outage costs the host's process. Each case
// takes 5 to 10 s.
#include "InputTestAccess.hpp"
#include "OpenDescriptors.hpp"
#include "e2e_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>

namespace lx4e2e {
namespace {

using namespace std::chrono_literals;
using DISTRHO::Input;
using DISTRHO::InputTestAccess;
using lx4test::openDescriptors;

constexpr const char* kUnavailable = "Audio capture unavailable";
constexpr const char* kWaiting = "Waiting for LX-4";
constexpr const char* kReceiving = "Receiving USB audio";

// The device manager lists every 750 ms: a status follows within two cycles.
constexpr auto kStatusTimeout = 3000ms;
// A status that must hold is watched for two cycles.
constexpr auto kTwoCycles = 1600ms;

// A plug-in instance whose device manager runs on the platform's service,
// every `period`.
class Instance {
public:
    explicit Instance(std::chrono::milliseconds period)
        // A self-test instance starts no manager of its own.
        : instance_(DISTRHO::makeInstance(false, true))
    {
        DISTRHO::DeviceService service = DISTRHO::DeviceService::platform();
        service.cyclePeriod = period;
        InputTestAccess::capture(input()).start(service);
        InputTestAccess::activate(input());
    }

    Input& input() { return DISTRHO::inputOf(*instance_); }
    DISTRHO::View view() { return input().view(); }
    std::string status() { return view().status; }

    // Waits until the status reads `wanted`, noting every status seen on the
    // way; false when it does not within `timeout`.
    bool awaitStatus(const std::string& wanted, std::chrono::milliseconds timeout, std::set<std::string>& seen)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const std::string now = status();
            seen.insert(now);
            if (now == wanted)
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(10ms);
        }
    }

    // Every status seen over `span`.
    std::set<std::string> statusesOver(std::chrono::milliseconds span)
    {
        std::set<std::string> seen;
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            seen.insert(status());
            std::this_thread::sleep_for(10ms);
        }
        return seen;
    }

private:
    std::unique_ptr<DISTRHO::PluginExporter> instance_;
};

std::string listed(const std::set<std::string>& statuses)
{
    std::string text;
    for (const std::string& status : statuses)
        text += (text.empty() ? "\"" : ", \"") + status + "\"";
    return text;
}

class StatusDuringARestart : public ::testing::TestWithParam<AudioServer> {};

// Receiving, then "Audio capture unavailable" while the server is away (not
// "Waiting for LX-4": the device has not gone, the service has), then the
// usual statuses: a server without the LX-4 is no outage, and the LX-4 back
// is opened with the selection kept.
TEST_P(StatusDuringARestart, TellsTheOutageThenTheUsualStatusesReturn)
{
    PrivatePulseServer server(GetParam());
    server.useInThisProcess();
    VirtualLx4 device(server, uniqueDeviceName(), "Tarnik Tendra LX-4 (e2e)", 48000, 997);
    Instance instance(750ms);
    std::set<std::string> seen;
    ASSERT_TRUE(instance.awaitStatus(kReceiving, 10000ms, seen)) << "seen: " << listed(seen);

    server.stop();
    device.goneWithServer();
    seen.clear();
    ASSERT_TRUE(instance.awaitStatus(kUnavailable, kStatusTimeout, seen)) << "seen: " << listed(seen);
    EXPECT_EQ(seen, (std::set<std::string>{kReceiving, kUnavailable})) << "seen: " << listed(seen);
    EXPECT_TRUE(instance.view().sources.empty());
    EXPECT_EQ(instance.view().selectedId, device.name());
    EXPECT_EQ(instance.statusesOver(kTwoCycles), std::set<std::string>{kUnavailable});

    server.start();
    seen.clear();
    ASSERT_TRUE(instance.awaitStatus(kWaiting, kStatusTimeout, seen)) << "seen: " << listed(seen);
    const std::set<std::string> upWithoutDevice = instance.statusesOver(kTwoCycles);
    EXPECT_EQ(upWithoutDevice, std::set<std::string>{kWaiting}) << "seen: " << listed(upWithoutDevice);

    device.add();
    seen.clear();
    ASSERT_TRUE(instance.awaitStatus(kReceiving, kStatusTimeout, seen)) << "seen: " << listed(seen);
    EXPECT_EQ(instance.view().selectedId, device.name());
    ASSERT_EQ(instance.view().sources.size(), 1u);
    EXPECT_EQ(instance.view().sources[0].id, device.name());
}

INSTANTIATE_TEST_SUITE_P(Servers, StatusDuringARestart,
                         ::testing::Values(AudioServer::PulseAudio, AudioServer::PipeWire),
                         [](const ::testing::TestParamInfo<AudioServer>& info) {
                             return std::string(info.param == AudioServer::PipeWire ? "PipeWire" : "PulseAudio");
                         });

// While the server is away the manager tries it every cycle; a try must
// leave nothing behind, or a host's process runs out of descriptors in an
// outage of some minutes. Cycles of 25 ms make two seconds of outage 80
// tries.
TEST(ServerOutage, CostsTheProcessNoDescriptors)
{
    PrivatePulseServer server;
    server.useInThisProcess();
    VirtualLx4 device(server, uniqueDeviceName(), "Tarnik Tendra LX-4 (e2e)", 48000, 997);
    Instance instance(25ms);
    std::set<std::string> seen;
    ASSERT_TRUE(instance.awaitStatus(kReceiving, 10000ms, seen)) << "seen: " << listed(seen);

    server.stop();
    device.goneWithServer();
    ASSERT_TRUE(instance.awaitStatus(kUnavailable, kStatusTimeout, seen)) << "seen: " << listed(seen);
    std::this_thread::sleep_for(100ms);
    const int before = openDescriptors();
    std::this_thread::sleep_for(2000ms);
    const int after = openDescriptors();
    std::cout << "[measured] " << before << " descriptors open early in the outage, " << after << " after 2 s more"
              << std::endl;
    // A try in progress holds a socket and a memory pool for a moment.
    EXPECT_LE(after, before + 2) << "the outage's tries leave descriptors behind";

    // It kept trying: back within a cycle or two.
    server.start();
    device.add();
    ASSERT_TRUE(instance.awaitStatus(kReceiving, kStatusTimeout, seen)) << "seen: " << listed(seen);
}

} // namespace
} // namespace lx4e2e
