// The VST3 binary interface on Windows, where it is COM's; included by
// interfaces.hpp.
//
// Text: char16 stays char16_t, a UTF-16 code unit of the same size and bytes
// as Windows' wchar_t; Windows calls take it through a cast.
//
// Calling convention: 64-bit Windows has a single one, the Microsoft x64
// convention, which MinGW-w64 uses for every function and virtual call just as
// Visual C++ does; hosts and plug-ins therefore agree without an attribute on
// each method. 32-bit Windows, where COM methods are __stdcall, is not built.
#pragma once

namespace vst3 {

static_assert(sizeof(void*) == 8, "the VST3 definitions are for 64-bit Windows only");

// COM's HRESULT values.
enum : tresult {
    kNoInterface = static_cast<tresult>(0x80004002),     // E_NOINTERFACE
    kResultOk = 0,                                       // S_OK
    kResultTrue = 0,                                     // S_OK
    kResultFalse = 1,                                    // S_FALSE
    kInvalidArgument = static_cast<tresult>(0x80070057), // E_INVALIDARG
    kNotImplemented = static_cast<tresult>(0x80004001),  // E_NOTIMPL
    kInternalError = static_cast<tresult>(0x80004005),   // E_FAIL
    kNotInitialized = static_cast<tresult>(0x8000FFFF),  // E_UNEXPECTED
    kOutOfMemory = static_cast<tresult>(0x8007000E),     // E_OUTOFMEMORY
};

// A GUID's memory layout: the first word, then the second word's two halves,
// each least significant byte first; the last two words most significant byte
// first.
constexpr Uid makeUid(uint32 w0, uint32 w1, uint32 w2, uint32 w3) noexcept
{
    return Uid{{static_cast<uint8>(w0), static_cast<uint8>(w0 >> 8), static_cast<uint8>(w0 >> 16), static_cast<uint8>(w0 >> 24),
                static_cast<uint8>(w1 >> 16), static_cast<uint8>(w1 >> 24), static_cast<uint8>(w1), static_cast<uint8>(w1 >> 8),
                static_cast<uint8>(w2 >> 24), static_cast<uint8>(w2 >> 16), static_cast<uint8>(w2 >> 8), static_cast<uint8>(w2),
                static_cast<uint8>(w3 >> 24), static_cast<uint8>(w3 >> 16), static_cast<uint8>(w3 >> 8), static_cast<uint8>(w3)}};
}

} // namespace vst3
