// The built Windows bundle, loaded as a host loads it: what the DLL exports and
// imports (and the CLAP DLL's), and the factory's answers in COM's
// identifiers and result codes.
#include "platform/utf_windows.hpp"
#include "vst3/interfaces.hpp"

#include <gtest/gtest.h>

#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace vst3;

// A field of the loaded image's data directory, or null.
template <class T>
const T* directoryEntry(HMODULE module, int entry)
{
    // A module handle is the address the image is mapped at. From there e_lfanew leads to the NT
    // headers, whose data directory gives each table as an offset from that same address.
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[entry];
    // A table the image does not have is marked by zeros; callers assert on null before they read.
    if (directory.VirtualAddress == 0 || directory.Size == 0)
        return nullptr;
    return reinterpret_cast<const T*>(base + directory.VirtualAddress);
}

// Loads the DLL once for all tests of the suite, so the handle is static and entry() may be used
// only between SetUpTestSuite and TearDownTestSuite.
class WindowsBundle : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        module_ = ::LoadLibraryW(lx4platform::utf8ToWide(LX4_BUNDLE_BINARY).c_str());
        ASSERT_NE(module_, nullptr) << "LoadLibraryW failed with error " << ::GetLastError() << ": " << LX4_BUNDLE_BINARY;
    }

    static void TearDownTestSuite()
    {
        if (module_ != nullptr)
            ::FreeLibrary(module_);
        module_ = nullptr;
    }

    template <class Function>
    static Function entry(const char* name)
    {
        // Null when the DLL has no such export, which the caller checks. The step through void*
        // keeps compilers from warning about a cast between unlike function types.
        return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module_, name)));
    }

    static HMODULE module_;
};

HMODULE WindowsBundle::module_ = nullptr;

// Each format's DLL: the entry points its format wants and nothing else,
// and no library beyond Windows' own (the MinGW runtimes are linked in).
struct FormatBinary {
    const char* name;
    const char* path;
    // In ascending order, because the names read from the DLL are sorted before the comparison.
    std::vector<std::string> exports;
};

void PrintTo(const FormatBinary& binary, std::ostream* out) { *out << binary.name; }

// Loads the DLL named by the parameter anew for each test, apart from the suite-wide handle above.
class WindowsFormatBinary : public ::testing::TestWithParam<FormatBinary> {
protected:
    void SetUp() override
    {
        module_ = ::LoadLibraryW(lx4platform::utf8ToWide(GetParam().path).c_str());
        ASSERT_NE(module_, nullptr) << "LoadLibraryW failed with error " << ::GetLastError() << ": " << GetParam().path;
    }
    void TearDown() override
    {
        if (module_ != nullptr)
            ::FreeLibrary(module_);
    }
    HMODULE module_ = nullptr;
};

TEST_P(WindowsFormatBinary, ExportsTheEntryPointsAlone)
{
    const auto* exports = directoryEntry<IMAGE_EXPORT_DIRECTORY>(module_, IMAGE_DIRECTORY_ENTRY_EXPORT);
    ASSERT_NE(exports, nullptr);
    const auto* base = reinterpret_cast<const unsigned char*>(module_);
    // The name table holds offsets from the image's base, one per named export, not pointers.
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    std::vector<std::string> exported;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        exported.emplace_back(reinterpret_cast<const char*>(base + names[i]));
    std::sort(exported.begin(), exported.end());
    EXPECT_EQ(exported, GetParam().exports);
    // The sorted names cannot show an export without a name, but this count includes it: for Clap,
    // one name and a second, nameless function would give 2 against 1.
    EXPECT_EQ(exports->NumberOfFunctions, GetParam().exports.size()) << "no export by ordinal alone";
}

