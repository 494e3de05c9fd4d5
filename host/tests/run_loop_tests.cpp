// The host's run loop as an editor uses it: descriptors and timers registered
// through IRunLoop, dispatched from poll().
#include "lx4host/run_loop.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace lx4host {
namespace {

using namespace std::chrono_literals;
using Clock = RunLoop::Clock;

// A handler of both kinds that counts its calls and references; it lives on
// the test's stack, so it checks that the loop gives back every reference.
class Handler final : public vst3::IEventHandler, public vst3::ITimerHandler {
public:
    // Answers no interface at all, so the loop has to work with the handler pointers it was given
    // at registration.
    vst3::tresult queryInterface(const vst3::TUID, void** obj) override
    {
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    // Only counts and never deletes, because the object is on the stack. The count starts at 1 for
    // the test itself, and whatever is above that belongs to the loop.
    vst3::uint32 addRef() override { return ++references; }
    vst3::uint32 release() override { return --references; }

    void onFDIsSet(vst3::FileDescriptor fd) override
    {
        ++fdCalls;
        lastFd = fd;
        char byte;
        // Empties the pipe, since poll() reports a descriptor as readable for as long as bytes
        // remain. The pipe is non-blocking, so the last read fails instead of waiting.
        while (::read(fd, &byte, 1) == 1)
            ++bytesRead;
        if (onEvent)
            onEvent();
    }
    void onTimer() override
    {
        ++timerCalls;
        if (onTick)
            onTick();
    }

    vst3::uint32 references = 1;
    int fdCalls = 0;
    int timerCalls = 0;
    int bytesRead = 0;
    vst3::FileDescriptor lastFd = -1;
    std::function<void()> onEvent;
    std::function<void()> onTick;
};

// A non-blocking pipe, closed at the end.
struct Pipe {
    Pipe()
    {
        EXPECT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    }
    ~Pipe()
    {
        closeEnd(0);
        closeEnd(1);
    }
    // Setting the entry to -1 makes a second call harmless; otherwise the destructor could close a
    // number that has since been given to another file.
    void closeEnd(int end)
    {
        if (fds[end] >= 0)
            ::close(fds[end]);
        fds[end] = -1;
    }
    // Sends just the first byte of `text`.
    void write(const char* text) { ASSERT_EQ(::write(fds[1], text, 1), 1); }
    int fds[2] = {-1, -1};
};

TEST(RunLoop, CallsAnEventHandlerOnlyWhenItsDescriptorIsReadable)
{
    Handler handler;
    Pipe pipe;
    auto loop = RunLoop::create();
    ASSERT_EQ(loop->registerEventHandler(&handler, pipe.fds[0]), vst3::kResultOk);
    EXPECT_EQ(handler.references, 2u) << "the registration holds a reference";

    loop->runFor(50ms);
    EXPECT_EQ(handler.fdCalls, 0) << "called with nothing to read";

    pipe.write("x");
    // The 5 seconds are only an upper limit: the byte is already waiting, so the round ends at
    // once.
    loop->runOnce(Clock::now() + 5s);
    EXPECT_EQ(handler.fdCalls, 1);
    EXPECT_EQ(handler.lastFd, pipe.fds[0]);
    EXPECT_EQ(handler.bytesRead, 1);

    EXPECT_EQ(loop->unregisterEventHandler(&handler), vst3::kResultOk);
    EXPECT_EQ(handler.references, 1u);
    // This byte stays unread in the pipe, so the descriptor is readable for the whole run and only
    // the missing registration prevents a call.
    pipe.write("y");
    loop->runFor(50ms);
    EXPECT_EQ(handler.fdCalls, 1) << "called after unregistering";
}

TEST(RunLoop, WaitsForTheNextTimerInsteadOfSpinning)
{
    Handler handler;
    auto loop = RunLoop::create();
    ASSERT_EQ(loop->registerTimer(&handler, 100), vst3::kResultOk);
    const auto start = Clock::now();
    // True means that the run lasted to its deadline; StopEndsTheRunEarly shows the false case.
    EXPECT_TRUE(loop->runFor(350ms));
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, 350ms) << "returned before its deadline";
    // Due at 100, 200 and 300 ms; a late wake-up may lose one, never add one.
    EXPECT_GE(handler.timerCalls, 2);
    EXPECT_LE(handler.timerCalls, 3);
    // Each wake-up is a timer or the deadline (a signal may add one).
    EXPECT_LE(loop->rounds(), 8u) << "the loop woke up without cause";
    loop->unregisterTimer(&handler);
}

TEST(RunLoop, TimersKeepTheirOwnIntervals)
{
    Handler fast, slow;
    auto loop = RunLoop::create();
    loop->registerTimer(&fast, 20);
    loop->registerTimer(&slow, 1000);
    // 300 ms hold at most 300 / 20 = 15 ticks of the fast timer and none of the slow one. The
    // lower limit of 3 leaves room for a busy machine.
    loop->runFor(300ms);
    EXPECT_EQ(slow.timerCalls, 0) << "a timer ran before it was due";
    EXPECT_GE(fast.timerCalls, 3);
    EXPECT_LE(fast.timerCalls, 15) << "a timer ran more often than its interval allows";
    loop->unregisterTimer(&fast);
    loop->unregisterTimer(&slow);
    EXPECT_EQ(fast.references, 1u);
    EXPECT_EQ(slow.references, 1u);
}

TEST(RunLoop, AHandlerMayUnregisterItselfAndOthersWhileBeingCalled)
{
    Handler first, second;
    auto loop = RunLoop::create();
    // Both due in the same round; whichever runs first takes both away.
    first.onTick = [&] {
        loop->unregisterTimer(&first);
        loop->unregisterTimer(&second);
    };
    second.onTick = first.onTick;
    loop->registerTimer(&first, 10);
    loop->registerTimer(&second, 10);
    // Sleeps past both 10 ms intervals. The deadline given to runOnce is the present moment, so
    // the round serves what is due without waiting.
    std::this_thread::sleep_for(20ms);
    loop->runOnce(Clock::now());
    // The sum is checked because either handler may run first. The other one was due in the same
    // round and must still be skipped once it is unregistered.
    EXPECT_EQ(first.timerCalls + second.timerCalls, 1);
    EXPECT_EQ(loop->timerCount(), 0u);
    EXPECT_EQ(first.references, 1u);
    EXPECT_EQ(second.references, 1u);
    loop->runFor(50ms);
    EXPECT_EQ(first.timerCalls + second.timerCalls, 1);
}

TEST(RunLoop, StopEndsTheRunEarly)
{
    Handler handler;
    auto loop = RunLoop::create();
    handler.onTick = [&] { loop->stop(); };
    loop->registerTimer(&handler, 10);
    const auto start = Clock::now();
    // The wide gap between the 10 second run and the 5 second limit keeps a slow machine from
    // failing the test, while a stop() that is ignored still shows.
    EXPECT_FALSE(loop->runFor(10s));
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_EQ(handler.timerCalls, 1);
    loop->unregisterTimer(&handler);
    // The request does not carry over into the next run.
    EXPECT_TRUE(loop->runFor(20ms));
}

TEST(RunLoop, ADescriptorClosedBehindItsBackDoesNotMakeTheLoopSpin)
{
    Handler handler;
    auto loop = RunLoop::create();
    int fd = -1;
    {
        Pipe pipe;
        fd = pipe.fds[0];
        loop->registerEventHandler(&handler, fd);
    }
    // The pipe is closed but its number is still registered. poll() answers at once for a closed
    // descriptor, so a loop that kept passing it on would go round without pause and far exceed 5
    // rounds.
    loop->runFor(200ms);
    EXPECT_EQ(handler.fdCalls, 0);
    EXPECT_LE(loop->rounds(), 5u);
    loop->unregisterEventHandler(&handler);
}

TEST(RunLoop, RefusesWhatItCannotUse)
{
    Handler handler;
    auto loop = RunLoop::create();
    EXPECT_EQ(loop->registerEventHandler(nullptr, 0), vst3::kInvalidArgument);
    EXPECT_EQ(loop->registerEventHandler(&handler, -1), vst3::kInvalidArgument);
    EXPECT_EQ(loop->registerTimer(nullptr, 10), vst3::kInvalidArgument);
    // Removing a handler that was never registered gives kResultFalse, not the kInvalidArgument
    // used for unusable arguments.
    EXPECT_EQ(loop->unregisterTimer(&handler), vst3::kResultFalse);
    EXPECT_EQ(loop->unregisterEventHandler(&handler), vst3::kResultFalse);
    // A refused registration must not keep a reference.
    EXPECT_EQ(handler.references, 1u);
}

TEST(RunLoop, ReleasesWhatIsStillRegisteredWhenItGoes)
{
    Handler handler;
    Pipe pipe;
    {
        // The loop is destroyed at the end of the inner scope, while the handler and the pipe
        // still exist. The count is 3 before that: the test's own reference and one for each
        // registration.
        auto loop = RunLoop::create();
        loop->registerEventHandler(&handler, pipe.fds[0]);
        loop->registerTimer(&handler, 10);
        EXPECT_EQ(handler.references, 3u);
    }
    EXPECT_EQ(handler.references, 1u);
}

TEST(RunLoop, OffersIRunLoopThroughQueryInterface)
{
    auto loop = RunLoop::create();
    void* found = nullptr;
    ASSERT_EQ(loop->queryInterface(vst3::uidChars(vst3::iid::IRunLoop), &found), vst3::kResultOk);
    // The pointer comes back as void*, so it has to be the address of the IRunLoop part of the
    // object; the cast below relies on that.
    EXPECT_EQ(found, static_cast<vst3::IRunLoop*>(loop.get()));
    static_cast<vst3::IRunLoop*>(found)->release();
    EXPECT_EQ(loop->queryInterface(vst3::uidChars(vst3::iid::IPlugView), &found), vst3::kNoInterface);
    EXPECT_EQ(found, nullptr);
}

} // namespace
} // namespace lx4host
