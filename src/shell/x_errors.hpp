// Xlib reports a protocol error on any X connection of the process through one handler, and its
// default handler ends the process. SDL wakes its own event wait with an XSendEvent to the
// window, sent from a second connection when another thread pushes an event; a wake-up sent just
// before the window is destroyed can reach the server after the window has gone, and the
// BadWindow error it earns is read when SDL closes that connection at quit. That error is
// harmless (the event had nobody left to wake), so it must not turn a clean exit into status 1.
//
// A connection that breaks (the server ended, the socket closed) goes to Xlib's I/O error
// handler, whose default prints Xlib's own text and exits. The viewer reports it as it reports a
// window system it cannot start with, in one line of its own, after its own clean-up.
#pragma once

namespace orvane::shell {

#ifdef _WIN32
inline void filter_x_errors() {}
inline void handle_x_connection_loss(void (*)()) {}
#else
// Installs, before SDL starts, a handler that drops BadWindow errors of X_SendEvent requests
// and hands every other error to the handler that was there before (Xlib's default).
void filter_x_errors();

// Installs the I/O error handler of every X connection of the process: it writes
// "Error: the connection to the X server <name> was lost" and a newline to stderr, calls
// `before_exit` (when given; it must not wait on locks another thread may hold) and ends the
// process with status 1, without running exit handlers, as the threads it interrupts may hold
// any lock.
void handle_x_connection_loss(void (*before_exit)());
#endif

}  // namespace orvane::shell