TEST_P(WindowsFormatBinary, ImportsOnlyWindowsOwnLibraries)
{
    const auto* import = directoryEntry<IMAGE_IMPORT_DESCRIPTOR>(module_, IMAGE_DIRECTORY_ENTRY_IMPORT);
    ASSERT_NE(import, nullptr);
    wchar_t system[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
    ASSERT_GT(length, 0u);
    const auto* base = reinterpret_cast<const unsigned char*>(module_);
    int count = 0;
    // The table carries no length: a descriptor whose Name is 0 ends it.
    for (; import->Name != 0; ++import, ++count) {
        const char* name = reinterpret_cast<const char*>(base + import->Name);
        // length leaves out the terminating null. An import of KERNEL32.dll is looked up as, say,
        // C:\Windows\system32\KERNEL32.dll; only the file's presence there is tested.
        const std::wstring path = std::wstring(system, length) + L"\\" + lx4platform::utf8ToWide(name);
        EXPECT_NE(::GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES)
            << name << " is not one of Windows' own libraries (not in the system folder)";
    }
    // An empty table would pass the loop without testing anything.
    EXPECT_GT(count, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, WindowsFormatBinary,
                         ::testing::Values(FormatBinary{"Vst3", LX4_BUNDLE_BINARY, {"ExitDll", "GetPluginFactory", "InitDll"}},
                                           FormatBinary{"Clap", LX4_CLAP_BINARY, {"clap_entry"}}),
                         [](const ::testing::TestParamInfo<FormatBinary>& info) { return std::string(info.param.name); });

TEST_F(WindowsBundle, FactoryAnswersInComTerms)
{
    using InitDll = bool (*)();
    using ExitDll = bool (*)();
    using GetPluginFactory = IPluginFactory* (*)();
    const auto initDll = entry<InitDll>("InitDll");
    const auto exitDll = entry<ExitDll>("ExitDll");
    const auto getPluginFactory = entry<GetPluginFactory>("GetPluginFactory");
    ASSERT_TRUE(initDll != nullptr && exitDll != nullptr && getPluginFactory != nullptr);
    // InitDll comes before the first factory call and ExitDll after the last release, as a host
    // does it.
    ASSERT_TRUE(initDll());

    IPluginFactory* factory = getPluginFactory();
    ASSERT_NE(factory, nullptr);

    // Asked with the identifier Windows makes from the registry form.
    IID factory3Id{};
    // IIDFromString stores the first three groups little-endian, so 4555A2AB-C123-4E57 becomes AB
    // A2 55 45 23 C1 57 4E, while the remaining bytes keep their written order. The factory must
    // compare against this layout to find the interface.
    ASSERT_EQ(::IIDFromString(L"{4555A2AB-C123-4E57-9B12-291036878931}", &factory3Id), S_OK);
    void* factory3 = nullptr;
    ASSERT_EQ(factory->queryInterface(reinterpret_cast<const char*>(&factory3Id), &factory3), S_OK);
    ASSERT_NE(factory3, nullptr);

    PClassInfoW info{};
    ASSERT_EQ(static_cast<IPluginFactory3*>(factory3)->getClassInfoUnicode(0, &info), S_OK);
    // Serves twice: compared with the id the factory reports, then passed to createInstance below.
    const unsigned char classId[16] = {0x20, 0x46, 0x50, 0x44, 0x73, 0x61, 0x6C, 0x63,
                                       0x49, 0x34, 0x78, 0x4C, 0x6C, 0x69, 0x75, 0x51};
    EXPECT_EQ(std::memcmp(info.cid, classId, sizeof(classId)), 0);
    EXPECT_EQ(std::u16string(info.name), u"Tarnik Tendra LX-4 Input");
    EXPECT_EQ(std::u16string(info.vendor), u"Quilbex");
    EXPECT_STREQ(info.subCategories, "Fx");
    // Gives back only the reference from queryInterface; factory is still used below.
    static_cast<IPluginFactory3*>(factory3)->release();

    // Refusals arrive as COM's results.
    const char unknownClass[16] = {};
    void* object = nullptr;
    EXPECT_EQ(factory->createInstance(unknownClass, uidChars(iid::IComponent), &object), E_NOINTERFACE);
    // Index 0 was answered above; 2 is outside the factory's classes and must be refused.
    EXPECT_EQ(factory->getClassInfo(2, reinterpret_cast<PClassInfo*>(&info)), E_INVALIDARG);

    // The component's controller offers the editor view, answering COM's
    // queries (its use: editor_test.cpp).
    ASSERT_EQ(factory->createInstance(reinterpret_cast<const char*>(classId), uidChars(iid::IComponent), &object), S_OK);
    auto* component = static_cast<IComponent*>(object);
    ASSERT_EQ(component->initialize(nullptr), S_OK);
    void* controller = nullptr;
    ASSERT_EQ(component->queryInterface(uidChars(iid::IEditController), &controller), S_OK);
    IPlugView* const view = static_cast<IEditController*>(controller)->createView("editor");
    ASSERT_NE(view, nullptr);
    IID plugViewId{};
    ASSERT_EQ(::IIDFromString(L"{5BC32507-D060-49EA-A615-1B522B755B29}", &plugViewId), S_OK);
    void* asked = nullptr;
    EXPECT_EQ(view->queryInterface(reinterpret_cast<const char*>(&plugViewId), &asked), S_OK);
    EXPECT_EQ(asked, static_cast<void*>(view));
    // The successful query added a reference to the same object, given back here; the release
    // after it is for the one from createView. A failed query adds none, hence the test for null.
    if (asked != nullptr)
        view->release();
    view->release();
    static_cast<IEditController*>(controller)->release();
    // The view and controller references are given back before terminate, and the component's own
    // release comes last.
    EXPECT_EQ(component->terminate(), S_OK);
    component->release();

    factory->release();
    EXPECT_TRUE(exitDll());
}

} // namespace
