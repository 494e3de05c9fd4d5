// The editor as "lx4-host editor" drives it, whatever the plug-in's format.
#pragma once

namespace lx4host {
class EditorWindow;
class RunLoop;
template <class Interface>
class RefPtr;
} // namespace lx4host

namespace lx4host::cli {

// Made from the plug-in (an Error says why there is none), the size it asks
// for before it is shown, shown in the window and run by the loop, its size
// now, and closed (taken off the window, which takes no more resizing).
class HostedEditor {
public:
    virtual ~HostedEditor() = default;
    virtual void askedSize(int& width, int& height) = 0;
    virtual void show(EditorWindow& window, int width, int height, const RefPtr<RunLoop>& loop) = 0;
    virtual void currentSize(int& width, int& height) = 0;
    virtual void close() = 0;
    virtual unsigned resizeRequests() const = 0;
};

} // namespace lx4host::cli
