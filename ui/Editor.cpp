/*
 * Shows a cached copy of the engine's state and steers the engine through the plug-in's state
 * mechanism. Idle calls refresh the snapshot from the plug-in instance and request a repaint, and
 * drawing and mouse handling then work from that copy. A press only sends the chosen id through
 * setState, so the label changes once a later poll brings back the new selection.
 */
#include "Editor.hpp"

#include "Input.hpp"

namespace DISTRHO {
namespace {

constexpr int64_t kPollInterval = 300000000; // ns

// The device bar, and the band of y that reacts to a press.
constexpr float kBarX = 16.0f;
constexpr float kBarY = 78.0f;
constexpr float kBarWidth = 468.0f;
constexpr float kBarHeight = 52.0f;
constexpr float kBarRadius = 6.0f;

} // namespace

Editor::Editor()
    : UI(500, 152, false),
      snapshot(),
      nextPoll(0)
{
    // Loads the font that the text calls in onNanoDisplay draw with.
    loadSharedResources();
}

Editor::~Editor() = default;

std::size_t Editor::selectedIndex() const
{
    const std::size_t count = snapshot.sources.size();
    std::size_t selected = count;
    for (std::size_t i = 0; i < count; ++i)
        if (snapshot.sources[i].id == snapshot.selectedId)
            selected = i;
    return selected;
}

std::string Editor::barLabel() const
{
    const std::size_t count = snapshot.sources.size();
    const std::size_t selected = selectedIndex();
    // An empty list also ends here, since both values are 0. Otherwise index 1 of 3 reads "2 / 3"
    // and the name.
    if (selected == count)
        return "Select LX-4";
    return std::to_string(selected + 1) + " / " + std::to_string(count) + "   " + snapshot.sources[selected].name;
}

void Editor::onNanoDisplay()
{
    beginPath();
    rect(0.0f, 0.0f, static_cast<float>(getWidth()), static_cast<float>(getHeight()));
    fillColor(Color(22, 25, 32));
    fill();

    fillColor(Color(245, 245, 245));
    fontSize(22.0f);
    text(18.0f, 32.0f, "Tarnik Tendra LX-4 Input", nullptr);

    // The size is set even without a status: the bar label keeps it.
    fontSize(16.0f);
    if (!snapshot.status.empty())
        text(18.0f, 62.0f, snapshot.status.c_str(), nullptr);

    beginPath();
    roundedRect(kBarX, kBarY, kBarWidth, kBarHeight, kBarRadius);
    fillColor(Color(47, 61, 77));
    fill();

    fillColor(Color(255, 255, 255));
    const std::string label = barLabel();
    text(26.0f, 110.0f, label.c_str(), nullptr);
}

void Editor::uiIdle()
{
    const int64_t now = getSteadyClockNanoseconds();
    if (now < nextPoll)
        return;
    nextPoll = now + kPollInterval;

    // Without an instance the last snapshot stays. The void pointer goes through Plugin first so
    // that the downcast to Input starts from the base type.
    if (void* const instance = getPluginInstancePointer())
        snapshot = static_cast<Input*>(static_cast<Plugin*>(instance))->view();
    repaint();
}

bool Editor::onMouse(const MouseEvent& ev)
{
    if (!ev.press || ev.button != 1)
        return false;
    const double y = ev.pos.getY();
    if (y < kBarY || y > kBarY + kBarHeight)
        return false;
    if (snapshot.sources.empty())
        return false;

    // The entry after the selected one, wrapping; the first without a selection.
    const std::size_t count = snapshot.sources.size();
    const std::size_t selected = selectedIndex();
    // With three sources, index 2 gives 3 % 3 = 0. A second press before the next poll sends the
    // same id again.
    const std::size_t next = selected < count ? (selected + 1) % count : 0;

    setState("device", snapshot.sources[next].id.c_str());
    return true;
}

UI* createUI()
{
    return new Editor();
}

} // namespace DISTRHO
