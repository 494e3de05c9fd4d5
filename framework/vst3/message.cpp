/*
 * Carries named texts between the view and the controller as VST3 messages. sendMessage builds a
 * Message, fills its attribute list through toUtf16 and setString, and hands it to the peer's
 * notify before letting go of it. The receiver calls readString, which copies the text out through
 * getString and narrows it with fromUtf16. Failures in sending and reading come back as result
 * codes or false, because these entries are noexcept.
 */
#include "message.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace DISTRHO {

using namespace vst3;

// The cast through unsigned char prevents sign extension where char is signed: byte 0xE9 becomes
// 0x00E9, not 0xFFE9. A null text gives an empty string.
std::u16string toUtf16(const char* text)
{
    std::u16string result;
    for (; text != nullptr && *text != '\0'; ++text)
        result.push_back(static_cast<char16>(static_cast<unsigned char>(*text)));
    return result;
}

// Keeps the low byte of each code unit, so only units up to 0xFF, which is what toUtf16 produces,
// come back unchanged.
std::string fromUtf16(const char16* text)
{
    std::string result;
    for (; text != nullptr && *text != 0; ++text)
        result.push_back(static_cast<char>(*text));
    return result;
}

tresult AttributeList::setInt(AttrID, int64) noexcept { return kNotImplemented; }
tresult AttributeList::getInt(AttrID, int64&) noexcept { return kResultFalse; }
tresult AttributeList::setFloat(AttrID, double) noexcept { return kNotImplemented; }
tresult AttributeList::getFloat(AttrID, double&) noexcept { return kResultFalse; }
tresult AttributeList::setBinary(AttrID, const void*, uint32) noexcept { return kNotImplemented; }
tresult AttributeList::getBinary(AttrID, const void*&, uint32&) noexcept { return kResultFalse; }

tresult AttributeList::setString(AttrID id, const char16* string) noexcept
{
    if (id == nullptr || string == nullptr)
        return kInvalidArgument;
    try {
        strings_[id] = string;
    } catch (...) {
        return kOutOfMemory;
    }
    return kResultOk;
}

tresult AttributeList::getString(AttrID id, char16* string, uint32 sizeInBytes) noexcept
{
    const auto found = id != nullptr ? strings_.find(id) : strings_.end();
    if (found == strings_.end() || string == nullptr)
        return kResultFalse;
    // The size counts bytes: 10 bytes hold 5 units, so 4 of text and the terminator. Longer text
    // is cut and still reported as kResultOk. Zero capacity must leave before capacity - 1 wraps
    // around.
    const uint32 capacity = sizeInBytes / sizeof(char16);
    if (capacity == 0)
        return kResultFalse;
    const std::u16string& text = found->second;
    const size_t count = std::min<size_t>(text.size(), capacity - 1);
    std::memcpy(string, text.data(), count * sizeof(char16));
    string[count] = 0;
    return kResultOk;
}

// The list stays null when its allocation fails, so sendMessage checks getAttributes before using
// it.
Message::Message() noexcept : attributes_(new (std::nothrow) AttributeList()) {}

Message::~Message()
{
    if (attributes_ != nullptr)
        attributes_->release();
}

void Message::setMessageID(FIDString id) noexcept
{
    try {
        id_ = id != nullptr ? id : "";
    } catch (...) {
        id_.clear();
    }
}

tresult sendMessage(IConnectionPoint* peer, const char* id,
                    std::initializer_list<std::pair<const char*, const char*>> strings) noexcept
{
    if (peer == nullptr)
        return kNotInitialized;
    Message* message = new (std::nothrow) Message();
    if (message == nullptr || message->getAttributes() == nullptr) {
        if (message != nullptr)
            message->release();
        return kOutOfMemory;
    }
    message->setMessageID(id);
    tresult result = kResultOk;
    try {
        for (const auto& entry : strings) {
            result = message->getAttributes()->setString(entry.first, toUtf16(entry.second).c_str());
            if (result != kResultOk)
                break;
        }
    } catch (...) {
        result = kOutOfMemory;
    }
    if (result == kResultOk)
        result = peer->notify(message);
    // The peer has already returned from notify; one that wants the message for longer must take
    // its own reference.
    message->release();
    return result;
}

bool readString(IMessage* message, const char* attribute, std::string& value) noexcept
{
    IAttributeList* attributes = message != nullptr ? message->getAttributes() : nullptr;
    if (attributes == nullptr)
        return false;
    // The interface has no length query: a text that fills the whole buffer
    // may have been cut, and is refused rather than passed on shortened.
    constexpr size_t kCapacity = 65536;
    try {
        std::vector<char16> text(kCapacity, 0);
        if (attributes->getString(attribute, text.data(), kCapacity * sizeof(char16)) != kResultOk)
            return false;
        value = fromUtf16(text.data());
        // getString puts at most 65535 units before the terminator, so that length may be a cut
        // text and 65534 is the longest accepted. The caller's value is overwritten even when this
        // returns false.
        return value.size() < kCapacity - 1;
    } catch (...) {
        return false;
    }
}

} // namespace DISTRHO
