// The audio paths, Capture::render and Capture::receive, run on real-time
// threads: they must neither allocate nor lock. This program counts, on the
// calling thread only, every operator new, every malloc-family call and
// every pthread mutex lock attempt made while a measured call runs.
//
// Allocation: operator new and delete are replaced here. malloc is counted by
// replacing it in the plain build (forwarding to glibc's own entry points),
// and through the sanitizer allocator's hooks in sanitizer builds, whose
// runtimes provide malloc themselves. Locks: pthread_mutex_lock, _trylock and
// _timedlock are defined here and forward to the next definition (the
// sanitizer's interceptor or glibc), so every build keeps its own behaviour.
#include "Capture.hpp"
#include "CaptureTestAccess.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Per-thread, so that other threads' work never shows in a measurement.
thread_local bool tMeasuring = false;
thread_local unsigned long tNews = 0;
thread_local unsigned long tMallocs = 0;
thread_local unsigned long tLocks = 0;

inline void countNew()
{
    if (tMeasuring)
        ++tNews;
}

inline void countMalloc()
{
    if (tMeasuring)
        ++tMallocs;
}

inline void countLock()
{
    if (tMeasuring)
        ++tLocks;
}

template <class Fn>
Fn next(std::atomic<Fn>& slot, const char* name)
{
    Fn fn = slot.load(std::memory_order_acquire);
    if (fn == nullptr) {
        fn = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
        slot.store(fn, std::memory_order_release);
    }
    return fn;
}

using LockFn = int (*)(pthread_mutex_t*);
using TimedLockFn = int (*)(pthread_mutex_t*, const struct timespec*);
std::atomic<LockFn> gLock{nullptr};
std::atomic<LockFn> gTryLock{nullptr};
std::atomic<TimedLockFn> gTimedLock{nullptr};

} // namespace

extern "C" {

int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept
{
    countLock();
    return next(gLock, "pthread_mutex_lock")(mutex);
}

int pthread_mutex_trylock(pthread_mutex_t* mutex) noexcept
{
    countLock();
    return next(gTryLock, "pthread_mutex_trylock")(mutex);
}

int pthread_mutex_timedlock(pthread_mutex_t* mutex, const struct timespec* deadline) noexcept
{
    countLock();
    return next(gTimedLock, "pthread_mutex_timedlock")(mutex, deadline);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                              void (*freeHook)(const volatile void*));

} // extern "C"

namespace {
void mallocHook(const volatile void*, size_t) { countMalloc(); }
void freeHook(const volatile void*) {}
const int gHooksInstalled = __sanitizer_install_malloc_and_free_hooks(&mallocHook, &freeHook);
} // namespace

#else

void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void __libc_free(void* pointer);

void* malloc(size_t size) noexcept
{
    countMalloc();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept
{
    countMalloc();
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) noexcept
{
    countMalloc();
    return __libc_realloc(pointer, size);
}

void free(void* pointer) noexcept
{
    __libc_free(pointer);
}

} // extern "C"

namespace {
const int gHooksInstalled = 1;
} // namespace

#endif

void* operator new(std::size_t size)
{
    countNew();
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    countNew();
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    countNew();
    return std::malloc(size != 0 ? size : 1);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    countNew();
    return std::malloc(size != 0 ? size : 1);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    countNew();
    const std::size_t align = static_cast<std::size_t>(alignment);
    if (void* p = std::aligned_alloc(align, (size + align - 1) / align * align + (size == 0 ? align : 0)))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }

// Out of line, so that the compiler does not see a pointer from operator new
// reach free() and take it for a mismatched release.
[[gnu::noinline]] static void release(void* p) noexcept { std::free(p); }

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }

