// What the wrapper's factory, component and controller answer to
// queryInterface, and how the controller's life follows the component's.
#include "vst3/component.hpp"
#include "vst3/module.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Allocations made on this thread while counting; a query must make none.
thread_local bool tCounting = false;
// Thread-local like the flag, so that other threads do not disturb the count. A test sets it to
// zero, raises the flag just around the calls it watches, and lowers the flag before its first
// assertion, because gtest allocates too.
thread_local int tAllocations = 0;

// Both forms of operator new below come through here, and so do the array forms, whose library
// defaults call the plain ones. A size of zero asks for one byte, because malloc(0) may return
// null and that would be taken for a failure.
void* allocate(std::size_t size) noexcept
{
    if (tCounting)
        ++tAllocations;
    return std::malloc(size != 0 ? size : 1);
}

// Out of line, so that the compiler does not see a pointer from operator new
// reach free() and take it for a mismatched release.
[[gnu::noinline]] void release(void* memory) noexcept
{
    std::free(memory);
}

} // namespace

// Replaces the global operator for the whole test program, not only for this file. This form may
// not return null, so a failed allocation becomes bad_alloc.
void* operator new(std::size_t size)
{
    if (void* memory = allocate(size))
        return memory;
    throw std::bad_alloc();
}

// The non-throwing form hands the null on to its caller.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}

// Each replaced delete must end in free, because the memory came from malloc; a mix with the
// library's own operators could corrupt the heap.
void operator delete(void* memory) noexcept
{
    release(memory);
}

// The sized form, which the compiler may choose when it knows the size. free does not need it.
void operator delete(void* memory, std::size_t) noexcept
{
    release(memory);
}

// Called when a constructor throws inside a new (std::nothrow) expression.
void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    release(memory);
}

namespace DISTRHO {
namespace {

using namespace vst3;

// Stops after createInstance and never calls initialize, so the answers tested here must not
// depend on a plug-in instance being there.
class WrapperObjects : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(moduleEntry("/nowhere/Test.vst3/Contents/x86_64-linux/Test.so"));
        factory = createFactory();
        ASSERT_NE(factory, nullptr);
        void* obj = nullptr;
        ASSERT_EQ(factory->createInstance(classIdBytes(dpf_tuid_class), uidChars(iid::IComponent), &obj), kResultOk);
        component = static_cast<IComponent*>(obj);
    }

    // component is null if SetUp failed early or if the test has released it already; the check
    // prevents a second release.
    void TearDown() override
    {
        if (component != nullptr)
            component->release();
        if (factory != nullptr)
            factory->release();
        moduleExit();
    }

    // The interface pointer the object answers, or null; *obj is checked to
    // be null after a refusal.
    void* ask(FUnknown* object, const Uid& iid)
    {
        // Starts as its own address, which is never null, so a refusal that did not clear the
        // pointer would be noticed.
        void* found = &found;
        const tresult result = object->queryInterface(uidChars(iid), &found);
        if (result != kResultOk) {
            EXPECT_EQ(found, nullptr);
            return nullptr;
        }
        EXPECT_NE(found, nullptr);
        // A successful query has added a reference, and the caller must release it.
        return found;
    }

    Component& self() { return *static_cast<Component*>(component); }

    IPluginFactory* factory = nullptr;
    IComponent* component = nullptr;
};

TEST_F(WrapperObjects, TheFactoryAnswersAsEachOfItsGenerations)
{
    // The later factory interfaces derive from the earlier ones, so a single address serves all
    // four identifiers, and releasing through factory gives back the reference of any of them.
    auto* const factory3 = static_cast<IPluginFactory3*>(factory);
    for (const Uid* iid : {&iid::FUnknown, &iid::IPluginFactory, &iid::IPluginFactory2, &iid::IPluginFactory3}) {
        void* found = ask(factory, *iid);
        EXPECT_EQ(found, factory3);
        if (found != nullptr)
            factory->release();
    }
    EXPECT_EQ(ask(factory, iid::IComponent), nullptr);
    EXPECT_EQ(ask(factory, iid::IEditController), nullptr);
    void* found = &found;
    EXPECT_EQ(factory->queryInterface(nullptr, &found), kInvalidArgument);
    EXPECT_EQ(found, nullptr);
}

