// The editor view of the built bundle as a host creates it, and a host's
// plug-in frame for it.
#pragma once

#include "BundleFixture.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace lx4test {

using namespace vst3;

// A host's plug-in frame with or without the Linux run loop; it records what
// the view asks of it, and a test on Linux pumps the loop by hand.
class TestFrame final : public IPlugFrame, public IRunLoop {
public:
    explicit TestFrame(bool offersRunLoop) : offersRunLoop_(offersRunLoop) {}

    tresult queryInterface(const TUID iid, void** obj) override
    {
        *obj = nullptr;
        if (uidEquals(iid, iid::FUnknown) || uidEquals(iid, iid::IPlugFrame))
            *obj = static_cast<IPlugFrame*>(this);
        else if (offersRunLoop_ && uidEquals(iid, iid::IRunLoop))
            *obj = static_cast<IRunLoop*>(this);
        else
            return kNoInterface;
        addRef();
        return kResultOk;
    }
    uint32 addRef() override { return ++refs_; }
    uint32 release() override { return --refs_; } // lives on the test's stack

    tresult resizeView(IPlugView*, ViewRect* rect) override
    {
        resizeRequests.push_back(*rect);
        return kResultOk;
    }

    tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) override
    {
        eventHandler = handler;
        eventFd = fd;
        return kResultOk;
    }
    tresult unregisterEventHandler(IEventHandler*) override
    {
        eventHandler = nullptr;
        eventFd = -1;
        return kResultOk;
    }
    tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) override
    {
        timer = handler;
        timerMilliseconds = milliseconds;
        return kResultOk;
    }
    tresult unregisterTimer(ITimerHandler*) override
    {
        timer = nullptr;
        return kResultOk;
    }

    std::vector<ViewRect> resizeRequests;
    IEventHandler* eventHandler = nullptr;
    FileDescriptor eventFd = -1;
    ITimerHandler* timer = nullptr;
    TimerInterval timerMilliseconds = 0;

private:
    bool offersRunLoop_;
    uint32 refs_ = 1;
};

class EditorView : public ::testing::Test {
protected:
    void SetUp() override
    {
        module = lx4test::loadBundle();
        plugin.reset(new lx4host::PluginInstance(module));
        view = plugin->controller()->createView("editor");
        ASSERT_NE(view, nullptr);
    }

    void TearDown() override
    {
        if (view != nullptr) {
            view->removed();
            view->release();
        }
        plugin.reset();
    }

    // The frames outlive the view, which holds a reference until it goes.
    TestFrame frame{true};
    TestFrame frameWithoutRunLoop{false};
    std::shared_ptr<lx4host::Module> module;
    std::unique_ptr<lx4host::PluginInstance> plugin;
    IPlugView* view = nullptr;
};

} // namespace lx4test
