// The LV2 bundle as a host loads it through lilv: what its description says
// against what its binary does, the state a host saves and gives back with
// the reader's outcomes, the latency port, and misuse answered with one
// diagnostic line and never a crash.
#include "Lv2Host.hpp"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using lx4test::HostFeatures;
using lx4test::Lv2Instance;
using lx4test::Lv2World;
using lx4test::StateRecord;

// The fixture holds only the world. Tests make their own instances, because sample rate and host
// features differ from case to case.
class Lv2Bundle : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(world.error().empty()) << world.error(); }

    // A URID has meaning only within the map that gave it. Keys and types are mapped here by the
    // same world the instances are made with, so the numbers agree on both sides.
    LV2_URID urid(const char* uri) { return world.urids().map(uri); }

    // The device value the instance saves, through the state interface.
    std::string savedDevice(Lv2Instance& instance)
    {
        // A fresh record for each call, so a value from an earlier save cannot be taken for this
        // one.
        StateRecord record;
        EXPECT_EQ(record.save(*instance.stateInterface(), instance.handle()), LV2_STATE_SUCCESS);
        const auto found = record.values.find(urid(lx4test::kLv2DeviceKey));
        if (found == record.values.end())
            return "<not saved>";
        const std::string& bytes = found->second.bytes;
        // The saved bytes include the closing NUL, which is cut off: the six bytes of "lx4_b" and
        // its NUL become "lx4_b", and a lone NUL becomes the empty string. Bytes without that end
        // give a marker text, so they cannot pass for an empty selection.
        return bytes.empty() || bytes.back() != '\0' ? "<not a string>" : bytes.substr(0, bytes.size() - 1);
    }

    // Selects `device` as a host's restore would.
    void select(Lv2Instance& instance, const std::string& device)
    {
        StateRecord record;
        // The closing NUL is added as part of the value, because restore answers text without it
        // with a bad type.
        record.values[urid(lx4test::kLv2DeviceKey)] =
            StateRecord::Value{device + '\0', urid(LV2_ATOM__String), LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE};
        // ASSERT leaves only this helper, not the test that called it, which goes on with the
        // failure recorded.
        ASSERT_EQ(record.restore(*instance.stateInterface(), instance.handle()), LV2_STATE_SUCCESS);
    }

    std::string nodeText(LilvNode* node)
    {
        const std::string text = node != nullptr ? lilv_node_as_string(node) : "<none>";
        lilv_node_free(node);
        return text;
    }

    Lv2World world;
};

