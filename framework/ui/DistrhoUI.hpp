// The plug-in editor's base class. An editor derives from UI, draws in
// onNanoDisplay and provides createUI(); the embedding code drives it through
// UIExporter.
#pragma once

#include "NanoVG.hpp"

#include <cstdint>

namespace DISTRHO {

typedef NanoTopLevelWidget UIWidget;

class UI : public UIWidget {
public:
    // A width or height of 0 takes the default editor size of the plug-in's
    // configuration. The size is multiplied by the scale factor the UI is
    // created with. With automaticallyScaleAndSetAsMinimumSize the UI keeps
    // measuring in its own units and the toolkit scales its drawing and its
    // events, and the initial window size becomes the minimum size.
    explicit UI(unsigned int width = 0, unsigned int height = 0, bool automaticallyScaleAndSetAsMinimumSize = false);
    ~UI() override;

    // Sends a state's new value to the plug-in. Without a connection to a
    // plug-in the pair is dropped.
    void setState(const char* key, const char* value);

    // Direct access: the plug-in instance (a Plugin*), or null when the UI
    // has none.
    void* getPluginInstancePointer() const noexcept;

protected:
    // A state of the plug-in has a new value, for example one the host
    // restored. Does nothing unless overridden.
    virtual void stateChanged(const char* key, const char* value);

    // Runs at every tick of the host's idle timer.
    virtual void uiIdle();

    // The steady (monotonic) clock in nanoseconds. The embedding code may
    // substitute its own clock (UIOptions::clock).
    int64_t getSteadyClockNanoseconds() const;

private:
    struct PrivateData;
    PrivateData* const uiData;

    friend struct UIAccess;
};

// Provided by the plug-in's editor: returns a new UI, owned by the caller.
UI* createUI();

} // namespace DISTRHO
