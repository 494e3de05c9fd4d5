// The bundle fixture's Windows side: LoadLibraryW, and the threads Toolhelp
// lists for this process.
#include "BundleFixture.hpp"

#include <windows.h>

#include <tlhelp32.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace lx4test {

namespace {

// Windows' module entry points take no arguments.
using InitDllFunction = bool (*)();
using ExitDllFunction = bool (*)();
using GetPluginFactoryFunction = vst3::IPluginFactory* (*)();

template <class Function>
Function symbolOf(void* handle, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle), name)));
}

} // namespace

const char* editorPlatformType()
{
    return vst3::kPlatformTypeHWND;
}

namespace {

int threadsNow()
{
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    const DWORD self = ::GetCurrentProcessId();
    int count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == self)
            ++count;
    ::CloseHandle(snapshot);
    return count;
}

} // namespace

// A new device manager starts its WASAPI context's command thread at its
// first cycle, a moment after the component started the manager: the count
// is taken once it has held still for a while.
int processThreadCount()
{
    constexpr auto kStill = std::chrono::milliseconds(500);
    constexpr auto kLimit = std::chrono::seconds(10);
    const auto end = std::chrono::steady_clock::now() + kLimit;
    int count = threadsNow();
    auto stillSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - stillSince < kStill && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int now = threadsNow();
        if (now != count) {
            count = now;
            stillSince = std::chrono::steady_clock::now();
        }
    }
    return count;
}

int deviceManagerThreads()
{
    return 2;
}

BundleBinary::BundleBinary()
{
    std::filesystem::path binary(lx4host::resolveModuleBinary(bundlePath()));
    binary.make_preferred();
    handle_ = ::LoadLibraryW(binary.c_str());
    if (handle_ == nullptr) {
        error_ = "LoadLibraryW failed with error " + std::to_string(::GetLastError()) + ": " + binary.string();
        return;
    }
    for (const char* name : {"GetPluginFactory", "InitDll", "ExitDll"})
        if (symbolOf<void (*)()>(handle_, name) == nullptr)
            error_ += std::string(error_.empty() ? "" : ", ") + "no " + name;
}

BundleBinary::~BundleBinary()
{
    if (handle_ != nullptr)
        ::FreeLibrary(static_cast<HMODULE>(handle_));
}

vst3::IPluginFactory* BundleBinary::factory() const
{
    return symbolOf<GetPluginFactoryFunction>(handle_, "GetPluginFactory")();
}

bool BundleBinary::enter() const
{
    return symbolOf<InitDllFunction>(handle_, "InitDll")();
}

bool BundleBinary::exit() const
{
    return symbolOf<ExitDllFunction>(handle_, "ExitDll")();
}

} // namespace lx4test