TEST_F(Lv2Bundle, DescribesThePluginItsPortsAndItsEditor)
{
    const LilvPlugin* plugin = world.plugin();
    EXPECT_EQ(nodeText(lilv_plugin_get_name(plugin)), "Tarnik Tendra LX-4 Input");
    EXPECT_EQ(nodeText(lilv_plugin_get_author_name(plugin)), "Quilbex");
    // Fatal on a mismatch, because the loop below uses this count to index both the plug-in's
    // ports and the table.
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), lx4test::kLv2PortCount);

    // The position of a row is the port's index: row 3 is audio_out_2, the port that the misuse
    // test disconnects.
    struct PortCase {
        const char* symbol;
        const char* name;
        const char* direction;
        const char* type;
    } ports[] = {
        {"audio_in_1", "Audio Input 1", LV2_CORE__InputPort, LV2_CORE__AudioPort},
        {"audio_in_2", "Audio Input 2", LV2_CORE__InputPort, LV2_CORE__AudioPort},
        {"audio_out_1", "Audio Output 1", LV2_CORE__OutputPort, LV2_CORE__AudioPort},
        {"audio_out_2", "Audio Output 2", LV2_CORE__OutputPort, LV2_CORE__AudioPort},
        {"latency", "Latency", LV2_CORE__OutputPort, LV2_CORE__ControlPort},
    };
    for (uint32_t i = 0; i < lx4test::kLv2PortCount; ++i) {
        SCOPED_TRACE(ports[i].symbol);
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        // The symbol belongs to the port, so it is read without nodeText, which would free it. The
        // name on the next line is a new node and does go through nodeText.
        EXPECT_EQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), std::string(ports[i].symbol));
        EXPECT_EQ(nodeText(lilv_port_get_name(plugin, port)), ports[i].name);
        // Each port must be of two classes at once; the latency port, for example, is both an
        // output and a control port.
        for (const char* cls : {ports[i].direction, ports[i].type}) {
            LilvNode* node = lilv_new_uri(world.world(), cls);
            EXPECT_TRUE(lilv_port_is_a(plugin, port, node)) << cls;
            lilv_node_free(node);
        }
    }
    // The latency port is the one the host reads the delay from.
    LilvNode* reports = lilv_new_uri(world.world(), LV2_CORE__reportsLatency);
    EXPECT_TRUE(lilv_port_has_property(plugin, lilv_plugin_get_port_by_index(plugin, lx4test::kLv2LatencyPort), reports));
    lilv_node_free(reports);
    // The same fact by another way: lilv finds the port by its designation or property, and must
    // arrive at the same index.
    EXPECT_EQ(lilv_plugin_get_latency_port_index(plugin), lx4test::kLv2LatencyPort);

    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    // Fatal on a mismatch, because the next line reads the first entry of the collection.
    ASSERT_EQ(lilv_uis_size(uis), 1u);
    const LilvUI* ui = lilv_uis_get(uis, lilv_uis_begin(uis));
    EXPECT_EQ(lilv_node_as_uri(lilv_ui_get_uri(ui)), std::string(lx4test::kLv2UiUri));
    LilvNode* x11 = lilv_new_uri(world.world(), LV2_UI__X11UI);
    EXPECT_TRUE(lilv_ui_is_a(ui, x11));
    lilv_node_free(x11);
    EXPECT_EQ(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), std::string(lilv_node_as_uri(lilv_plugin_get_library_uri(plugin))))
        << "the editor is in the plug-in's binary";
    // The collection owns the UI read from it, so it is freed only after the last use of ui.
    lilv_uis_free(uis);

    // What the binary offers is what the description lists.
    Lv2Instance instance(world, 48000.0);
    ASSERT_NE(instance.get(), nullptr);
    EXPECT_EQ(std::string(instance.descriptor()->URI), lx4test::kLv2PluginUri);
    ASSERT_NE(instance.stateInterface(), nullptr);
    EXPECT_NE(lilv_instance_get_extension_data(instance.get(), LV2_OPTIONS__interface), nullptr);
    // An extension the plug-in does not have must give null, since a host takes anything else as
    // an interface it may call.
    EXPECT_EQ(lilv_instance_get_extension_data(instance.get(), "urn:lx4test:no-such-extension"), nullptr);
    // The check in the other direction: the two interfaces the binary has just returned must also
    // be listed in the description.
    for (const char* extension : {LV2_STATE__interface, LV2_OPTIONS__interface}) {
        LilvNode* node = lilv_new_uri(world.world(), extension);
        EXPECT_TRUE(lilv_plugin_has_extension_data(plugin, node)) << extension;
        lilv_node_free(node);
    }
}

// With no LX-4 on the tests' audio server: silence in every frame of the
// block and nothing past it, and a delay of 0 with the default settings.
TEST_F(Lv2Bundle, RunsSilentWithoutADeviceAndReportsNoDelayByDefault)
{
    Lv2Instance instance(world, 48000.0);
    ASSERT_NE(instance.get(), nullptr);
    instance.activate();
    // The sizes fall to a single frame and then rise above the first one, all on one active
    // instance, so the block length may change with each run.
    for (uint32_t frames : {256u, 1u, 512u}) {
        instance.run(frames);
        for (int channel = 0; channel < 2; ++channel) {
            const std::vector<float>& out = instance.output(channel);
            for (uint32_t i = 0; i < frames; ++i)
                ASSERT_EQ(out[i], 0.0f) << "channel " << channel << " frame " << i;
            // Index frames is the first sample after the block; for a block of 1 that is sample 1.
            EXPECT_EQ(out[frames], Lv2Instance::kSentinel) << "written past the block";
        }
        EXPECT_EQ(instance.latency(), 0.0f);
    }
}