namespace DISTRHO {
namespace {

struct Usage {
    unsigned long news = 0;
    unsigned long mallocs = 0;
    unsigned long locks = 0;
    bool clean() const { return news == 0 && mallocs == 0 && locks == 0; }
};

std::ostream& operator<<(std::ostream& out, const Usage& u)
{
    return out << u.news << " operator new, " << u.mallocs << " malloc, " << u.locks << " lock attempts";
}

// Runs `work` with the counters on, on this thread.
template <class Work>
Usage measure(Work&& work)
{
    tNews = tMallocs = tLocks = 0;
    tMeasuring = true;
    work();
    tMeasuring = false;
    return Usage{tNews, tMallocs, tLocks};
}

volatile void* gSink = nullptr;

// ---- the counters see what they are meant to see ------------------------------

struct Probe {
    const char* label;
    void (*work)();
    bool allocates;
    bool locks;
};

std::ostream& operator<<(std::ostream& out, const Probe& p) { return out << p.label; }

class RealtimeCounters : public ::testing::TestWithParam<Probe> {};

TEST_P(RealtimeCounters, SeeDeliberateAllocationsAndLocks)
{
    ASSERT_EQ(gHooksInstalled, 1) << "the sanitizer's allocation hooks are not installed";
    const Probe& probe = GetParam();
    const Usage usage = measure(probe.work);
    EXPECT_EQ(usage.news + usage.mallocs > 0, probe.allocates) << usage;
    EXPECT_EQ(usage.locks > 0, probe.locks) << usage;
}

INSTANTIATE_TEST_SUITE_P(
    Probes, RealtimeCounters,
    ::testing::Values(
        Probe{"Arithmetic", [] { gSink = reinterpret_cast<void*>(uintptr_t(std::sqrt(double(uintptr_t(gSink) + 7)))); }, false, false},
        Probe{"OperatorNew",
              [] {
                  int* p = new int(42);
                  gSink = p;
                  delete p;
              },
              true, false},
        Probe{"Malloc",
              [] {
                  void* p = std::malloc(64);
                  gSink = p;
                  std::free(p);
              },
              true, false},
        Probe{"GrowingVector",
              [] {
                  std::vector<float> v;
                  v.resize(1000);
                  gSink = v.data();
              },
              true, false},
        Probe{"StdMutex",
              [] {
                  static std::mutex m;
                  m.lock();
                  m.unlock();
              },
              false, true},
        Probe{"TryLock",
              [] {
                  static std::mutex m;
                  if (m.try_lock())
                      m.unlock();
              },
              false, true}),
    [](const ::testing::TestParamInfo<Probe>& info) { return std::string(info.param.label); });

// ---- the audio paths -------------------------------------------------------------

struct HostSetting {
    const char* label;
    double rate;
    uint32_t frames;
    Kernel kernel = Kernel::Linear;
    RateLaw law = RateLaw::Proportional;
};

std::ostream& operator<<(std::ostream& out, const HostSetting& s) { return out << s.label; }

class RealtimeAudioPath : public ::testing::TestWithParam<HostSetting> {
protected:
    void SetUp() override
    {
        engine = std::make_unique<Input::Capture>(GetParam().kernel, GetParam().rate, GetParam().law);
        // receive() needs nothing of the device but its user data.
        device = std::make_unique<ma_device>();
        std::memset(device.get(), 0, sizeof(ma_device));
        device->pUserData = engine.get();
        left.assign(GetParam().frames, 1.0f);
        right.assign(GetParam().frames, 1.0f);
        // A stream is open under the current generation (the device
        // manager's part, done by hand: no manager runs here).
        CaptureTestAccess::openStream(*engine);
    }

    Usage render(uint32_t frames)
    {
        float* outputs[2] = {left.data(), right.data()};
        const double rate = GetParam().rate;
        return measure([&] { engine->render(outputs, frames, rate); });
    }

    Usage receive(uint32_t frames)
    {
        if (input.size() < size_t(frames) * 2)
            input.resize(size_t(frames) * 2, 0.25f);
        return measure([&] { Input::Capture::receive(device.get(), nullptr, input.data(), frames); });
    }

    Usage receiveNothing()
    {
        return measure([&] { Input::Capture::receive(device.get(), nullptr, nullptr, 128); });
    }

    uint32_t fill() const { return CaptureTestAccess::fill(*engine); }

    void record(const char* what, const Usage& usage)
    {
        if (!usage.clean())
            dirty.push_back(std::string(what) + ": " + ::testing::PrintToString(usage));
    }

