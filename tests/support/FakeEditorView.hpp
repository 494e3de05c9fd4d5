// The editor side of the controller's direct connection, as a test sees it:
// an IConnectionPoint that records every message the controller sends, and
// sends messages of its own with string attributes.
#pragma once

#include "vst3/interfaces.hpp"

#include <atomic>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lx4test {

class TestAttributes final : public vst3::IAttributeList {
public:
    vst3::tresult queryInterface(const vst3::TUID, void** obj) override { *obj = nullptr; return vst3::kNoInterface; }
    vst3::uint32 addRef() override { return ++refs_; }
    vst3::uint32 release() override { const vst3::uint32 left = --refs_; if (left == 0) delete this; return left; }
    vst3::tresult setInt(AttrID, vst3::int64) override { return vst3::kNotImplemented; }
    vst3::tresult getInt(AttrID, vst3::int64&) override { return vst3::kResultFalse; }
    vst3::tresult setFloat(AttrID, double) override { return vst3::kNotImplemented; }
    vst3::tresult getFloat(AttrID, double&) override { return vst3::kResultFalse; }
    vst3::tresult setString(AttrID id, const vst3::char16* text) override
    {
        strings_[id] = text;
        return vst3::kResultOk;
    }
    vst3::tresult getString(AttrID id, vst3::char16* text, vst3::uint32 sizeInBytes) override
    {
        const auto found = strings_.find(id);
        // The size comes in bytes, while the copy counts UTF-16 units: a buffer of 2048 bytes
        // holds 1024 units, that is 1023 of text and the closing zero.
        const size_t capacity = sizeInBytes / sizeof(vst3::char16);
        if (found == strings_.end() || capacity == 0)
            return vst3::kResultFalse;
        // A longer string is cut to fit and the call still returns kResultOk, so a reader can't
        // tell that something is missing.
        const size_t count = std::min(found->second.size(), capacity - 1);
        found->second.copy(text, count);
        text[count] = 0;
        return vst3::kResultOk;
    }
    vst3::tresult setBinary(AttrID, const void*, vst3::uint32) override { return vst3::kNotImplemented; }
    vst3::tresult getBinary(AttrID, const void*&, vst3::uint32&) override { return vst3::kResultFalse; }

    // Narrows each unit to its low byte, which gives ASCII back unchanged. An id that was not set
    // yields an empty string.
    std::string text(const char* id) const
    {
        const auto found = strings_.find(id);
        std::string result;
        if (found != strings_.end())
            for (char16_t unit : found->second)
                result.push_back(static_cast<char>(unit));
        return result;
    }

private:
    std::atomic<vst3::uint32> refs_{1};
    std::map<std::string, std::u16string> strings_;
};

class TestMessage final : public vst3::IMessage {
public:
    explicit TestMessage(const char* id) : id_(id) {}
    vst3::tresult queryInterface(const vst3::TUID, void** obj) override { *obj = nullptr; return vst3::kNoInterface; }
    vst3::uint32 addRef() override { return ++refs_; }
    vst3::uint32 release() override { const vst3::uint32 left = --refs_; if (left == 0) delete this; return left; }
    vst3::FIDString getMessageID() override { return id_.c_str(); }
    void setMessageID(vst3::FIDString id) override { id_ = id; }
    // Hands out the message's own pointer without adding a reference, so a caller that keeps the
    // list beyond the message has to call addRef.
    vst3::IAttributeList* getAttributes() override { return attributes_; }

private:
    // Private, so that a message ends through release and not through a delete from outside. It
    // gives up the one reference the list was created with; a list someone else still holds lives
    // on.
    ~TestMessage() { attributes_->release(); }
    std::atomic<vst3::uint32> refs_{1};
    std::string id_;
    TestAttributes* attributes_ = new TestAttributes();
};

// Widens byte by byte and decodes no UTF-8. The step through unsigned char stops sign extension:
// byte 0xE9 becomes 0x00E9, not 0xFFE9.
inline std::u16string utf16(const std::string& text)
{
    std::u16string result;
    for (char c : text)
        result.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return result;
}

class FakeEditorView final : public vst3::IConnectionPoint {
public:
    struct Received {
        std::string id;
        std::string key;
        std::string value;
    };

    vst3::tresult queryInterface(const vst3::TUID, void** obj) override { *obj = nullptr; return vst3::kNoInterface; }
    vst3::uint32 addRef() override { return ++refs_; }
    vst3::uint32 release() override { const vst3::uint32 left = --refs_; if (left == 0) delete this; return left; }
    vst3::tresult connect(vst3::IConnectionPoint*) override { return vst3::kResultOk; }
    vst3::tresult disconnect(vst3::IConnectionPoint*) override { return vst3::kResultOk; }
    vst3::tresult notify(vst3::IMessage* message) override
    {
        // Both reads share this buffer, which works because each one copies its text into a string
        // before the next overwrites it.
        vst3::char16 text[1024];
        auto read = [&](const char* id) {
            std::string result;
            // A missing attribute leaves the result empty, so the record does not tell it from one
            // that was set to an empty string.
            if (message->getAttributes()->getString(id, text, sizeof(text)) == vst3::kResultOk)
                for (const vst3::char16* unit = text; *unit != 0; ++unit)
                    result.push_back(static_cast<char>(*unit));
            return result;
        };
        received.push_back({message->getMessageID(), read("key"), read("value")});
        return vst3::kResultOk;
    }

    // Sends a message to `peer` with the given string attributes.
    static vst3::tresult send(vst3::IConnectionPoint* peer, const char* id,
                              std::vector<std::pair<const char*, std::string>> strings = {})
    {
        TestMessage* message = new TestMessage(id);
        for (const auto& entry : strings)
            message->getAttributes()->setString(entry.first, utf16(entry.second).c_str());
        const vst3::tresult result = peer->notify(message);
        // Drops the reference held since creation. A peer that wants the message after its notify
        // returns must have taken a reference of its own.
        message->release();
        return result;
    }

    std::vector<Received> received;

private:
    std::atomic<vst3::uint32> refs_{1};
};

} // namespace lx4test