TEST_F(Lv2Bundle, TheHostsSavedTextHoldsTheDeviceAndRestoresIt)
{
    Lv2Instance first(world, 48000.0);
    ASSERT_NE(first.get(), nullptr);
    // Empty and not "<not saved>": a new instance does store the key, with a lone NUL as its
    // value.
    EXPECT_EQ(savedDevice(first), "") << "a new instance has chosen nothing";
    select(first, "lx4_saved");

    StateRecord record;
    ASSERT_EQ(record.save(*first.stateInterface(), first.handle()), LV2_STATE_SUCCESS);
    // Fatal on a mismatch, because the lines below read the first entry.
    ASSERT_EQ(record.values.size(), 1u) << "the device is the only value";
    const StateRecord::Value& value = record.values.begin()->second;
    EXPECT_EQ(std::string(world.urids().unmap(record.values.begin()->first)), lx4test::kLv2DeviceKey);
    // Ten bytes, nine characters and the NUL. The NUL is appended as a character, because a string
    // built from a literal would stop before it.
    EXPECT_EQ(value.bytes, std::string("lx4_saved") + '\0');
    EXPECT_EQ(value.type, urid(LV2_ATOM__String));
    EXPECT_EQ(value.flags, static_cast<uint32_t>(LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));

    // The record above looked at the raw callbacks. This takes the whole way through a state
    // written as text, where the device must appear as a quoted string under its key.
    const std::string text = first.saveAsText(world);
    EXPECT_NE(text.find("\"lx4_saved\""), std::string::npos) << text;
    EXPECT_NE(text.find(lx4test::kLv2DeviceKey), std::string::npos) << text;

    // Another instance at another sample rate, so the device can have come only from the text and
    // does not depend on the rate.
    Lv2Instance second(world, 44100.0);
    ASSERT_NE(second.get(), nullptr);
    ASSERT_TRUE(second.restoreFromText(world, text));
    EXPECT_EQ(savedDevice(second), "lx4_saved");
    EXPECT_EQ(second.saveAsText(world), text) << "saving again gives the same text";
}

// What a restore does with each value a host may hand back. A value that is
// missing or unreadable leaves the plug-in at its default, an empty
// selection, as a state saved before any choice does.
TEST_F(Lv2Bundle, RestoreTakesTheDeviceAndFallsBackToNoneForWhatItCannotRead)
{
    const LV2_URID key = urid(lx4test::kLv2DeviceKey);
    const LV2_URID text = urid(LV2_ATOM__String);
    const LV2_URID number = urid(LV2_ATOM__Int);
    // status is what restore returns, device what a save gives afterwards, and diagnostic whether
    // a line is written. A missing value is no error and stays quiet, while one that is present
    // but unreadable gives a bad type and a line. The row with "lx4", NUL, "b", NUL shows that a
    // correct end is not enough: a NUL inside the text is refused too.
    struct Case {
        const char* name;
        bool present;
        std::string bytes;
        LV2_URID type;
        LV2_State_Status status;
        const char* device;
        bool diagnostic;
    } cases[] = {
        {"a device", true, std::string("lx4_b") + '\0', text, LV2_STATE_SUCCESS, "lx4_b", false},
        {"an empty choice", true, std::string(1, '\0'), text, LV2_STATE_SUCCESS, "", false},
        {"no value", false, "", text, LV2_STATE_SUCCESS, "", false},
        {"a number", true, std::string(4, '\1'), number, LV2_STATE_ERR_BAD_TYPE, "", true},
        {"text without its end", true, "lx4_b", text, LV2_STATE_ERR_BAD_TYPE, "", true},
        {"a NUL inside", true, std::string("lx4") + '\0' + "b" + '\0', text, LV2_STATE_ERR_BAD_TYPE, "", true},
        {"no bytes", true, "", text, LV2_STATE_ERR_BAD_TYPE, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lv2Instance instance(world, 48000.0);
        ASSERT_NE(instance.get(), nullptr);
        // Gives the instance a device first. The rows that expect an empty one then show that
        // restore clears the old choice and does not just leave it alone.
        select(instance, "lx4_before");
        StateRecord record;
        // A row that is not present leaves the key out of the record altogether, which differs
        // from the "no bytes" row, where the key is there with an empty value.
        if (c.present)
            record.values[key] = StateRecord::Value{c.bytes, c.type, LV2_STATE_IS_POD};
        // What the plug-in does not know is never looked at.
        record.values[urid("urn:quilbex:lx4-input#unknown")] = StateRecord::Value{std::string("x") + '\0', text, 0};
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(record.restore(*instance.stateInterface(), instance.handle()), c.status);
        // The capture spans the restore alone: select() ran before it and savedDevice() runs after
        // it, so their output cannot mix with the line under test.
        const std::string diagnostics = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(savedDevice(instance), c.device);
        // A failed restore must name the key in its line. A successful one must write nothing at
        // all, even though the record also holds a key the plug-in does not know.
        if (c.diagnostic)
            EXPECT_NE(diagnostics.find("[dpf] state restore: \"device\""), std::string::npos) << diagnostics;
        else
            EXPECT_EQ(diagnostics, "");
    }
}

TEST_F(Lv2Bundle, AHostThatCannotStoreGetsItsOwnStatusBack)
{
    Lv2Instance instance(world, 48000.0);
    ASSERT_NE(instance.get(), nullptr);
    StateRecord record;
    // The answer the record's store callback gives. The plug-in has to return this very status and
    // not one of its own.
    record.storeAnswer = LV2_STATE_ERR_NO_SPACE;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(record.save(*instance.stateInterface(), instance.handle()), LV2_STATE_ERR_NO_SPACE);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("[dpf] state save: the host refused \"device\""),
              std::string::npos);
    ::testing::internal::CaptureStderr();
    // The handle is valid in both calls, so the missing callback is the only reason to refuse.
    EXPECT_EQ(instance.stateInterface()->save(instance.handle(), nullptr, nullptr, 0, nullptr), LV2_STATE_ERR_UNKNOWN);
    EXPECT_EQ(instance.stateInterface()->restore(instance.handle(), nullptr, nullptr, 0, nullptr), LV2_STATE_ERR_UNKNOWN);
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(diagnostics.find("[dpf] state save: the host gives no store function"), std::string::npos);
    EXPECT_NE(diagnostics.find("[dpf] state restore: the host gives no retrieve function"), std::string::npos);
}

