/*
 * Writes stereo 32-bit float samples to a WAV file whose header holds sizes that are known only at
 * the end. The constructor writes a header for 0 frames, append() adds interleaved samples behind
 * it, and finish() goes back to fill in the real frame count and closes the file. A null file_
 * marks a finished writer, which refuses further calls.
 */
#include "lx4host/wav_writer.hpp"

#include "lx4host/errors.hpp"
#include "lx4host/files.hpp"

#include <cerrno>
#include <cstring>
#include <vector>

namespace lx4host {

namespace {

constexpr std::uint16_t kFormatIeeeFloat = 3;
constexpr std::uint16_t kChannels = 2;
constexpr std::uint16_t kBitsPerSample = 32;

void putU16(std::vector<unsigned char>& out, std::uint16_t value)
{
    // Low byte first, as RIFF files need, whatever the byte order of the machine.
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

void putU32(std::vector<unsigned char>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

void putTag(std::vector<unsigned char>& out, const char (&tag)[5])
{
    // The array's fifth char is the string's terminator, which does not belong in the file.
    out.insert(out.end(), tag, tag + 4);
}

} // namespace

StereoWavWriter::StereoWavWriter(const std::string& path, std::uint32_t sampleRate)
    : path_(path), sampleRate_(sampleRate)
{
    if (sampleRate == 0)
        throw Error("cannot write '" + path_ + "': a WAV file needs a sample rate above 0");
    file_ = openFile(path, "wb");
    if (file_ == nullptr)
        fail("cannot create");
    // A constructor that throws gets no destructor call, so the file must be closed here.
    try {
        writeHeader(0);
    } catch (...) {
        std::fclose(file_);
        file_ = nullptr;
        throw;
    }
}

StereoWavWriter::~StereoWavWriter()
{
    if (file_ != nullptr)
        std::fclose(file_);
}

void StereoWavWriter::writeHeader(std::uint64_t frames)
{
    const auto dataBytes = static_cast<std::uint32_t>(frames * kBytesPerFrame);
    std::vector<unsigned char> header;
    header.reserve(kHeaderBytes);
    putTag(header, "RIFF");
    // The RIFF size leaves out the tag and the size field itself, hence the 8.
    putU32(header, kHeaderBytes - 8 + dataBytes);
    putTag(header, "WAVE");

    putTag(header, "fmt ");
    putU32(header, 18);
    putU16(header, kFormatIeeeFloat);
    putU16(header, kChannels);
    putU32(header, sampleRate_);
    putU32(header, sampleRate_ * kBytesPerFrame);
    putU16(header, static_cast<std::uint16_t>(kBytesPerFrame));
    putU16(header, kBitsPerSample);
    putU16(header, 0); // no extension bytes

    putTag(header, "fact");
    putU32(header, 4);
    putU32(header, static_cast<std::uint32_t>(frames));

    putTag(header, "data");
    putU32(header, dataBytes);

    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(header.data(), 1, header.size(), file_) != header.size())
        fail("cannot write the header of");
}

void StereoWavWriter::append(const float* left, const float* right, std::size_t frames)
{
    if (file_ == nullptr)
        throw Error("cannot write '" + path_ + "': the file is already finished");
    // Subtracting from the limit cannot wrap, as framesWritten_ never exceeds it; adding `frames`
    // to the count could.
    if (frames > kMaxFrames - framesWritten_)
        throw Error("cannot write '" + path_ + "': more than " + std::to_string(kMaxFrames) +
                    " frames do not fit in a WAV file");

    std::vector<unsigned char> bytes;
    bytes.reserve(frames * kBytesPerFrame);
    for (std::size_t i = 0; i < frames; ++i) {
        for (const float sample : {left[i], right[i]}) {
            std::uint32_t bits;
            // Copies the bit pattern: 1.0f is 0x3F800000 and is stored as 00 00 80 3F.
            std::memcpy(&bits, &sample, sizeof(bits));
            putU32(bytes, bits);
        }
    }
    // The header is rewritten only by finish(), so the file position is at the end.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        fail("cannot write samples to");
    framesWritten_ += frames;
}

void StereoWavWriter::finish()
{
    if (file_ == nullptr)
        throw Error("cannot write '" + path_ + "': the file is already finished");
    writeHeader(framesWritten_);
    const bool flushed = std::fflush(file_) == 0;
    // fclose may change errno, so the reason of a failed flush is kept for the message.
    const int flushErrno = errno;
    const bool closed = std::fclose(file_) == 0;
    // Cleared before any throw below, or the destructor would close the file a second time.
    file_ = nullptr;
    if (!flushed) {
        errno = flushErrno;
        fail("cannot write");
    }
    if (!closed)
        fail("cannot close");
}

void StereoWavWriter::fail(const std::string& what) const
{
    // Read before the message is built, since that may change errno.
    const int reason = errno;
    throw Error(what + " '" + path_ + "': " + (reason != 0 ? std::strerror(reason) : "unknown error"));
}

} // namespace lx4host
