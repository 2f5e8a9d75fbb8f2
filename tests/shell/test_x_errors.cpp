// The X error filter installed before SDL starts: a BadWindow for an XSendEvent (SDL's wake-up
// sent to a window that is being destroyed) is dropped, every other error reaches the handler
// that was there before, as Xlib's default would end the process for it.
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <gtest/gtest.h>

#include <vector>

#include "common/private_x_server.hpp"
#include "shell/x_errors.hpp"

namespace orvane::shell {
namespace {

struct Seen {
  int error_code;
  int request_code;
};
std::vector<Seen> g_seen;

int recording_handler(Display*, XErrorEvent* error) {
  g_seen.push_back({error->error_code, error->request_code});
  return 0;
}

TEST(XErrorFilter, DropsOnlyBadWindowOfSendEventAndPassesTheRestOn) {
  test_support::PrivateXServer server;
  ASSERT_FALSE(server.name().empty()) << "Xvfb could not be started";
  Display* display = XOpenDisplay(server.name().c_str());
  ASSERT_NE(display, nullptr);
  int (*const original)(Display*, XErrorEvent*) = XSetErrorHandler(recording_handler);

  // A window that existed and is gone, as the viewer's is while SDL closes its connections.
  const Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 8, 8, 0, 0, 0);
  XDestroyWindow(display, gone);
  XSync(display, False);
  ASSERT_TRUE(g_seen.empty());
  XClientMessageEvent wake{};
  wake.type = ClientMessage;
  wake.window = gone;
  wake.format = 8;
  const auto send_wake_up = [&] {
    XSendEvent(display, gone, False, NoEventMask, reinterpret_cast<XEvent*>(&wake));
    XSync(display, False);
  };
  // Unfiltered, the late wake-up earns a BadWindow.
  send_wake_up();
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].error_code, BadWindow);
  EXPECT_EQ(g_seen[0].request_code, X_SendEvent);
  g_seen.clear();

  filter_x_errors();
  filter_x_errors();  // a second start of the shell keeps the same fallback
  send_wake_up();
  EXPECT_TRUE(g_seen.empty()) << "the late wake-up's BadWindow reached the fallback handler";

  XMapWindow(display, gone);
  XSync(display, False);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].error_code, BadWindow);
  EXPECT_EQ(g_seen[0].request_code, X_MapWindow);

  XSetErrorHandler(original);
  XCloseDisplay(display);
}

}  // namespace
}  // namespace orvane::shell