TEST_F(Lv2Bundle, InstantiateRefusesWhatItCannotRunWith)
{
    // NaN compares false with every number, so a plain test for a rate of zero or less would let
    // it through. That is why it has its own row.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double rate;
        HostFeatures features;
        const char* line;
    } cases[] = {
        {"no URID map", 48000.0, HostFeatures{false, true, 512}, "[dpf] instantiate: the host offers no URID map"},
        {"a zero rate", 0.0, HostFeatures{}, "[dpf] instantiate: the sample rate must be positive and finite"},
        {"a NaN rate", nan, HostFeatures{}, "[dpf] instantiate: the sample rate must be positive and finite"},
        {"a negative rate", -44100.0, HostFeatures{}, "[dpf] instantiate: the sample rate must be positive and finite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        // The constructor does the instantiating, so the capture has to start before it. A refusal
        // shows as a null get().
        Lv2Instance instance(world, c.rate, c.features);
        const std::string diagnostics = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(instance.get(), nullptr);
        EXPECT_NE(diagnostics.find(c.line), std::string::npos) << diagnostics;
    }
    // Without the options the plug-in takes a block size of its own.
    Lv2Instance withoutOptions(world, 48000.0, HostFeatures{true, false, 0});
    ASSERT_NE(withoutOptions.get(), nullptr);
    withoutOptions.activate();
    // No block length was announced to this instance, yet it has to fill 2048 frames; frame 2047,
    // checked below, is the last of them.
    withoutOptions.run(2048);
    EXPECT_EQ(withoutOptions.output(0)[2047], 0.0f);
}

