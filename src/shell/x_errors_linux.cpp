#include "shell/x_errors.hpp"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "shell/texts.hpp"

namespace orvane::shell {

namespace {

int (*previous_handler)(Display*, XErrorEvent*) = nullptr;
std::atomic<void (*)()> g_before_exit{nullptr};
std::atomic_flag g_exiting = ATOMIC_FLAG_INIT;

void write_text(const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t put = write(STDERR_FILENO, text, left);
    if (put <= 0) return;
    text += put;
    left -= static_cast<size_t>(put);
  }
}

// Xlib calls this when a connection breaks; returning would let Xlib exit with its own text.
[[noreturn]] void connection_lost(Display* display) {
  // Another thread's connection (SDL keeps a second one) may break at the same moment: the first
  // thread reports, the others wait for the exit.
  if (g_exiting.test_and_set()) {
    for (;;) pause();
  }
  const char* name = display != nullptr ? DisplayString(display) : nullptr;
  write_text(TEXT_X_CONNECTION_LOST);
  if (name != nullptr && name[0] != '\0') {
    write_text(name);
    write_text(" ");
  }
  write_text(TEXT_X_CONNECTION_LOST_END);
  if (void (*const before_exit)() = g_before_exit.load()) before_exit();
  _exit(1);
}

int io_error_handler(Display* display) { connection_lost(display); }

int filtered_handler(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  return previous_handler != nullptr ? previous_handler(display, error) : 0;
}

}  // namespace

void handle_x_connection_loss(void (*before_exit)()) {
  g_before_exit.store(before_exit);
  XSetIOErrorHandler(io_error_handler);
}

void filter_x_errors() {
  int (*const replaced)(Display*, XErrorEvent*) = XSetErrorHandler(filtered_handler);
  if (replaced != filtered_handler) previous_handler = replaced;
}

}  // namespace orvane::shell
