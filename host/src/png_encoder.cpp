/*
 * Encodes an RGB picture as a complete PNG file in memory, without compressing it. encodePng
 * flattens the pixels into filter-prefixed rows, storedZlib wraps those in a zlib stream of stored
 * blocks, and appendChunk frames each part with its length and CRC. Two checksums are involved:
 * Adler-32 over the raw rows inside the stream and CRC-32 over each chunk.
 */
#include "lx4host/png_encoder.hpp"

#include "lx4host/errors.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace lx4host {

namespace {

// A stored deflate block holds at most this many bytes.
constexpr std::size_t kMaxStoredBlock = 65535;

const std::array<std::uint32_t, 256>& crcTable()
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            // Each round shifts out one bit and applies the polynomial if that bit was 1. Entry
            // 128 shifts down to 1 in seven rounds, and the eighth turns it into 0xEDB88320.
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    return table;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size)
{
    // Starting from all ones makes leading zero bytes count; for empty input the final inversion
    // gives 0.
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        c = crcTable()[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(const std::vector<std::uint8_t>& data)
{
    // Both sums stay below 65521 and so fit in 16 bits each. The single byte 1 gives a = 2 and b =
    // 2, packed as 0x00020002.
    constexpr std::uint32_t kModulus = 65521;
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t byte : data) {
        a = (a + byte) % kModulus;
        b = (b + a) % kModulus;
    }
    return (b << 16) | a;
}

void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    // The highest byte goes first: 640 is written as 00 00 02 80.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendChunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::vector<std::uint8_t>& data)
{
    appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    // An index and not a pointer, since the inserts below may move the buffer.
    const std::size_t typeStart = out.size();
    // The array type has room for four letters and the terminating zero, which is left out of the
    // file.
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The CRC covers the type and the data, not the length.
    appendBigEndian(out, crc32(out.data() + typeStart, out.size() - typeStart));
}

// A zlib stream of stored blocks.
std::vector<std::uint8_t> storedZlib(const std::vector<std::uint8_t>& raw)
{
    std::vector<std::uint8_t> out = {0x78, 0x01}; // deflate, 32 KiB window, no dictionary
    std::size_t offset = 0;
    // Runs at least once, so even empty input gets a final block. 70000 bytes become a block of
    // 65535 and a last one of 4465.
    do {
        const std::size_t length = std::min(kMaxStoredBlock, raw.size() - offset);
        const bool last = offset + length == raw.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(length));
        out.push_back(static_cast<std::uint8_t>(length >> 8));
        // The length is repeated with its bits inverted, low byte first: 4465 gives 71 11, then 8E
        // EE.
        out.push_back(static_cast<std::uint8_t>(~length));
        out.push_back(static_cast<std::uint8_t>(~length >> 8));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(offset),
                   raw.begin() + static_cast<std::ptrdiff_t>(offset + length));
        offset += length;
    } while (offset < raw.size());
    appendBigEndian(out, adler32(raw));
    return out;
}

} // namespace

std::vector<std::uint8_t> encodePng(const RgbImage& image)
{
    // The loops below rely on one pixel for each position. Both sides are widened before
    // multiplying, so the product is not computed in int.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
        throw Error("the picture is empty");

    std::vector<std::uint8_t> header;
    appendBigEndian(header, static_cast<std::uint32_t>(image.width));
    appendBigEndian(header, static_cast<std::uint32_t>(image.height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, no filter method choice, no interlace

    // Each row starts with its filter type: 0, none.
    std::vector<std::uint8_t> raw;
    // One filter byte and three colour bytes per pixel: a 2 by 2 picture takes 2 * (1 + 6) = 14
    // bytes.
    raw.reserve(static_cast<std::size_t>(image.height) * (1 + 3 * static_cast<std::size_t>(image.width)));
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t pixel = image.at(x, y);
            // The colour sits in the low 24 bits, so 0x00FF8000 becomes FF 80 00; the top byte is
            // ignored.
            raw.push_back(static_cast<std::uint8_t>(pixel >> 16));
            raw.push_back(static_cast<std::uint8_t>(pixel >> 8));
            raw.push_back(static_cast<std::uint8_t>(pixel));
        }
    }

    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // PNG requires IHDR first and IEND last; all the picture data goes into a single IDAT.
    appendChunk(file, "IHDR", header);
    appendChunk(file, "IDAT", storedZlib(raw));
    appendChunk(file, "IEND", {});
    return file;
}

} // namespace lx4host
