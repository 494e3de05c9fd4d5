/*
 * Both conversions go through one helper that runs iconv once over the whole input and throws if
 * iconv reports an error. The helper deals only in bytes, so UTF-16 passes through it as
 * little-endian byte pairs. The two public functions build and split those pairs with shifts,
 * which gives the same result whatever the machine's byte order.
 */
#include "UtfReference.hpp"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace lx4test {

namespace {

// Converts all of input from one iconv encoding to another.
std::string convert(const char* from, const char* to, const char* input, std::size_t size)
{
    const iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    // Enough for either direction: an ASCII byte grows to 2 bytes of UTF-16, and a 2-byte unit
    // becomes at most 3 bytes of UTF-8.
    std::string output(size * 2 + 16, '\0');
    char* in = const_cast<char*>(input);
    std::size_t inLeft = size;
    char* out = &output[0];
    std::size_t outLeft = output.size();
    const std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    // Saved at once, because iconv_close may overwrite errno.
    const int reason = errno;
    iconv_close(converter);
    if (result == static_cast<std::size_t>(-1))
        throw std::runtime_error(std::string("iconv refused the text: ") + std::strerror(reason));
    output.resize(output.size() - outLeft);
    return output;
}

} // namespace

const char* utfReferenceName()
{
    return "glibc's iconv";
}

std::u16string referenceUtf16(const std::string& utf8)
{
    // Naming the byte order keeps iconv from putting a byte order mark in front.
    const std::string bytes = convert("UTF-8", "UTF-16LE", utf8.data(), utf8.size());
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return units;
}

std::string referenceUtf8(const std::u16string& utf16)
{
    std::string bytes;
    for (const char16_t unit : utf16) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return convert("UTF-16LE", "UTF-8", bytes.data(), bytes.size());
}

} // namespace lx4test
