// The LV2 plug-in's state in lx4-host's state file, the same bytes for every
// format: NUL-terminated texts "__dpf_state_begin__", then key and value by
// turns, then "__dpf_state_end__", then the bytes 0xFE and 0x00.
#include "lx4host/lv2_plugin.hpp"

#include <cstring>

namespace lx4host {

namespace {

constexpr const char* kBegin = "__dpf_state_begin__";
constexpr const char* kEnd = "__dpf_state_end__";
constexpr const char* kTextType = "http://lv2plug.in/ns/ext/atom#String";

// The closing NUL is what separates the texts: "ab" takes 3 bytes, an empty text takes 1.
void appendText(std::vector<uint8_t>& chunk, const std::string& text)
{
    chunk.insert(chunk.end(), text.begin(), text.end());
    chunk.push_back(0);
}

} // namespace

// Judges the name alone, not what is on disk. Slashes at the end are ignored, so a.lv2/ passes,
// while a bare .lv2 has nothing before its ending and fails.
bool isLv2Path(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    return trimmed.size() > 4 && trimmed.compare(trimmed.size() - 4, 4, ".lv2") == 0;
}

// One pair of gain and 0.5 gives 49 bytes: 20 for the opening text, 5 and 4 for the pair, 18 for
// the closing text and 2 end bytes.
std::vector<uint8_t> lv2StateToChunk(const std::string& pluginUri, const std::vector<Lv2Plugin::StateValue>& values)
{
    const std::string prefix = pluginUri + "#";
    std::vector<uint8_t> chunk;
    appendText(chunk, kBegin);
    for (const Lv2Plugin::StateValue& value : values) {
        // The key must go on after the prefix, since only that rest is written;
        // lv2StateFromChunk() puts the prefix back.
        if (value.key.compare(0, prefix.size(), prefix) != 0 || value.key.size() == prefix.size())
            throw Error("the LV2 plug-in saved a key outside its namespace " + prefix + ": " + value.key);
        // A text value counts its closing NUL, and holds no other.
        if (value.type != kTextType || value.bytes.empty() || value.bytes.find('\0') != value.bytes.size() - 1)
            throw Error("the LV2 plug-in saved " + value.key + " as " + value.type + ", not as text (" + kTextType + ")");
        appendText(chunk, value.key.substr(prefix.size()));
        // The value's own NUL is dropped because appendText() adds one.
        appendText(chunk, value.bytes.substr(0, value.bytes.size() - 1));
    }
    appendText(chunk, kEnd);
    chunk.push_back(0xFE);
    chunk.push_back(0x00);
    return chunk;
}

std::vector<Lv2Plugin::StateValue> lv2StateFromChunk(const std::string& pluginUri, const std::vector<uint8_t>& chunk)
{
    std::vector<std::string> texts;
    std::size_t at = 0;
    // 0xFE ends the texts only where a new one would start; inside a text it is passed over.
    while (at < chunk.size() && chunk[at] != 0xFE) {
        const void* const end = std::memchr(chunk.data() + at, 0, chunk.size() - at);
        if (end == nullptr)
            throw Error("the state file ends inside a text");
        const std::size_t length = static_cast<const uint8_t*>(end) - (chunk.data() + at);
        texts.emplace_back(reinterpret_cast<const char*>(chunk.data() + at), length);
        at += length + 1;
    }
    // If the bytes ran out before an 0xFE, at equals the size and the length test already throws,
    // so chunk[at + 1] is read only where it exists.
    if (at + 2 != chunk.size() || chunk[at + 1] != 0x00)
        throw Error("the state file does not end with the bytes FE 00");
    // Two markers and whole pairs make an even count. The size is tested first, as front() and
    // back() need an element.
    if (texts.size() < 2 || texts.front() != kBegin || texts.back() != kEnd || texts.size() % 2 != 0)
        throw Error("the state file is not \"" + std::string(kBegin) + "\", keys and values, \"" + kEnd + "\"");
    std::vector<Lv2Plugin::StateValue> values;
    // With 4 texts only i = 1 runs, which gives one pair. The NUL dropped on writing is added to
    // the bytes again.
    for (std::size_t i = 1; i + 1 < texts.size(); i += 2)
        values.push_back(Lv2Plugin::StateValue{pluginUri + "#" + texts[i], kTextType, texts[i + 1] + '\0'});
    return values;
}

} // namespace lx4host
