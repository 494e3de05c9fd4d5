// GDI+ must be started in a process before any of its calls, and may be
// started several times; every user of GDI+ in the toolkit holds a session
// for as long as it uses it, and the last one to go shuts GDI+ down again.
// Sessions are made and ended outside DllMain (GDI+ forbids both there).
#pragma once

namespace DISTRHO {

class GdiplusSession {
public:
    GdiplusSession() noexcept;
    ~GdiplusSession();

    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;

    // Whether GDI+ started.
    bool isValid() const noexcept { return valid_; }

private:
    bool valid_ = false;
};

} // namespace DISTRHO
