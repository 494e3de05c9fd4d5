// The editor's path to the plug-in: "state-set" messages from the editor's
// view to the edit controller over their direct connection, and the values
// the controller tells a connected editor.
#include "BundleFixture.hpp"
#include "FakeEditorView.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace vst3;
using lx4test::FakeEditorView;

// Each test gets a fresh plug-in and a fake view. Messages go in through the controller's
// connection point, while the outcome is read from the component's saved state, so a matching
// value shows that the editor's choice crossed from the one to the other.
class EditorLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        module = lx4test::loadBundle();
        plugin.reset(new lx4host::PluginInstance(module));
        link = lx4host::queryInterface<IConnectionPoint>(plugin->controller());
        ASSERT_TRUE(link) << "the controller offers no connection point";
        view = new FakeEditorView();
    }

    void TearDown() override
    {
        // A test may end with the view still connected, so the link and the plug-in are let go
        // first and the view's reference is given up only after them.
        link.reset();
        plugin.reset();
        view->release();
    }

    tresult sendSelection(const std::string& value, const std::string& key = "device")
    {
        return FakeEditorView::send(link.get(), "state-set", {{"key", key}, {"value", value}});
    }

    std::string selection()
    {
        auto stream = lx4host::MemoryStream::create();
        EXPECT_EQ(plugin->component()->getState(stream.get()), kResultOk);
        const auto& chunk = stream->bytes();
        // The value starts at 27, after the 20-byte begin token and the 7 bytes of "device" and
        // its zero. Behind it come 21 bytes: its own zero, the 18-byte end token and the 2-byte
        // end mark. With "lx4-b" the chunk has 53 bytes and the value is bytes 27 to 31. Below 48
        // bytes the two iterators would cross.
        return chunk.size() >= 48 ? std::string(chunk.begin() + 27, chunk.end() - 21) : "<short chunk>";
    }

    std::shared_ptr<lx4host::Module> module;
    std::unique_ptr<lx4host::PluginInstance> plugin;
    lx4host::RefPtr<IConnectionPoint> link;
    FakeEditorView* view = nullptr;
};

TEST_F(EditorLink, AConnectedEditorSetsTheSelectionSynchronously)
{
    ASSERT_EQ(link->connect(view), kResultOk);
    ASSERT_EQ(FakeEditorView::send(link.get(), "init"), kResultOk);
    ASSERT_EQ(view->received.size(), 1u) << "a new editor learns every state's value";
    EXPECT_EQ(view->received[0].id, "state-set");
    EXPECT_EQ(view->received[0].key, "device");
    EXPECT_EQ(view->received[0].value, "");

    // No wait or event loop stands between the send and the read, so the value must be in place
    // when the send returns.
    EXPECT_EQ(sendSelection("lx4-b"), kResultOk);
    EXPECT_EQ(selection(), "lx4-b") << "the host's next chunk holds the editor's choice";
}

TEST_F(EditorLink, PairsAreDroppedWithADiagnosticWhenTheEditorIsNotReady)
{
    struct Step {
        const char* name;
        bool connect;
        bool init;
        bool close;
        const char* key;
    } steps[] = {
        {"no connection", false, false, false, "device"},
        {"connected, no init", true, false, false, "device"},
        {"after close", true, true, true, "device"},
        {"empty key", true, true, false, ""},
    };
    // The steps share one plug-in, so each undoes its own connection at the end. The last step has
    // a fully ready editor, which leaves the empty key as the sole reason for the refusal.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.connect) {
            ASSERT_EQ(link->connect(view), kResultOk);
        }
        if (step.init) {
            ASSERT_EQ(FakeEditorView::send(link.get(), "init"), kResultOk);
        }
        if (step.close) {
            ASSERT_EQ(FakeEditorView::send(link.get(), "close"), kResultOk);
        }

        ::testing::internal::CaptureStderr();
        EXPECT_NE(sendSelection("dropped", step.key), kResultOk);
        const std::string diagnostics = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(diagnostics.find("[dpf] "), std::string::npos);
        EXPECT_EQ(selection(), "");

        if (step.connect) {
            ASSERT_EQ(link->disconnect(view), kResultOk);
        }
    }
}

TEST_F(EditorLink, TheReaderTellsAConnectedEditorEachPairItApplies)
{
    // The length is given because the text contains zeros; without it the string would stop after
    // the 19 characters of the begin marker.
    const std::string chunk = std::string("__dpf_state_begin__\0device\0from-project\0__dpf_state_end__\0\xfe\0", 61);
    auto load = [&] {
        auto stream = lx4host::MemoryStream::create(std::vector<uint8_t>(chunk.begin(), chunk.end()));
        return plugin->component()->setState(stream.get());
    };

    ASSERT_EQ(load(), kResultOk);
    EXPECT_TRUE(view->received.empty()) << "nothing is sent without a connected editor";

    ASSERT_EQ(link->connect(view), kResultOk);
    ASSERT_EQ(FakeEditorView::send(link.get(), "init"), kResultOk);
    ASSERT_EQ(view->received.size(), 1u);
    EXPECT_EQ(view->received[0].value, "from-project");

    // The editor's own change must not be echoed: the count goes from 1 to 2 across this send and
    // the load, and the new entry carries the loaded value.
    ASSERT_EQ(sendSelection("other"), kResultOk);
    ASSERT_EQ(load(), kResultOk);
    ASSERT_EQ(view->received.size(), 2u);
    EXPECT_EQ(view->received[1].id, "state-set");
    EXPECT_EQ(view->received[1].key, "device");
    EXPECT_EQ(view->received[1].value, "from-project");
    EXPECT_EQ(selection(), "from-project");
}

TEST_F(EditorLink, OneViewAtATime)
{
    EXPECT_EQ(link->connect(nullptr), kInvalidArgument);
    ASSERT_EQ(link->connect(view), kResultOk);
    FakeEditorView* second = new FakeEditorView();
    EXPECT_NE(link->connect(second), kResultOk);
    // Refusing the second view must leave the first one connected, which the successful disconnect
    // below confirms.
    EXPECT_NE(link->disconnect(second), kResultOk);
    EXPECT_EQ(link->disconnect(view), kResultOk);
    EXPECT_EQ(FakeEditorView::send(link.get(), "init"), kResultFalse) << "init needs a connected view";
    second->release();
}

} // namespace
