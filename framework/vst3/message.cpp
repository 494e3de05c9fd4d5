/*
 * Carries string pairs between two connected peers inside a message object. sendMessage builds a
 * Message, fills its attribute list through setString and hands it to the peer's notify;
 * readString takes such a message apart again. Text is widened to UTF-16 on the way in and
 * narrowed on the way out. The setters put a tagged Value into one map through store, and the
 * getters answer only when the name exists with the matching kind.
 */
#include "message.hpp"

#include <cstring>
#include <new>

namespace DISTRHO {

using namespace vst3;

std::u16string toUtf16(const char* text)
{
    std::u16string result;
    // The step through unsigned char keeps bytes from 0x80 up unchanged: 0xE9 becomes 0x00E9,
    // where a signed char would give 0xFFE9. A null text gives an empty string.
    for (; text != nullptr && *text != '\0'; ++text)
        result.push_back(static_cast<char16>(static_cast<unsigned char>(*text)));
    return result;
}

std::string fromUtf16(const char16* text)
{
    std::string result;
    // Keeps the low byte of each unit, which undoes toUtf16 for units up to 0xFF; 0x20AC would
    // come out as 0xAC.
    for (; text != nullptr && *text != 0; ++text)
        result.push_back(static_cast<char>(*text));
    return result;
}

// Replaces an earlier value of the same name whatever its kind, so a name has one kind at a time.
// The map key is a std::string built from id, which is why the setters rule out null first.
tresult AttributeList::store(AttrID id, Value value) noexcept
{
    try {
        values_[id] = std::move(value);
    } catch (...) {
        return kOutOfMemory;
    }
    return kResultOk;
}

tresult AttributeList::setInt(AttrID id, int64 value) noexcept
{
    if (id == nullptr)
        return kInvalidArgument;
    Value stored;
    stored.kind = Value::Kind::Int;
    stored.integer = value;
    return store(id, std::move(stored));
}

tresult AttributeList::getInt(AttrID id, int64& value) noexcept
{
    // A null id becomes end() and so takes the same path as an unknown name. Kinds are not
    // converted: a name stored by setFloat gives kResultFalse here and leaves the output
    // untouched.
    const auto found = id != nullptr ? values_.find(id) : values_.end();
    if (found == values_.end() || found->second.kind != Value::Kind::Int)
        return kResultFalse;
    value = found->second.integer;
    return kResultOk;
}

tresult AttributeList::setFloat(AttrID id, double value) noexcept
{
    if (id == nullptr)
        return kInvalidArgument;
    Value stored;
    stored.kind = Value::Kind::Float;
    stored.number = value;
    return store(id, std::move(stored));
}

tresult AttributeList::getFloat(AttrID id, double& value) noexcept
{
    const auto found = id != nullptr ? values_.find(id) : values_.end();
    if (found == values_.end() || found->second.kind != Value::Kind::Float)
        return kResultFalse;
    value = found->second.number;
    return kResultOk;
}

tresult AttributeList::setString(AttrID id, const char16* string) noexcept
{
    if (id == nullptr || string == nullptr)
        return kInvalidArgument;
    // Copying the text can throw before store is entered, so the copy needs its own guard.
    try {
        Value stored;
        stored.kind = Value::Kind::String;
        stored.text = string;
        return store(id, std::move(stored));
    } catch (...) {
        return kOutOfMemory;
    }
}

tresult AttributeList::getString(AttrID id, char16* string, uint32 sizeInBytes) noexcept
{
    const auto found = id != nullptr ? values_.find(id) : values_.end();
    if (found == values_.end() || found->second.kind != Value::Kind::String || string == nullptr)
        return kResultFalse;
    // The size is in bytes but the copy is in units, one of them kept for the terminator. With 8
    // bytes the capacity is 4, so "hello" arrives as "hel" and the result is still kResultOk.
    const uint32 capacity = sizeInBytes / sizeof(char16);
    if (capacity == 0)
        return kResultFalse;
    const std::u16string& text = found->second.text;
    const size_t count = std::min<size_t>(text.size(), capacity - 1);
    std::memcpy(string, text.data(), count * sizeof(char16));
    string[count] = 0;
    return kResultOk;
}

tresult AttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes) noexcept
{
    if (id == nullptr || (data == nullptr && sizeInBytes != 0))
        return kInvalidArgument;
    try {
        Value stored;
        stored.kind = Value::Kind::Binary;
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        stored.bytes.assign(bytes, bytes + sizeInBytes);
        return store(id, std::move(stored));
    } catch (...) {
        return kOutOfMemory;
    }
}

tresult AttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes) noexcept
{
    const auto found = id != nullptr ? values_.find(id) : values_.end();
    if (found == values_.end() || found->second.kind != Value::Kind::Binary)
        return kResultFalse;
    // Lends a pointer to the stored bytes instead of copying them; it holds only until the value
    // is replaced or the list is destroyed.
    data = found->second.bytes.data();
    sizeInBytes = static_cast<uint32>(found->second.bytes.size());
    return kResultOk;
}

// A failed allocation leaves attributes_ null; sendMessage tests for that before it uses the
// message.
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
    // A message without its list cannot carry anything, but it exists and still has to be
    // released.
    if (message == nullptr || message->getAttributes() == nullptr) {
        if (message != nullptr)
            message->release();
        return kOutOfMemory;
    }
    message->setMessageID(id);
    tresult result = kResultOk;
    try {
        for (const auto& entry : strings) {
            // The temporary UTF-16 string lives until the call returns, long enough for setString
            // to copy it. The first failure ends the loop and the peer is not notified, so it
            // never sees a partial set.
            result = message->getAttributes()->setString(entry.first, toUtf16(entry.second).c_str());
            if (result != kResultOk)
                break;
        }
    } catch (...) {
        result = kOutOfMemory;
    }
    if (result == kResultOk)
        result = peer->notify(message);
    // Gives up the sender's reference on success and failure alike.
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
        // getString copies at most 65535 units, so that size means a full buffer and 65534 is the
        // longest text accepted. value has already been overwritten when this gives false.
        return value.size() < kCapacity - 1;
    } catch (...) {
        return false;
    }
}

} // namespace DISTRHO
