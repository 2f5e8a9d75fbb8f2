// Xlib reports a protocol error on any X connection of the process through one handler, and its
// default handler ends the process. SDL wakes its own event wait with an XSendEvent to the
// window, sent from a second connection when another thread pushes an event; a wake-up sent just
// before the window is destroyed can reach the server after the window has gone, and the
// BadWindow error it earns is read when SDL closes that connection at quit. That error is
// harmless (the event had nobody left to wake), so it must not turn a clean exit into status 1.
#pragma once

namespace orvane::shell {

#ifdef _WIN32
inline void filter_x_errors() {}
#else
// Installs, before SDL starts, a handler that drops BadWindow errors of X_SendEvent requests
// and hands every other error to the handler that was there before (Xlib's default).
void filter_x_errors();
#endif

}  // namespace orvane::shell
