// The VST3 bundle, as lx4host's VST3 side hosts it: the component's state
// through IBStream (lx4host::MemoryStream), answered with a tresult.
#include "BundleFixture.hpp"
#include "FormatUnderTest.hpp"

namespace lx4test {
namespace {

// Runs a VST3 component's state calls against in-memory streams, so that a test can save and load
// state and see how the component copes with short transfers. Each call gets a fresh stream, and a
// limit of 0 leaves that stream's transfer size as created. A failed save comes back as empty
// bytes, a load as the name of its result.
class Vst3Instance final : public HostedInstance {
public:
    Vst3Instance() : module_(loadBundle()), plugin_(module_) {}

    Bytes save(size_t maxPerWrite) override
    {
        auto stream = lx4host::MemoryStream::create();
        if (maxPerWrite > 0)
            stream->setMaxBytesPerWrite(static_cast<vst3::int32>(maxPerWrite));
        const vst3::tresult result = plugin_.component()->getState(stream.get());
        if (result != vst3::kResultOk)
            return Bytes{};
        return stream->bytes();
    }

    std::string load(const Bytes& chunk, size_t maxPerRead) override
    {
        auto stream = lx4host::MemoryStream::create(chunk);
        if (maxPerRead > 0)
            stream->setMaxBytesPerRead(static_cast<vst3::int32>(maxPerRead));
        const vst3::tresult result = plugin_.component()->setState(stream.get());
        // Taken whatever the result, so that lastLoadReads also tells how far a refused load got.
        reads_ = stream->readCallCount();
        return lx4host::resultName(result);
    }

    int lastLoadReads() const override { return reads_; }

private:
    // Declared before plugin_, which is built from it and must be destroyed first.
    std::shared_ptr<lx4host::Module> module_;
    lx4host::PluginInstance plugin_;
    int reads_ = 0;
};

const FormatRegistration kVst3{{"Vst3", [] { return std::unique_ptr<HostedInstance>(new Vst3Instance()); },
                                lx4host::resultName(vst3::kResultOk), lx4host::resultName(vst3::kInternalError)}};

} // namespace
} // namespace lx4test
