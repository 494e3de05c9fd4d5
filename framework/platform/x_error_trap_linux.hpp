// Xlib's error handler belongs to the whole process, and the default one ends
// it. Code that makes X requests which may fail for reasons outside its
// control (a window the host destroyed first, a picture of a window that went
// away) traps its own connection: its errors are counted here, and errors on
// every other connection go on to the handler installed before the trap.
//
// - Threads: any thread may call these functions; one lock serialises them
//   and the handler. Xlib calls the handler on the thread whose request
//   failed; for a trapped connection it only counts, under the lock. An error
//   of another connection is passed on outside the lock, so the handler it
//   goes to may use a trap of its own.
// - Copies: the plug-in and the host each link their own copy (their symbols
//   are hidden), so a host and a plug-in in one process have two traps. They
//   chain: the one installed second passes the other's errors on to it. A
//   trap installed after a plug-in's keeps the plug-in's handler as the one
//   to pass on to, so it must be released before that plug-in is unloaded
//   (lx4-host opens its window before the plug-in's and closes it after).
// - Handing back: the handler is installed with the first trapped connection
//   and the previous one put back when the last is released, unless another
//   was installed meanwhile, which then stays. XSetErrorHandler itself is not
//   atomic with other code's calls of it: trap and release on the thread
//   that runs the process's X code (the UI thread).
// - The handler makes no X request, as Xlib requires of error handlers.
#pragma once

typedef struct _XDisplay Display;

namespace lx4platform {

// Starts counting the errors of display's requests. A display trapped twice
// is released twice.
void trapXErrors(Display* display);
// Stops counting them (nothing for a display that is not trapped). Call it
// after XCloseDisplay, so that the errors of the last requests, which
// XCloseDisplay flushes, are still trapped.
void releaseXErrors(Display* display);
// How many errors display's requests have caused since it was trapped; 0 for
// a display that is not trapped.
unsigned long trappedXErrors(Display* display);

} // namespace lx4platform
