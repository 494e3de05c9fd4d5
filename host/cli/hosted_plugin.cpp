/*
 * Gives the VST3 and CLAP instances one common face, so a caller can drive a plug-in without
 * knowing its format. openHostedPlugin picks the adapter, whose constructor loads the module and
 * makes the instance, so the object it returns is ready for loadState or start. Most methods
 * forward directly; the adapters differ in how a failed block becomes an exception and in what
 * shutdown reports.
 */
#include "hosted_plugin.hpp"

#include "lv2_hosting.hpp"

#include "lx4host/clap_module.hpp"
#include "lx4host/errors.hpp"
#include "lx4host/host_application.hpp"
#include "lx4host/lv2_plugin.hpp"
#include "lx4host/module.hpp"

namespace lx4host::cli {

namespace {

class Vst3Plugin final : public HostedPlugin {
public:
    explicit Vst3Plugin(const std::string& path)
        : module_(Module::load(path)), host_(HostApplication::create()), instance_(module_, host_.get())
    {
    }

    void loadState(const std::vector<uint8_t>& chunk) override { instance_.loadState(chunk); }
    std::vector<uint8_t> saveState() override { return instance_.saveState(); }
    void start(double sampleRate, int32_t maxFrames) override { instance_.start(sampleRate, maxFrames); }
    void processStereo(float* const inputs[2], float* const outputs[2], int32_t frames, uint64_t block) override
    {
        // The message text is built only after a block has failed, so a good block makes no
        // strings here.
        const vst3::tresult result = instance_.processStereo(inputs, outputs, frames);
        if (result != vst3::kResultOk)
            requireOk(result, "IAudioProcessor::process (block " + std::to_string(block) + ")");
    }
    void stop() override { instance_.stop(); }
    std::vector<FailedCall> shutdown() override { return instance_.shutdown(); }
    PluginInstance* vst3Instance() noexcept override { return &instance_; }

private:
    // Declaration order matters: instance_ is built from the two members above it and is destroyed
    // before them.
    std::shared_ptr<Module> module_;
    RefPtr<HostApplication> host_;
    PluginInstance instance_;
};

class ClapPlugin final : public HostedPlugin {
public:
    explicit ClapPlugin(const std::string& path) : instance_(std::make_unique<ClapPluginInstance>(ClapModule::load(path))) {}

    void loadState(const std::vector<uint8_t>& chunk) override { instance_->loadState(chunk); }
    std::vector<uint8_t> saveState() override { return instance_->saveState(); }
    void start(double sampleRate, int32_t maxFrames) override
    {
        // The count must not be negative: -1 would become 4294967295 here.
        instance_->start(sampleRate, static_cast<uint32_t>(maxFrames));
    }
    void processStereo(float* const inputs[2], float* const outputs[2], int32_t frames, uint64_t block) override
    {
        // Only the error status throws; every other status counts as a processed block.
        if (instance_->processStereo(inputs, outputs, static_cast<uint32_t>(frames)) == clap::kProcessError)
            throw ClapCallError("process (block " + std::to_string(block) + ")", "CLAP_PROCESS_ERROR");
    }
    void stop() override { instance_->stop(); }
    // destroy answers nothing: nothing of it can fail as far as a host sees.
    std::vector<FailedCall> shutdown() override
    {
        // instance_ is null from here on, so clapInstance answers null and the forwarding methods
        // must no longer be called.
        instance_.reset();
        return {};
    }
    ClapPluginInstance* clapInstance() noexcept override { return instance_.get(); }

private:
    std::unique_ptr<ClapPluginInstance> instance_;
};

} // namespace

std::unique_ptr<HostedPlugin> openHostedPlugin(const std::string& path)
{
    // Both endings are tested before the fallback, since any other path is taken for VST3.
    if (isClapPath(path))
        return std::make_unique<ClapPlugin>(path);
    if (isLv2Path(path))
        return openLv2Plugin(path);
    return std::make_unique<Vst3Plugin>(path);
}

} // namespace lx4host::cli
