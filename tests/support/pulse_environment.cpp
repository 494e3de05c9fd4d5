// Points every audio client of this test program at the private PulseAudio
// server that ctest starts for the tests (fixture "pulse"), before any test
// or plug-in instance runs, so no test ever reaches the machine's own server.
#include <cstdlib>
#include <string>

namespace {

const bool kPulseEnvironmentSet = [] {
    const std::string dir = LX4_PULSE_DIR;
    ::setenv("LX4_PULSE_DIR", dir.c_str(), 1);
    ::setenv("PULSE_SERVER", ("unix:" + dir + "/native").c_str(), 1);
    ::setenv("PULSE_CLIENTCONFIG", (dir + "/client.conf").c_str(), 1);
    ::setenv("PULSE_COOKIE", (dir + "/cookie").c_str(), 1);
    return true;
}();

} // namespace
