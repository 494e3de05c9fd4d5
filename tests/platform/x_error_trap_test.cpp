// The X error trap on a private Xvfb: a trapped connection's errors are
// counted and go nowhere else, every other connection's go to the handler
// installed before, and that handler is put back when the last trapped
// connection is released, unless another has been installed since.
// GoogleTest before Xlib, whose None and Bool macros clash with its names.
#include <gtest/gtest.h>

#include "XvfbServer.hpp"

#include "platform/x_error_trap_linux.hpp"

#include <X11/Xlib.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace lx4test {
namespace {

using lx4platform::releaseXErrors;
using lx4platform::trappedXErrors;
using lx4platform::trapXErrors;

// The handler in place before any trap: the host's, say.
std::atomic<int> gPassedOn{0};
int recordPassedOn(Display*, XErrorEvent*)
{
    ++gPassedOn;
    return 0;
}

// Someone else's handler, installed while a trap is in place.
int otherHandler(Display*, XErrorEvent*)
{
    return 0;
}

XErrorHandler currentHandler()
{
    const XErrorHandler current = XSetErrorHandler(recordPassedOn);
    XSetErrorHandler(current);
    return current;
}

// A request that fails with BadWindow, its error handled before returning.
void failOnce(Display* display)
{
    XMapWindow(display, None);
    XSync(display, False);
}

// Two connections of the test's own to a private server, and the handler
// before the traps.
class XErrorTrap : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_ = std::make_unique<XvfbServer>();
        ASSERT_TRUE(server_->running()) << server_->error();
        gPassedOn = 0;
        before_ = XSetErrorHandler(recordPassedOn);
        first = XOpenDisplay(server_->display().c_str());
        second = XOpenDisplay(server_->display().c_str());
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
    }

    void TearDown() override
    {
        for (Display* display : {first, second})
            if (display != nullptr)
                XCloseDisplay(display);
        XSetErrorHandler(before_);
        server_.reset();
    }

    Display* first = nullptr;
    Display* second = nullptr;

private:
    std::unique_ptr<XvfbServer> server_;
    XErrorHandler before_ = nullptr;
};

TEST_F(XErrorTrap, ATrappedConnectionsErrorsAreCountedAndNobodyElsesAre)
{
    trapXErrors(first);
    failOnce(first);
    failOnce(first);
    EXPECT_EQ(trappedXErrors(first), 2u);
    EXPECT_EQ(gPassedOn, 0);

    failOnce(second);
    EXPECT_EQ(gPassedOn, 1) << "the other connection's error went to the handler installed before";
    EXPECT_EQ(trappedXErrors(first), 2u);
    EXPECT_EQ(trappedXErrors(second), 0u);

    releaseXErrors(first);
    EXPECT_EQ(trappedXErrors(first), 0u);
}

TEST_F(XErrorTrap, TheHandlerBeforeComesBackWithTheLastRelease)
{
    trapXErrors(first);
    trapXErrors(second);
    EXPECT_NE(currentHandler(), recordPassedOn);

    releaseXErrors(first);
    failOnce(second);
    EXPECT_EQ(trappedXErrors(second), 1u) << "still trapped after the other connection's release";
    failOnce(first);
    EXPECT_EQ(gPassedOn, 1) << "a released connection's error goes to the handler before";

    releaseXErrors(second);
    EXPECT_EQ(currentHandler(), recordPassedOn);
}

TEST_F(XErrorTrap, AConnectionTrappedTwiceStaysTrappedUntilReleasedTwice)
{
    trapXErrors(first);
    trapXErrors(first);
    releaseXErrors(first);
    failOnce(first);
    EXPECT_EQ(trappedXErrors(first), 1u);
    EXPECT_EQ(gPassedOn, 0);
    releaseXErrors(first);
    EXPECT_EQ(currentHandler(), recordPassedOn);
}

TEST_F(XErrorTrap, AHandlerInstalledMeanwhileStays)
{
    trapXErrors(first);
    XSetErrorHandler(otherHandler);
    releaseXErrors(first);
    EXPECT_EQ(currentHandler(), otherHandler);
}

TEST_F(XErrorTrap, ReleasingAConnectionNeverTrappedChangesNothing)
{
    releaseXErrors(second);
    EXPECT_EQ(currentHandler(), recordPassedOn);

    trapXErrors(first);
    releaseXErrors(second);
    failOnce(first);
    EXPECT_EQ(trappedXErrors(first), 1u);
    EXPECT_EQ(gPassedOn, 0);
    releaseXErrors(first);
}

// Xlib reports the errors of requests still queued while it closes the
// connection, which is why a connection is released after XCloseDisplay.
TEST_F(XErrorTrap, ErrorsThatClosingTheConnectionFlushesAreTrapped)
{
    Display* const closing = first;
    first = nullptr;
    trapXErrors(closing);
    XMapWindow(closing, None); // queued, not yet sent
    XCloseDisplay(closing);
    EXPECT_EQ(trappedXErrors(closing), 1u); // the pointer is only a key here
    releaseXErrors(closing);
    EXPECT_EQ(gPassedOn, 0);
    EXPECT_EQ(currentHandler(), recordPassedOn);
}

// Each thread works on a connection of its own, as the plug-in's editor and
// the host's window may, while another thread traps and releases a third
// connection again and again: every error is counted once, on its
// connection (under ThreadSanitizer, without a race).
TEST_F(XErrorTrap, ConnectionsUsedOnSeveralThreadsCountTheirOwnErrors)
{
    constexpr int kErrorsEach = 200;
    Display* const third = XOpenDisplay(XDisplayString(first));
    ASSERT_NE(third, nullptr);
    const std::vector<Display*> displays = {first, second};
    for (Display* display : displays)
        trapXErrors(display);
    std::atomic<bool> done{false};
    std::thread churn([&] {
        while (!done) {
            trapXErrors(third);
            releaseXErrors(third);
        }
    });
    std::vector<std::thread> threads;
    for (Display* display : displays)
        threads.emplace_back([display] {
            for (int i = 0; i < kErrorsEach; ++i)
                failOnce(display);
        });
    for (std::thread& thread : threads)
        thread.join();
    done = true;
    churn.join();
    XCloseDisplay(third);
    for (Display* display : displays) {
        EXPECT_EQ(trappedXErrors(display), static_cast<unsigned long>(kErrorsEach));
        releaseXErrors(display);
    }
    EXPECT_EQ(gPassedOn, 0);
    EXPECT_EQ(currentHandler(), recordPassedOn);
}

} // namespace
} // namespace lx4test
