/*
 * Adapts an Lv2Plugin and an Lv2Editor to the HostedPlugin and HostedEditor interfaces, and prints
 * what info tells of an LV2 bundle. The plug-in adapter owns its Lv2Plugin and the editor adapter
 * only borrows it, so the plug-in has to outlive its editor. Opening an editor depends on order:
 * askedSize makes the plug-in, shows the window and attaches the editor, and only then is there a
 * size to read. The info path uses neither adapter and drives an Lv2Plugin of its own.
 */
#include "lv2_hosting.hpp"

#include "commands.hpp"
#include "report.hpp"

#include "lx4host/errors.hpp"
#include "lx4host/lv2_editor.hpp"
#include "lx4host/lv2_plugin.hpp"

#include <cmath>
#include <vector>

namespace lx4host::cli {

namespace {

class HostedLv2Plugin final : public HostedPlugin {
public:
    explicit HostedLv2Plugin(const std::string& path) : plugin_(path) {}

    // The chunk is decoded against this plug-in's own URI, the same one saveState encodes with, so
    // the two conversions have to stay a matching pair.
    void loadState(const std::vector<uint8_t>& chunk) override
    {
        plugin_.restoreState(lv2StateFromChunk(plugin_.uri(), chunk));
    }
    std::vector<uint8_t> saveState() override { return lv2StateToChunk(plugin_.uri(), plugin_.saveState()); }
    void start(double sampleRate, int32_t maxFrames) override
    {
        plugin_.start(sampleRate, static_cast<uint32_t>(maxFrames));
    }
    void processStereo(float* const inputs[2], float* const outputs[2], int32_t frames, uint64_t) override
    {
        plugin_.processStereo(inputs, outputs, static_cast<uint32_t>(frames));
    }
    void stop() override { plugin_.stop(); }
    // cleanup answers nothing: nothing of it can fail as far as a host sees.
    std::vector<FailedCall> shutdown() override { return {}; }

    // openLv2Editor needs the concrete type to build an Lv2Editor. The reference is good only as
    // long as this adapter lives.
    Lv2Plugin& plugin() noexcept { return plugin_; }

private:
    Lv2Plugin plugin_;
};

// The window is shown at this size until the editor asks for its own.
constexpr int kProvisionalSide = 1;

class HostedLv2Editor final : public HostedEditor {
public:
    HostedLv2Editor(Lv2Plugin& plugin, EditorWindow& window, const RefPtr<RunLoop>& loop, double sampleRate,
                    int32_t maxFrames)
        : plugin_(plugin), window_(window), loop_(loop), sampleRate_(sampleRate), maxFrames_(maxFrames), editor_(plugin)
    {
    }

    // More than a query: it does the opening itself, so it has to come before currentSize, and a
    // second call would make, show and attach again.
    void askedSize(int& width, int& height) override
    {
        plugin_.make(sampleRate_, static_cast<uint32_t>(maxFrames_));
        window_.show(kProvisionalSide, kProvisionalSide, *loop_);
        editor_.attach(window_, loop_);
        width = editor_.width();
        height = editor_.height();
        // The size is read straight after attach, so an editor that has not asked by then leaves
        // nothing to size the window to, and opening fails.
        if (width <= 0 || height <= 0)
            throw Error("the LV2 editor did not ask for a size (ui:resize) when it was made");
    }
    // Shown and idling since askedSize.
    void show(EditorWindow&, int, int, const RefPtr<RunLoop>&) override {}
    void currentSize(int& width, int& height) override
    {
        width = editor_.width();
        height = editor_.height();
    }
    void close() override { editor_.close(); }
    unsigned resizeRequests() const override { return editor_.resizeRequests(); }

private:
    Lv2Plugin& plugin_;
    EditorWindow& window_;
    RefPtr<RunLoop> loop_;
    double sampleRate_;
    int32_t maxFrames_;
    // Declared last and so destroyed first, while loop_ is still held.
    Lv2Editor editor_;
};

// The rate and block of the short run that reads the latency port.
constexpr double kInfoRate = 48000.0;
constexpr uint32_t kInfoBlock = 256;

} // namespace

std::unique_ptr<HostedPlugin> openLv2Plugin(const std::string& path)
{
    return std::make_unique<HostedLv2Plugin>(path);
}

std::unique_ptr<HostedEditor> openLv2Editor(HostedPlugin& plugin, EditorWindow& window, const RefPtr<RunLoop>& loop,
                                            double sampleRate, int32_t maxFrames)
{
    // The cast tells the format: any other kind of HostedPlugin gives null, which is passed on as
    // the answer.
    auto* const lv2 = dynamic_cast<HostedLv2Plugin*>(&plugin);
    if (lv2 == nullptr)
        return nullptr;
    return std::make_unique<HostedLv2Editor>(lv2->plugin(), window, loop, sampleRate, maxFrames);
}

int runLv2Info(const std::string& path, std::ostream& out, std::ostream& err)
{
    Lv2Plugin plugin(path);
    Report report(out);
    report.section("plug-in");
    report.item("plugin.uri", plugin.uri());
    report.item("plugin.name", plugin.name());
    report.item("plugin.maker", plugin.maker());
    report.item("module.binary", plugin.binary());
    for (std::size_t i = 0; i < plugin.requiredFeatures().size(); ++i)
        report.item("plugin.required_feature[" + std::to_string(i) + "]", plugin.requiredFeatures()[i]);

    report.section("ports");
    report.item("port.count", plugin.ports().size());
    for (const Lv2Plugin::Port& port : plugin.ports()) {
        const std::string key = "port[" + std::to_string(port.index) + "]";
        report.item(key + ".symbol", port.symbol);
        report.item(key + ".direction", port.input ? "input" : "output");
        // Audio is tested first, so a port with both flags set prints as audio, and one with
        // neither as other.
        report.item(key + ".type", port.audio ? "audio" : port.control ? "control" : "other");
    }
    // Port 0 is a real index, so only a negative one means that there is no latency port.
    report.item("processor.latency_port", plugin.latencyPort() >= 0 ? std::to_string(plugin.latencyPort()) : "none");

    // One block of silence, then what the latency port reads and what a
    // save holds.
    report.section("instance");
    plugin.start(kInfoRate, kInfoBlock);
    std::vector<float> in[2], outs[2];
    for (int c = 0; c < 2; ++c) {
        in[c].assign(kInfoBlock, 0.0f);
        outs[c].assign(kInfoBlock, 0.0f);
    }
    float* const inputs[2] = {in[0].data(), in[1].data()};
    float* const outputs[2] = {outs[0].data(), outs[1].data()};
    // The frame count equals both the buffer length and the maximum given to start, so the three
    // have to change together.
    plugin.processStereo(inputs, outputs, kInfoBlock);
    // Read only after a block has run, because an LV2 plug-in writes its output control ports
    // while it runs.
    report.item("processor.latency_samples", std::lround(plugin.reportedLatency()));
    plugin.stop();
    const std::vector<Lv2Plugin::StateValue> saved = plugin.saveState();
    report.item("state.count", saved.size());
    for (std::size_t i = 0; i < saved.size(); ++i) {
        const std::string key = "state[" + std::to_string(i) + "]";
        report.item(key + ".key", saved[i].key);
        report.item(key + ".type", saved[i].type);
    }
    out.flush();
    // No failed calls are counted in this function, so reaching this line gives status 0; errors
    // leave as exceptions.
    return exitStatusForFailedCalls(0, err);
}

} // namespace lx4host::cli
