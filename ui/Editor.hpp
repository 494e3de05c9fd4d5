// The plug-in's editor: the product title, the capture engine's status line
// and a device bar that names the selected device. It polls the engine every
// 300 ms and turns a press on the bar's band into the next device.
#pragma once

#include "DistrhoUI.hpp"
#include "View.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace DISTRHO {

class Editor : public UI {
public:
    Editor();
    ~Editor() override;

protected:
    bool onMouse(const MouseEvent& ev) override;
    void onNanoDisplay() override;
    void uiIdle() override;

private:
    // The selected device's position in the snapshot's list (the last match
    // decides), or the list's size when it is not listed.
    std::size_t selectedIndex() const;
    // The bar's text for the current snapshot.
    std::string barLabel() const;

    // The engine's view as of the last poll; drawing reads only this.
    View snapshot;
    // Earliest steady-clock time of the next poll, in nanoseconds.
    int64_t nextPoll;

    friend struct EditorTestAccess;
};

} // namespace DISTRHO