    std::unique_ptr<Input::Capture> engine;
    std::unique_ptr<ma_device> device;
    std::vector<float> left, right, input;
    std::vector<std::string> dirty;
};

TEST_P(RealtimeAudioPath, NeitherAllocatesNorLocksInAnyState)
{
    const uint32_t frames = GetParam().frames;
    // A kernel that reads more than two frames raises the target by what it
    // reads beyond those.
    const uint32_t target = std::max<uint32_t>(512, uint32_t(std::ceil(44100.0 / GetParam().rate * frames)) + 192) +
                            CaptureTestAccess::kernel(*engine)->span() - 2;
    // Where the renderer starts: the locked loop's a little above the target.
    const uint32_t startLevel = target + CaptureTestAccess::startMargin(*engine);

    record("render resynchronising", render(frames));
    ASSERT_EQ(CaptureTestAccess::state(*engine), Playback::State::Priming);
    record("receive without input", receiveNothing());
    record("receive below the start level", receive(startLevel - 1));
    record("render waiting", render(frames));
    ASSERT_FALSE(CaptureTestAccess::playing(*engine));

    record("receive up to the start level", receive(1));
    record("render playing", render(frames));
    ASSERT_TRUE(CaptureTestAccess::playing(*engine));
    record("render with no frames", render(0));

    // Playing on for a second with the device keeping up: the rate law's
    // whole update runs (the locked loop measures its start first).
    const uint32_t perBlock = uint32_t(std::ceil(44100.0 / GetParam().rate * frames));
    for (uint32_t i = 0; i * frames < GetParam().rate; ++i) {
        record("receive while playing", receive(perBlock));
        record("render playing on", render(frames));
    }
    ASSERT_TRUE(CaptureTestAccess::playing(*engine));

    // The host pauses: the ring fills up and the rest is dropped.
    while (fill() + 4096 <= CaptureRing::kFrames)
        record("receive into free space", receive(4096));
    record("receive beyond the free space", receive(4096));
    record("receive into a full ring", receive(128));
    ASSERT_EQ(fill(), CaptureRing::kFrames);
    const uint32_t readBefore = CaptureTestAccess::ring(*engine).read();
    record("render skipping ahead", render(frames));
    ASSERT_GE(CaptureTestAccess::ring(*engine).read() - readBefore, CaptureRing::kFrames - target);

    // Playing until the ring runs dry within a block.
    for (int i = 0; i < 1000 && CaptureTestAccess::playing(*engine); ++i)
        record("render running dry", render(frames));
    ASSERT_FALSE(CaptureTestAccess::playing(*engine));

    engine->deactivate();
    record("render after a generation change", render(frames));

    EXPECT_TRUE(dirty.empty()) << ::testing::PrintToString(dirty);
}

// The low-latency policy, and a target held for the host under either
// policy, take the audio paths through levels of their own; holding a
// target may happen on the audio thread too (an activation that a process
// call makes). None of it allocates or locks.
TEST_P(RealtimeAudioPath, TheLowLatencyAndHeldPoliciesNeitherAllocateNorLock)
{
    const uint32_t frames = GetParam().frames;
    const double rate = GetParam().rate;
    const struct {
        const char* name;
        LatencyMode latency;
        bool held;
    } policies[] = {{"low", LatencyMode::low, false}, {"low, held", LatencyMode::low, true},
                    {"standard, held", LatencyMode::standard, true}};
    for (const auto& policy : policies) {
        SCOPED_TRACE(policy.name);
        engine = std::make_unique<Input::Capture>(Kernel::Linear, rate, policy.latency);
        device->pUserData = engine.get();
        CaptureTestAccess::openStream(*engine);
        if (policy.held)
            record("holding a target", measure([&] { engine->holdDelay(rate, frames); }));
        record("render resynchronising", render(frames));
        for (int i = 0; i < 100000 && !CaptureTestAccess::playing(*engine); ++i) {
            record("receive while priming", receive(64));
            record("render priming", render(frames));
        }
        ASSERT_TRUE(CaptureTestAccess::playing(*engine));
        // Steady deliveries, then bursts that widen the fill's swing.
        for (int i = 0; i < 400; ++i) {
            record("receive while playing", receive(i < 200 ? 64 : 512));
            record("render playing", render(frames));
        }
        record("render with no frames", render(0));
        // The host pauses: the ring fills up, then the renderer skips ahead.
        while (fill() + 4096 <= CaptureRing::kFrames)
            record("receive into free space", receive(4096));
        record("render skipping ahead", render(frames));
        for (int i = 0; i < 100000 && CaptureTestAccess::playing(*engine); ++i)
            record("render running dry", render(frames));
        ASSERT_FALSE(CaptureTestAccess::playing(*engine));
        if (policy.held)
            record("holding the next target", measure([&] { engine->holdDelay(rate, frames); }));
        engine->deactivate();
        record("render after a generation change", render(frames));
    }
    EXPECT_TRUE(dirty.empty()) << ::testing::PrintToString(dirty);
}

INSTANTIATE_TEST_SUITE_P(Hosts, RealtimeAudioPath,
                         ::testing::Values(HostSetting{"Rate44100Block512", 44100.0, 512},
                                           HostSetting{"Rate48000Block256", 48000.0, 256},
                                           HostSetting{"Rate96000Block1024", 96000.0, 1024},
                                           HostSetting{"Rate8000Block64", 8000.0, 64},
                                           HostSetting{"Rate192000Block2048", 192000.0, 2048},
                                           HostSetting{"Rate48000Block256Locked", 48000.0, 256, Kernel::Linear, RateLaw::Locked},
                                           HostSetting{"Rate8000Block64Locked", 8000.0, 64, Kernel::Linear, RateLaw::Locked},
                                           HostSetting{"Rate192000Block2048Locked", 192000.0, 2048, Kernel::Linear,
                                                       RateLaw::Locked},
                                           HostSetting{"Rate96000Block1024SincLocked", 96000.0, 1024, Kernel::Sinc,
                                                       RateLaw::Locked}),
                         [](const ::testing::TestParamInfo<HostSetting>& info) { return std::string(info.param.label); });

} // namespace
} // namespace DISTRHO
