// The CLAP file, as lx4host's CLAP side hosts it: the state extension's
// save and load through the host's streams, answered true or false.
#include "FormatUnderTest.hpp"

#include "lx4host/clap_plugin_instance.hpp"

namespace lx4test {
namespace {

class ClapInstance final : public HostedInstance {
public:
    ClapInstance() : plugin_(lx4host::ClapModule::load(LX4_CLAP_PATH)) {}

    Bytes save(size_t maxPerWrite) override
    {
        try {
            return plugin_.saveState(maxPerWrite);
        } catch (const lx4host::Error&) {
            return Bytes{};
        }
    }

    std::string load(const Bytes& chunk, size_t maxPerRead) override
    {
        try {
            plugin_.loadState(chunk, maxPerRead);
        } catch (const lx4host::ClapCallError&) {
            reads_ = plugin_.lastLoadReads();
            return "false";
        }
        reads_ = plugin_.lastLoadReads();
        return "true";
    }

    int lastLoadReads() const override { return reads_; }

private:
    lx4host::ClapPluginInstance plugin_;
    int reads_ = 0;
};

const FormatRegistration kClap{{"Clap", [] { return std::unique_ptr<HostedInstance>(new ClapInstance()); },
                                "true", "false"}};

} // namespace
} // namespace lx4test
