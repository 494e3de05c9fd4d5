// Messages on the direct connection between the editor's view and the edit
// controller: an IMessage with an identifier and an attribute list.
#pragma once

#include "host_calls.hpp"
#include "vst3/interfaces.hpp"

#include <map>
#include <string>
#include <initializer_list>
#include <utility>

namespace DISTRHO {

// Holds string attributes only: the editor's link sends nothing else. The
// other kinds are refused.
class AttributeList final : public WrapperObject<vst3::IAttributeList> {
public:
    vst3::tresult setInt(AttrID id, vst3::int64 value) noexcept override;
    vst3::tresult getInt(AttrID id, vst3::int64& value) noexcept override;
    vst3::tresult setFloat(AttrID id, double value) noexcept override;
    vst3::tresult getFloat(AttrID id, double& value) noexcept override;
    vst3::tresult setString(AttrID id, const vst3::char16* string) noexcept override;
    vst3::tresult getString(AttrID id, vst3::char16* string, vst3::uint32 sizeInBytes) noexcept override;
    vst3::tresult setBinary(AttrID id, const void* data, vst3::uint32 sizeInBytes) noexcept override;
    vst3::tresult getBinary(AttrID id, const void*& data, vst3::uint32& sizeInBytes) noexcept override;

private:
    ~AttributeList() = default;

    std::map<std::string, std::u16string> strings_;
};

class Message final : public WrapperObject<vst3::IMessage> {
public:
    Message() noexcept;

    vst3::FIDString getMessageID() noexcept override { return id_.c_str(); }
    void setMessageID(vst3::FIDString id) noexcept override;
    vst3::IAttributeList* getAttributes() noexcept override { return attributes_; }

private:
    ~Message();

    std::string id_;
    AttributeList* attributes_;
};

// Texts travel as UTF-16; our keys and values are ASCII, and each byte is
// carried as the code unit of the same value.
std::u16string toUtf16(const char* text);
std::string fromUtf16(const vst3::char16* text);

// Sends message `id` with the given string attributes to `peer`, synchronously.
vst3::tresult sendMessage(vst3::IConnectionPoint* peer, const char* id,
                          std::initializer_list<std::pair<const char*, const char*>> strings) noexcept;

// Reads a string attribute; false when it is missing or not a string.
bool readString(vst3::IMessage* message, const char* attribute, std::string& value) noexcept;

} // namespace DISTRHO
