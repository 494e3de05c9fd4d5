// The built plug-in in each of its formats, as that format's host holds one
// instance, for the cases that mean the same in every format: one set of
// cases, run over formatsUnderTest(). Each format is one file of
// tests/support/formats/ that registers itself (a FormatRegistration at
// namespace scope); a suite that runs the shared cases compiles in the
// files of the formats it can load. Adding a format is adding its file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace lx4test {

using Bytes = std::vector<uint8_t>;

// One instance of the plug-in, loaded and initialised as the format's host
// does, torn down at destruction.
class HostedInstance {
public:
    virtual ~HostedInstance() = default;

    // The state as the host saves it, the host's stream taking at most
    // `maxPerWrite` bytes a call (0: any number).
    virtual Bytes save(size_t maxPerWrite = 0) = 0;
    // The state handed over as the host loads a project, the stream giving
    // at most `maxPerRead` bytes a call (0: as many as asked). Returns the
    // format's own answer as text: FormatUnderTest::accepted or ::refused
    // when the plug-in answers as it should.
    virtual std::string load(const Bytes& chunk, size_t maxPerRead = 0) = 0;
    // How many times the plug-in called the stream's read in the last load.
    virtual int lastLoadReads() const = 0;
};

struct FormatUnderTest {
    const char* name;
    std::unique_ptr<HostedInstance> (*open)();
    // The format's answers to a state it takes and to one it refuses.
    std::string accepted;
    std::string refused;
};

inline void PrintTo(const FormatUnderTest& format, std::ostream* out)
{
    *out << format.name;
}

// Every registered format, in the order of registration's names.
const std::vector<FormatUnderTest>& formatsUnderTest();

struct FormatRegistration {
    explicit FormatRegistration(const FormatUnderTest& format);
};

} // namespace lx4test
