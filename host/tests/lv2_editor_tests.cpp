// The LV2 editor lx4-host opens: what it refuses before anything is shown,
// from bundles whose descriptions lack an editor lx4-host can embed.
#include "lx4host/errors.hpp"
#include "lx4host/lv2_editor.hpp"
#include "lx4host/lv2_plugin.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

namespace lx4host::testing {
namespace {

// Runs one parameterised test over a table of editor descriptions, each of which must make the
// Lv2Editor constructor throw an Error containing a given text. For each row the test writes a
// bundle from a fixed plug-in part plus the row's lines, loads it and tries to make the editor. A
// row's name becomes part of the test's name, so it must be unique and hold only letters, digits
// and underscores.
struct RefusedEditor {
    const char* name;
    // The description's lines about the editor, after the plug-in's.
    const char* uiDescription;
    // What the refusal says.
    const char* because;
};

// No bundle here contains fake.so. The first three rows must still be refused for their
// description, as the expected text shows; only the last one is about the missing file.
const RefusedEditor kRefusedEditors[] = {
    {"NoEditor", "", "describes no X11 editor"},
    {"OnlyAGtkEditor", "<urn:lx4:fake> ui:ui <urn:lx4:fake#ui> .\n<urn:lx4:fake#ui> a ui:GtkUI ; ui:binary <fake.so> .\n",
     "describes no X11 editor"},
    {"AFeatureTheHostLacks",
     "<urn:lx4:fake> ui:ui <urn:lx4:fake#ui> .\n<urn:lx4:fake#ui> a ui:X11UI ; ui:binary <fake.so> ;\n"
     "    lv2:requiredFeature <urn:lx4:missing-feature> .\n",
     "requires a feature lx4-host does not offer: urn:lx4:missing-feature"},
    {"ABinaryThatIsNotThere", "<urn:lx4:fake> ui:ui <urn:lx4:fake#ui> .\n<urn:lx4:fake#ui> a ui:X11UI ; ui:binary <fake.so> .\n",
     "fake.so"},
};

void PrintTo(const RefusedEditor& editor, std::ostream* out)
{
    *out << editor.name;
}

class Lv2EditorRefuses : public ::testing::TestWithParam<RefusedEditor> {};

TEST_P(Lv2EditorRefuses, BeforeItIsMade)
{
    ScratchFolder folder;
    const std::string bundle = folder.file("fake.lv2");
    ASSERT_TRUE(std::filesystem::create_directory(bundle));
    // The temporary stream closes at the end of the statement, so the manifest is complete before
    // the plug-in reads it.
    std::ofstream(bundle + "/manifest.ttl")
        << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
           "<urn:lx4:fake> a lv2:Plugin ; lv2:binary <fake.so> ; lv2:name \"Fake\" .\n"
        << GetParam().uiDescription;

    // Stands outside the try block: an Error from loading the bundle fails the test instead of
    // passing for the editor's refusal.
    Lv2Plugin plugin(bundle);
    try {
        Lv2Editor editor(plugin);
        FAIL() << "the editor was accepted";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().because), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Descriptions, Lv2EditorRefuses, ::testing::ValuesIn(kRefusedEditors),
                         [](const ::testing::TestParamInfo<RefusedEditor>& info) { return info.param.name; });

} // namespace
} // namespace lx4host::testing
