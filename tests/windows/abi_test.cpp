// Our VST3 definitions against Windows' own: interface identifiers must have
// the memory layout of the GUIDs Windows makes from their registry form, and
// the result codes must be COM's.
#include "vst3/interfaces.hpp"

#include <gtest/gtest.h>

#include <objbase.h>
#include <winerror.h>

#include <cstring>

namespace {

// Holds the project's interface identifiers and result codes against what Windows itself supplies,
// using one table for each. An identifier stands beside its registry string, which IIDFromString
// turns into a GUID for a comparison byte by byte; a result code stands beside its HRESULT. A
// difference in either would make COM-style queries miss their interface or callers misread an
// answer.
struct IdentifierCase {
    const char* name;
    vst3::Uid ours;
    const wchar_t* registryForm;
};

const IdentifierCase kIdentifiers[] = {
    {"FUnknown", vst3::iid::FUnknown, L"{00000000-0000-0000-C000-000000000046}"},
    {"IBStream", vst3::iid::IBStream, L"{C3BF6EA2-3099-4752-9B6B-F9901EE33E9B}"},
    {"IPluginFactory", vst3::iid::IPluginFactory, L"{7A4D811C-5211-4A1F-AED9-D2EE0B43BF9F}"},
    {"IPluginFactory3", vst3::iid::IPluginFactory3, L"{4555A2AB-C123-4E57-9B12-291036878931}"},
    {"IComponent", vst3::iid::IComponent, L"{E831FF31-F2D5-4301-928E-BBEE25697802}"},
    {"IAudioProcessor", vst3::iid::IAudioProcessor, L"{42043F99-B7DA-453C-A569-E79D9AAEC33D}"},
    {"IEditController", vst3::iid::IEditController, L"{DCD7BBE3-7742-448D-A874-AACC979C759E}"},
    {"IConnectionPoint", vst3::iid::IConnectionPoint, L"{70A4156F-6E6E-4026-9891-48BFAA60D8D1}"},
    {"IPlugView", vst3::iid::IPlugView, L"{5BC32507-D060-49EA-A615-1B522B755B29}"},
};

TEST(WindowsAbi, InterfaceIdentifiersAreLaidOutAsGuids)
{
    for (const IdentifierCase& c : kIdentifiers) {
        IID guid{};
        ASSERT_EQ(::IIDFromString(c.registryForm, &guid), S_OK) << c.name;
        // The comparison below reads sizeof(guid) bytes from both sides, so the sizes must agree.
        static_assert(sizeof(guid) == sizeof(c.ours.bytes), "a GUID is 16 bytes");
        // In memory the first three groups of a GUID are little-endian numbers, while the last
        // eight bytes keep their written order. {C3BF6EA2-3099-4752-... therefore begins A2 6E BF
        // C3 99 30 52 47, and an identifier stored in the order of its text would fail here.
        EXPECT_EQ(std::memcmp(&guid, c.ours.bytes, sizeof(guid)), 0) << c.name;
    }
    // The one Windows itself defines: FUnknown is COM's IUnknown.
    EXPECT_EQ(std::memcmp(&IID_IUnknown, vst3::iid::FUnknown.bytes, sizeof(IID)), 0);
}

struct ResultCase {
    const char* name;
    vst3::tresult ours;
    HRESULT windows;
};

// Two names share S_OK. S_FALSE is not negative, so kResultFalse does not count as a failure under
// COM's sign test; code that needs a plain yes must compare with kResultOk.
const ResultCase kResults[] = {
    {"kResultOk", vst3::kResultOk, S_OK},
    {"kResultTrue", vst3::kResultTrue, S_OK},
    {"kResultFalse", vst3::kResultFalse, S_FALSE},
    {"kNoInterface", vst3::kNoInterface, E_NOINTERFACE},
    {"kInvalidArgument", vst3::kInvalidArgument, E_INVALIDARG},
    {"kNotImplemented", vst3::kNotImplemented, E_NOTIMPL},
    {"kInternalError", vst3::kInternalError, E_FAIL},
    {"kNotInitialized", vst3::kNotInitialized, E_UNEXPECTED},
    {"kOutOfMemory", vst3::kOutOfMemory, E_OUTOFMEMORY},
};

TEST(WindowsAbi, ResultCodesAreComResults)
{
    for (const ResultCase& c : kResults)
        EXPECT_EQ(c.ours, static_cast<vst3::tresult>(c.windows)) << c.name;
}

} // namespace
