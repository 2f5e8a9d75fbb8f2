/*
 * filtered_handler serves the whole process once installed, and passes the errors it does not drop
 * to previous_handler.
 */
#include "shell/x_errors.hpp"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace orvane::shell {

namespace {

int (*previous_handler)(Display*, XErrorEvent*) = nullptr;

int filtered_handler(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  return previous_handler != nullptr ? previous_handler(display, error) : 0;
}

}  // namespace

void filter_x_errors() {
  int (*const replaced)(Display*, XErrorEvent*) = XSetErrorHandler(filtered_handler);
  // A second call gets filtered_handler back; storing it would make the handler call itself
  // without end.
  if (replaced != filtered_handler) previous_handler = replaced;
}

}  // namespace orvane::shell