TEST_F(WrapperObjects, TheComponentAnswersItsInterfacesAndNothingElse)
{
    // These interfaces are further bases of Component, at addresses other than that of IComponent.
    // The host calls through exactly the pointer it receives, so the answer must be the matching
    // base and not the component's own address.
    auto* const processor = static_cast<IAudioProcessor*>(&self());
    auto* const requirements = static_cast<IProcessContextRequirements*>(&self());
    const struct {
        const Uid* iid;
        void* answer;
    } expected[] = {
        {&iid::FUnknown, component},
        {&iid::IPluginBase, component},
        {&iid::IComponent, component},
        {&iid::IAudioProcessor, processor},
        {&iid::IProcessContextRequirements, requirements},
    };
    for (const auto& entry : expected) {
        void* found = ask(component, *entry.iid);
        EXPECT_EQ(found, entry.answer);
        if (found != nullptr)
            component->release();
    }
    for (const Uid* iid : {&iid::IConnectionPoint, &iid::IPlugView, &iid::IBStream, &iid::IPluginFactory})
        EXPECT_EQ(ask(component, *iid), nullptr);
    // Each successful query was paired with a release and a refusal adds no reference, so only the
    // one from createInstance remains.
    EXPECT_EQ(self().referenceCount(), 1u);

    void* found = &found;
    EXPECT_EQ(component->queryInterface(nullptr, &found), kInvalidArgument);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(component->queryInterface(uidChars(iid::IComponent), nullptr), kInvalidArgument);
}

TEST_F(WrapperObjects, AskingForTheControllerCreatesNothing)
{
    // The queries are made directly and not through ask(), whose assertions could allocate within
    // the counted stretch. For the same reason the answers are stored now and checked only after
    // the flag is lowered.
    tAllocations = 0;
    tCounting = true;
    void* first = nullptr;
    void* second = nullptr;
    const tresult firstAnswer = component->queryInterface(uidChars(iid::IEditController), &first);
    const tresult secondAnswer = component->queryInterface(uidChars(iid::IEditController), &second);
    tCounting = false;

    EXPECT_EQ(tAllocations, 0);
    ASSERT_EQ(firstAnswer, kResultOk);
    ASSERT_EQ(secondAnswer, kResultOk);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(first, second) << "one controller per component";
    // The pointers are equal, but each query gave a reference of its own, so there are two to
    // release.
    static_cast<IEditController*>(first)->release();
    static_cast<IEditController*>(second)->release();
}

TEST_F(WrapperObjects, TheControllerAnswersItsInterfacesAndKeepsTheComponent)
{
    auto* const controller = static_cast<IEditController*>(ask(component, iid::IEditController));
    ASSERT_NE(controller, nullptr);
    auto& part = *static_cast<Controller*>(controller);
    // Controller and component keep separate counts. The query puts the controller at 1, and the
    // component goes from the 1 of createInstance to 2.
    EXPECT_EQ(part.referenceCount(), 1u);
    EXPECT_EQ(self().referenceCount(), 2u) << "a reference to the controller holds the component";

    for (const Uid* iid : {&iid::FUnknown, &iid::IPluginBase, &iid::IEditController}) {
        void* found = ask(controller, *iid);
        EXPECT_EQ(found, controller);
        if (found != nullptr)
            controller->release();
    }
    // IConnectionPoint is another base of the controller with its own address, so the answer is
    // compared and released through that type.
    void* connection = ask(controller, iid::IConnectionPoint);
    EXPECT_EQ(connection, static_cast<IConnectionPoint*>(&part));
    if (connection != nullptr)
        static_cast<IConnectionPoint*>(connection)->release();
    for (const Uid* iid : {&iid::IComponent, &iid::IAudioProcessor, &iid::IPlugView})
        EXPECT_EQ(ask(controller, *iid), nullptr);
    // All queries since the first have been released or refused, so both counts are back where
    // they were.
    EXPECT_EQ(part.referenceCount(), 1u);
    EXPECT_EQ(self().referenceCount(), 2u);

    // The host lets go of the component first: the controller still works
    // on it, and the last release of the controller ends both.
    component->release();
    // Cleared so that TearDown does not release it again. From here only the controller's
    // reference keeps the component alive, and self() must not be used.
    component = nullptr;
    EXPECT_EQ(part.referenceCount(), 1u);
    EXPECT_EQ(controller->getParameterCount(), 0);
    EXPECT_EQ(controller->setComponentState(nullptr), kResultOk);
    // release answers the count that is left. At 0 the component goes as well, so part and
    // controller are dangling after this line.
    EXPECT_EQ(controller->release(), 0u);
}

} // namespace
} // namespace DISTRHO
