// The VST3 binary interface on Linux and macOS; included by interfaces.hpp.
#pragma once

namespace vst3 {

enum : tresult {
    kNoInterface = -1,
    kResultOk = 0,
    kResultTrue = 0,
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kInternalError = 4,
    kNotInitialized = 5,
    kOutOfMemory = 6,
};

// Each of the four words is stored most significant byte first.
constexpr Uid makeUid(uint32 w0, uint32 w1, uint32 w2, uint32 w3) noexcept
{
    return Uid{{static_cast<uint8>(w0 >> 24), static_cast<uint8>(w0 >> 16), static_cast<uint8>(w0 >> 8), static_cast<uint8>(w0),
                static_cast<uint8>(w1 >> 24), static_cast<uint8>(w1 >> 16), static_cast<uint8>(w1 >> 8), static_cast<uint8>(w1),
                static_cast<uint8>(w2 >> 24), static_cast<uint8>(w2 >> 16), static_cast<uint8>(w2 >> 8), static_cast<uint8>(w2),
                static_cast<uint8>(w3 >> 24), static_cast<uint8>(w3 >> 16), static_cast<uint8>(w3 >> 8), static_cast<uint8>(w3)}};
}

} // namespace vst3