// Calls out of order or with what the plug-in does not have: one line, no
// write into the host's buffers, no crash.
TEST_F(Lv2Bundle, MisuseIsRefusedWithOneLine)
{
    Lv2Instance instance(world, 48000.0);
    ASSERT_NE(instance.get(), nullptr);
    // The tests below call these functions directly, to pass handles and ports that a correct host
    // would not.
    const LV2_Descriptor* descriptor = instance.descriptor();

    ::testing::internal::CaptureStderr();
    float stray = 0.0f;
    // Ports count from 0, so the port count itself is the first index that does not exist, here 5.
    // The buffer is a valid one, which leaves the index as the only thing wrong.
    descriptor->connect_port(instance.handle(), lx4test::kLv2PortCount, &stray);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("[dpf] connect_port: no port 5"), std::string::npos);

    // An output the host forgot: nothing is written, and a host that runs on
    // in its loop gets the line once.
    descriptor->connect_port(instance.handle(), 3, nullptr);
    ::testing::internal::CaptureStderr();
    // Two runs with the same port missing: the first has to write the line and the second has to
    // stay quiet.
    instance.run(64);
    instance.run(64);
    const std::string unconnected = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(unconnected.find("[dpf] run: audio port 3 is not connected (reported once)"), std::string::npos);
    // Searches again from one character past the first match, so npos means there is no second.
    // The check before this one is needed: without a first match, npos + 1 wraps to 0 and this
    // search would find nothing either.
    EXPECT_EQ(unconnected.find("reported once", unconnected.find("reported once") + 1), std::string::npos)
        << unconnected;
    // Channel 0 is still connected, but a run that lacks one port must leave the other outputs
    // untouched as well.
    EXPECT_EQ(instance.output(0)[0], Lv2Instance::kSentinel) << "run wrote with a port missing";

    // Handles that are not one of ours.
    ::testing::internal::CaptureStderr();
    // The four calls with a null handle must each write a line under their own name, and all are
    // read from one capture.
    descriptor->activate(nullptr);
    descriptor->run(nullptr, 64);
    descriptor->deactivate(nullptr);
    descriptor->cleanup(nullptr);
    // Not null and readable, so the plug-in has to tell from the contents that this is no
    // instance.
    uint32_t notAnInstance[16] = {};
    descriptor->run(notAnInstance, 64);
    // The store function is null here too, but the line looked for is the one about the handle.
    EXPECT_EQ(instance.stateInterface()->save(notAnInstance, nullptr, nullptr, 0, nullptr), LV2_STATE_ERR_UNKNOWN);
    const std::string handles = ::testing::internal::GetCapturedStderr();
    for (const char* line : {"[dpf] activate: null instance handle", "[dpf] run: null instance handle",
                             "[dpf] deactivate: null instance handle", "[dpf] cleanup: null instance handle",
                             "[dpf] run: the handle is not an instance of this plug-in",
                             "[dpf] state save: the handle is not an instance of this plug-in"})
        EXPECT_NE(handles.find(line), std::string::npos) << line;
}

// A host that changes its block size through the options interface while
// the plug-in is active: the plug-in takes it and goes on playing blocks of
// the new size.
TEST_F(Lv2Bundle, TheOptionsInterfaceTakesANewBlockSize)
{
    // Starts with a block length of 256, so the 2048 set below is eight times what the instance
    // was made with.
    Lv2Instance instance(world, 48000.0, HostFeatures{true, true, 256});
    ASSERT_NE(instance.get(), nullptr);
    const auto* options =
        static_cast<const LV2_Options_Interface*>(lilv_instance_get_extension_data(instance.get(), LV2_OPTIONS__interface));
    ASSERT_NE(options, nullptr);
    instance.activate();
    instance.run(256);
    // The option holds only a pointer to this value, so it has to live until set() returns.
    const int32_t larger = 2048;
    // The array has no count. The last entry, with key 0 and a null value, is what ends it.
    const LV2_Options_Option change[] = {
        {LV2_OPTIONS_INSTANCE, 0, urid(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), urid(LV2_ATOM__Int), &larger},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    // The result is a set of error bits, so equality with success means that no option was
    // refused.
    EXPECT_EQ(options->set(instance.handle(), change), static_cast<uint32_t>(LV2_OPTIONS_SUCCESS));
    // There is no deactivate or activate in between: the new size has to hold for the very next
    // run.
    instance.run(2048);
    EXPECT_EQ(instance.output(1)[2047], 0.0f);
    // Sample 2047 is the last of the larger block and 2048 the first after it, so the pair shows
    // that the run stops exactly at the new length.
    EXPECT_EQ(instance.output(1)[2048], Lv2Instance::kSentinel);
    LV2_Options_Option query[] = {
        {LV2_OPTIONS_INSTANCE, 0, urid(LV2_BUF_SIZE__maxBlockLength), 0, 0, nullptr},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    // The block length can be set but not read back: get() answers the key that set() has just
    // accepted with a bad key.
    EXPECT_EQ(options->get(instance.handle(), query), static_cast<uint32_t>(LV2_OPTIONS_ERR_BAD_KEY));
}

} // namespace
