// Reruns of a real-time test, for a cause outside the plug-in alone. An
// attempt judges its own run: where it finds the output disturbed (a gap, a
// break in the tone), it looks in the server's and the host's own timing for
// what disturbed it. Named there, the cause is outside the plug-in, and the
// attempt is run again, at most twice, with one line of the form
//
//   [rerun] Suite.Test: attempt 1 of 3: late server cycle: 38.2 ms between deliveries at 4.31 s (limit 21 ms)
//
// A disturbance nothing outside explains is the plug-in's: the attempt is
// judged as it is, and the test fails at once. Three attempts disturbed from
// outside end in a skip that names the last cause (announceSkip).
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <string>

namespace lx4e2e {

// The first attempt and at most two reruns.
constexpr int kMostAttempts = 3;

// "Suite.Test" (with its parameter's suffix) of the test running now.
inline std::string currentTestName()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return test == nullptr ? std::string("?") : std::string(test->test_suite_name()) + "." + test->name();
}

// `attempt()` returns a result with a member
// `std::optional<std::string> outsideCause`: set when the run was disturbed
// by something outside the plug-in that the attempt saw and names. Runs it
// until an attempt comes back without one, or kMostAttempts times; returns
// the last result.
template <class Attempt>
auto attemptUntilUndisturbed(Attempt&& attempt) -> decltype(attempt())
{
    for (int number = 1;; ++number) {
        auto result = attempt();
        if (!result.outsideCause || number == kMostAttempts)
            return result;
        std::cout << "[rerun] " << currentTestName() << ": attempt " << number << " of " << kMostAttempts << ": "
                  << *result.outsideCause << std::endl;
    }
}

// Prints "[skip] Suite.Test: ..." and returns what GTEST_SKIP() says when
// every attempt was disturbed from outside the plug-in.
inline std::string announceSkip(const std::string& lastCause)
{
    const std::string reason = "the machine is too busy to judge the plug-in: each of " +
                               std::to_string(kMostAttempts) + " attempts was disturbed from outside it; the last: " +
                               lastCause;
    std::cout << "[skip] " << currentTestName() << ": " << reason << std::endl;
    return reason;
}

} // namespace lx4e2e
