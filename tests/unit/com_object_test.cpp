// The FUnknown base every VST3 object of ours derives from, plug-in and host
// side alike: what queryInterface answers, and when objects go.
#include "vst3/com_object.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vst3;

// Checks reference counting and interface lookup with two small classes whose destructors set a
// caller's flag, so a test can see the moment an object goes. One stands alone with two
// interfaces; the other holds a member object that answers for an interface on its behalf and
// shares its lifetime. An object made with new starts at a count of one, and a successful
// queryInterface adds a reference, so the tests balance each successful lookup with a release.
class Ticker final : public ComObject<ITimerHandler, IEventHandler> {
public:
    explicit Ticker(bool& destroyed) noexcept : destroyed_(destroyed) {}
    void onTimer() noexcept override {}
    void onFDIsSet(FileDescriptor) noexcept override {}

private:
    // Private, so a test can neither put a Ticker on the stack nor delete it through this type:
    // release() has to end it. The flag is held by reference and must outlive the object.
    ~Ticker() override { destroyed_ = true; }
    bool& destroyed_;
};

// An object with a part that answers for it, the way the component answers
// IEditController with its controller.
class Whole final : public ComObject<ITimerHandler> {
public:
    class Part final : public ComObject<IEventHandler, IConnectionPoint> {
    public:
        // This runs while Whole's members are being built. Whole's ComObject base already exists
        // by then, so converting the owner to its interface is valid.
        explicit Part(Whole& whole) noexcept : ComObject(static_cast<ITimerHandler&>(whole)) {}
        // Public, unlike the owners' destructors, because Whole destroys the part as an ordinary
        // member.
        ~Part() override = default;
        void onFDIsSet(FileDescriptor) noexcept override {}
        tresult connect(IConnectionPoint*) noexcept override { return kResultOk; }
        tresult disconnect(IConnectionPoint*) noexcept override { return kResultOk; }
        tresult notify(IMessage*) noexcept override { return kResultOk; }
    };

    explicit Whole(bool& destroyed) noexcept : part(*this), destroyed_(destroyed) {}
    void onTimer() noexcept override {}

    Part part;

private:
    ~Whole() override { destroyed_ = true; }
    // Offers the part for IEventHandler alone. For IConnectionPoint, which the part also has, the
    // answer here is nullptr.
    FUnknown* partFor(const void* iid) noexcept override
    {
        return uidEquals(iid, iid::IEventHandler) ? static_cast<IEventHandler*>(&part) : nullptr;
    }
    bool& destroyed_;
};

tresult ask(FUnknown* object, const Uid& iid, void*& found)
{
    found = &found; // whatever was there must not survive a refusal
    return object->queryInterface(uidChars(iid), &found);
}

TEST(ComObject, AnswersFUnknownWithTheFirstInterfaceAndEachListedOneWithItself)
{
    bool destroyed = false;
    auto* ticker = new Ticker(destroyed);
    void* found = nullptr;

    ASSERT_EQ(ask(static_cast<ITimerHandler*>(ticker), iid::FUnknown, found), kResultOk);
    EXPECT_EQ(found, static_cast<ITimerHandler*>(ticker));
    ASSERT_EQ(ask(static_cast<ITimerHandler*>(ticker), iid::ITimerHandler, found), kResultOk);
    EXPECT_EQ(found, static_cast<ITimerHandler*>(ticker));
    ASSERT_EQ(ask(static_cast<IEventHandler*>(ticker), iid::IEventHandler, found), kResultOk);
    EXPECT_EQ(found, static_cast<IEventHandler*>(ticker));
    // The two interfaces are separate base objects at different addresses, so a lookup that
    // skipped the cast would hand out the wrong pointer.
    EXPECT_NE(found, static_cast<void*>(static_cast<ITimerHandler*>(ticker)));
    // Asked through its second interface, FUnknown is still the first one.
    ASSERT_EQ(ask(static_cast<IEventHandler*>(ticker), iid::FUnknown, found), kResultOk);
    EXPECT_EQ(found, static_cast<ITimerHandler*>(ticker));
    // One reference from creation and one for each of the four successful lookups. The refusals
    // below must leave it at five.
    EXPECT_EQ(ticker->referenceCount(), 5u);

    EXPECT_EQ(ask(static_cast<ITimerHandler*>(ticker), iid::IRunLoop, found), kNoInterface);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(ask(static_cast<ITimerHandler*>(ticker), iid::IPlugView, found), kNoInterface);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(ticker->referenceCount(), 5u);

    // Gives back the four lookups, 5 down to 1; the creator's release after the loop ends the
    // object.
    for (int i = 0; i < 4; ++i)
        ticker->release();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(ticker->release(), 0u);
    EXPECT_TRUE(destroyed);
}

TEST(ComObject, RefusesNullPointersLeavingNothingBehind)
{
    bool destroyed = false;
    auto* ticker = new Ticker(destroyed);
    // Starts non-null, so the nullptr seen afterwards was written by the refused call.
    void* found = &found;
    EXPECT_EQ(ticker->queryInterface(nullptr, &found), kInvalidArgument);
    EXPECT_EQ(found, nullptr);
    // The object has this interface but nowhere to store it, so no reference may be taken; the
    // count below is still one.
    EXPECT_EQ(ticker->queryInterface(uidChars(iid::ITimerHandler), nullptr), kInvalidArgument);
    EXPECT_EQ(ticker->queryInterface(nullptr, nullptr), kInvalidArgument);
    EXPECT_EQ(ticker->referenceCount(), 1u);
    EXPECT_EQ(ticker->addRef(), 2u);
    EXPECT_EQ(ticker->release(), 1u);
    ticker->release();
    EXPECT_TRUE(destroyed);
}

TEST(ComObject, APartKeepsItsOwnerAliveAndGoesWithIt)
{
    bool destroyed = false;
    auto* whole = new Whole(destroyed);
    void* found = nullptr;

    ASSERT_EQ(ask(whole, iid::IEventHandler, found), kResultOk);
    EXPECT_EQ(found, static_cast<IEventHandler*>(&whole->part));
    // One lookup counts on both objects: the whole has the creator's reference and the part's, the
    // part has its own.
    EXPECT_EQ(whole->referenceCount(), 2u);
    EXPECT_EQ(whole->part.referenceCount(), 1u);

    // The part answers for itself only.
    void* connection = nullptr;
    ASSERT_EQ(ask(static_cast<IEventHandler*>(&whole->part), iid::IConnectionPoint, connection), kResultOk);
    EXPECT_EQ(connection, static_cast<IConnectionPoint*>(&whole->part));
    EXPECT_EQ(whole->part.referenceCount(), 2u);
    EXPECT_EQ(whole->referenceCount(), 3u);
    void* other = nullptr;
    EXPECT_EQ(ask(static_cast<IEventHandler*>(&whole->part), iid::ITimerHandler, other), kNoInterface);
    EXPECT_EQ(other, nullptr);
    // Takes the part from 2 to 1 and the whole from 3 to 2, leaving the creator's reference and
    // the one behind found.
    static_cast<IConnectionPoint*>(connection)->release();

    // The creator lets go; the host still holds the part, which keeps both.
    whole->release();
    EXPECT_FALSE(destroyed);
    // The last reference ends the whole and, with it, the part. Neither pointer may be used
    // afterwards; only the flag can be read.
    EXPECT_EQ(static_cast<IEventHandler*>(found)->release(), 0u);
    EXPECT_TRUE(destroyed);
}

} // namespace
