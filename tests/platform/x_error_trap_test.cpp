// The X error trap on a private Xvfb: a trapped connection's errors are
// counted and go nowhere else, every other connection's go to the handler
// installed before, and that handler is put back when the last trapped
// connection is released, unless another has been installed since.
// GoogleTest before Xlib, whose None and Bool macros clash with its names.
#include <gtest/gtest.h>

#include "XvfbServer.hpp"

#include "platform/x_error_trap_linux.hpp"

#include <X11/Xlib.h>

#include <algorithm>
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

class XErrorTrap : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_ = std::make_unique<XvfbServer>();
        ASSERT_TRUE(server_->running()) << server_->error();
        gPassedOn = 0;
        before_ = XSetErrorHandler(recordPassedOn);
    }

    void TearDown() override
    {
        for (Display* display : displays_)
            XCloseDisplay(display);
        XSetErrorHandler(before_);
        server_.reset();
    }

    Display* connect()
    {
        Display* const display = XOpenDisplay(server_->display().c_str());
        if (display != nullptr)
            displays_.push_back(display);
        return display;
    }

    // Closed by the test itself, not at the end.
    void close(Display* display)
    {
        XCloseDisplay(display);
        displays_.erase(std::find(displays_.begin(), displays_.end(), display));
    }

private:
    std::unique_ptr<XvfbServer> server_;
    std::vector<Display*> displays_;
    XErrorHandler before_ = nullptr;
};

TEST_F(XErrorTrap, ATrappedConnectionsErrorsAreCountedAndNobodyElsesAre)
{
    Display* const trapped = connect();
    Display* const other = connect();
    ASSERT_NE(trapped, nullptr);
    ASSERT_NE(other, nullptr);
    trapXErrors(trapped);

    failOnce(trapped);
    failOnce(trapped);
    EXPECT_EQ(trappedXErrors(trapped), 2u);
    EXPECT_EQ(gPassedOn, 0);

    failOnce(other);
    EXPECT_EQ(gPassedOn, 1) << "the other connection's error went to the handler installed before";
    EXPECT_EQ(trappedXErrors(trapped), 2u);
    EXPECT_EQ(trappedXErrors(other), 0u);

    releaseXErrors(trapped);
    EXPECT_EQ(trappedXErrors(trapped), 0u);
}

TEST_F(XErrorTrap, TheHandlerBeforeComesBackWithTheLastRelease)
{
    Display* const first = connect();
    Display* const second = connect();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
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
    Display* const display = connect();
    ASSERT_NE(display, nullptr);
    trapXErrors(display);
    trapXErrors(display);
    releaseXErrors(display);
    failOnce(display);
    EXPECT_EQ(trappedXErrors(display), 1u);
    EXPECT_EQ(gPassedOn, 0);
    releaseXErrors(display);
    EXPECT_EQ(currentHandler(), recordPassedOn);
}

TEST_F(XErrorTrap, AHandlerInstalledMeanwhileStays)
{
    Display* const display = connect();
    ASSERT_NE(display, nullptr);
    trapXErrors(display);
    XSetErrorHandler(otherHandler);
    releaseXErrors(display);
    EXPECT_EQ(currentHandler(), otherHandler);
}

TEST_F(XErrorTrap, ReleasingAConnectionNeverTrappedChangesNothing)
{
    Display* const trapped = connect();
    Display* const never = connect();
    ASSERT_NE(trapped, nullptr);
    ASSERT_NE(never, nullptr);
    releaseXErrors(never);
    EXPECT_EQ(currentHandler(), recordPassedOn);

    trapXErrors(trapped);
    releaseXErrors(never);
    failOnce(trapped);
    EXPECT_EQ(trappedXErrors(trapped), 1u);
    EXPECT_EQ(gPassedOn, 0);
    releaseXErrors(trapped);
}

// Xlib reports the errors of requests still queued while it closes the
// connection, which is why a connection is released after XCloseDisplay.
TEST_F(XErrorTrap, ErrorsThatClosingTheConnectionFlushesAreTrapped)
{
    Display* const display = connect();
    ASSERT_NE(display, nullptr);
    trapXErrors(display);
    XMapWindow(display, None); // queued, not yet sent
    close(display);
    EXPECT_EQ(trappedXErrors(display), 1u); // the pointer is only a key here
    releaseXErrors(display);
    EXPECT_EQ(gPassedOn, 0);
    EXPECT_EQ(currentHandler(), recordPassedOn);
}

// Each thread works on a connection of its own, as the plug-in's editor and
// the host's window may; every error is counted once, on its connection.
TEST_F(XErrorTrap, ConnectionsUsedOnSeveralThreadsCountTheirOwnErrors)
{
    constexpr int kThreads = 3;
    constexpr int kErrorsEach = 200;
    std::vector<Display*> displays;
    for (int i = 0; i < kThreads; ++i) {
        displays.push_back(connect());
        ASSERT_NE(displays.back(), nullptr);
        trapXErrors(displays.back());
    }
    std::vector<std::thread> threads;
    for (Display* display : displays)
        threads.emplace_back([display] {
            for (int i = 0; i < kErrorsEach; ++i)
                XMapWindow(display, None);
            XSync(display, False);
        });
    for (std::thread& thread : threads)
        thread.join();
    for (Display* display : displays) {
        EXPECT_EQ(trappedXErrors(display), static_cast<unsigned long>(kErrorsEach));
        releaseXErrors(display);
    }
    EXPECT_EQ(gPassedOn, 0);
    EXPECT_EQ(currentHandler(), recordPassedOn);
}

} // namespace
} // namespace lx4test
