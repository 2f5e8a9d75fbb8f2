// The open dialogs through xdg-desktop-portal: org.freedesktop.portal.FileChooser.OpenFile, whose
// answer arrives as the Response signal of an org.freedesktop.portal.Request object. GDBus on a
// private connection with a private main context, so nothing else of the process is dispatched
// while the dialog is open.
#ifndef _WIN32

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "shell/dialog_requests.hpp"

namespace orvane::shell::dialogs {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
// How long a portal may take to answer Request.Close after the person cancelled in our window.
constexpr std::chrono::milliseconds PORTAL_CLOSE_TIMEOUT{1000};
// How often the wait for the person's choice asks whether to cancel.
constexpr std::chrono::milliseconds CANCEL_POLL_INTERVAL{100};

// The session bus address, without GLib's autolaunch fallback (which would start a bus).
std::optional<std::string> session_bus_address() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && address[0] != '\0') return std::string(address);
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (runtime_dir == nullptr || runtime_dir[0] == '\0') return std::nullopt;
  const std::string socket = std::string(runtime_dir) + "/bus";
  struct stat info {};
  if (stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return std::nullopt;
  gchar* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string result = std::string("unix:path=") + escaped;
  g_free(escaped);
  return result;
}

struct Wait {
  bool done = false;
  Answer answer;
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                 GVariant* parameters, gpointer user_data) {
  auto* wait = static_cast<Wait*>(user_data);
  if (wait->done || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  guint32 code = 2;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &code, &results);
  wait->done = true;
  if (code == 1) {
    wait->answer = {Outcome::Cancelled, std::nullopt};
  } else if (code != 0) {
    wait->answer = {};  // the portal could not show the dialog
  } else {
    wait->answer = {Outcome::Cancelled, std::nullopt};
    const gchar** uris = nullptr;
    if (g_variant_lookup(results, "uris", "^a&s", &uris) && uris != nullptr && uris[0] != nullptr) {
      gchar* filename = g_filename_from_uri(uris[0], nullptr, nullptr);
      if (filename != nullptr) {
        wait->answer = {Outcome::Chosen, std::filesystem::path(std::string(filename))};
        g_free(filename);
      }
    }
    g_free(uris);
  }
  g_variant_unref(results);
}

// The portal left the bus while its dialog was open: no answer will come.
void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* parameters, gpointer user_data) {
  auto* wait = static_cast<Wait*>(user_data);
  const gchar* name = nullptr;
  const gchar* old_owner = nullptr;
  const gchar* new_owner = nullptr;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
  g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
  if (!wait->done && new_owner[0] == '\0') {
    wait->done = true;
    wait->answer = {};
  }
}

void on_closed(GDBusConnection*, gboolean, GError*, gpointer user_data) {
  auto* wait = static_cast<Wait*>(user_data);
  if (!wait->done) {
    wait->done = true;
    wait->answer = {};
  }
}

GVariant* filter_variant(const FileRequest& request) {
  GVariantBuilder patterns;
  g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
  for (const std::string& extension : request.extensions) {
    // Kind 0 is a glob; GTK-based portals match globs with letter case.
    g_variant_builder_add(&patterns, "(us)", 0u, case_insensitive_glob(extension).c_str());
  }
  return g_variant_new("(sa(us))", request.filter_name.c_str(), &patterns);
}

GVariant* options_variant(const FileRequest& request, const std::string& token) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
  if (request.folder) {
    g_variant_builder_add(&options, "{sv}", "directory", g_variant_new_boolean(TRUE));
  } else {
    GVariantBuilder filters;
    g_variant_builder_init(&filters, G_VARIANT_TYPE("a(sa(us))"));
    g_variant_builder_add_value(&filters, filter_variant(request));
    g_variant_builder_add(&options, "{sv}", "filters", g_variant_builder_end(&filters));
    g_variant_builder_add(&options, "{sv}", "current_filter", filter_variant(request));
  }
  return g_variant_builder_end(&options);
}

std::string request_path(GDBusConnection* connection, const std::string& token) {
  // /org/freedesktop/portal/desktop/request/SENDER/TOKEN, SENDER being the unique name without
  // its ':' and with '.' turned into '_'.
  std::string sender = g_dbus_connection_get_unique_name(connection);
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

guint subscribe_response(GDBusConnection* connection, const std::string& path, Wait* wait) {
  return g_dbus_connection_signal_subscribe(
      connection, kPortalName, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_response, wait, nullptr);
}

// One asynchronous GDBus step (connecting, a method call) waited for on the private main
// context. Heap-allocated: a step given up at the deadline is freed by its late callback (or
// never runs, once the context is gone) instead of writing into a finished stack frame.
struct Step {
  bool done = false;
  bool abandoned = false;
  GObject* result_object = nullptr;  // the connection
  GVariant* reply = nullptr;         // a method call's reply
};

void on_connected(GObject*, GAsyncResult* result, gpointer user_data) {
  auto* step = static_cast<Step*>(user_data);
  GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, nullptr);
  if (step->abandoned) {
    if (connection != nullptr) g_object_unref(connection);
    delete step;
    return;
  }
  step->result_object = connection != nullptr ? G_OBJECT(connection) : nullptr;
  step->done = true;
}

void on_reply(GObject* source, GAsyncResult* result, gpointer user_data) {
  auto* step = static_cast<Step*>(user_data);
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (step->abandoned) {
    if (reply != nullptr) g_variant_unref(reply);
    delete step;
    return;
  }
  step->reply = reply;
  step->done = true;
}

gboolean on_deadline(gpointer user_data) {
  g_cancellable_cancel(static_cast<GCancellable*>(user_data));
  return G_SOURCE_REMOVE;
}

gboolean on_tick(gpointer) { return G_SOURCE_CONTINUE; }

using SteadyClock = std::chrono::steady_clock;

guint milliseconds_until(SteadyClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
  return static_cast<guint>(std::clamp<int64_t>(left.count(), 0, G_MAXINT));
}

// Iterates the context until the step is done or, once the deadline has cancelled it, a short
// grace for its callback has passed. Returns the step when done (the caller frees it), or
// nothing when it was given up.
Step* wait_for(GMainContext* main_context, Step* step, GCancellable* cancellable,
               SteadyClock::time_point deadline) {
  GSource* timer = g_timeout_source_new(milliseconds_until(deadline));
  g_source_set_callback(timer, on_deadline, cancellable, nullptr);
  g_source_attach(timer, main_context);
  // A cancelled GDBus step reports back at once; this only guards against one that does not.
  const auto give_up = deadline + std::chrono::milliseconds(500);
  GSource* ticker = g_timeout_source_new(50);
  g_source_set_callback(ticker, on_tick, nullptr, nullptr);
  g_source_attach(ticker, main_context);
  while (!step->done && SteadyClock::now() < give_up) g_main_context_iteration(main_context, TRUE);
  g_source_destroy(ticker);
  g_source_unref(ticker);
  g_source_destroy(timer);
  g_source_unref(timer);
  if (step->done) return step;
  step->abandoned = true;
  return nullptr;
}

// Asks the portal to close a dialog it may be showing, waiting a moment for its reply so the
// request has left before the connection closes.
void close_request(GMainContext* main_context, GDBusConnection* connection,
                   const std::string& path) {
  GCancellable* cancellable = g_cancellable_new();
  auto* step = new Step;
  g_dbus_connection_call(connection, kPortalName, path.c_str(), "org.freedesktop.portal.Request",
                         "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                         static_cast<int>(PORTAL_CLOSE_TIMEOUT.count()), cancellable, on_reply,
                         step);
  if (Step* done =
          wait_for(main_context, step, cancellable, SteadyClock::now() + PORTAL_CLOSE_TIMEOUT)) {
    if (done->reply != nullptr) g_variant_unref(done->reply);
    delete done;
  }
  g_object_unref(cancellable);
}

struct CancelPoll {
  const std::function<bool()>* cancel;
  bool cancelled = false;
};

gboolean on_cancel_poll(gpointer user_data) {
  auto* poll = static_cast<CancelPoll*>(user_data);
  if (!poll->cancelled && (*poll->cancel) && (*poll->cancel)()) poll->cancelled = true;
  return G_SOURCE_CONTINUE;
}

Answer ask_portal(GMainContext* main_context, const FileRequest& request,
                  const PortalWait& control) {
  const std::optional<std::string> address = session_bus_address();
  if (!address) return {};
  // One bound from here until the portal has taken the request: connecting, authenticating,
  // Hello, and the OpenFile call, which the portal answers before it shows anything.
  const SteadyClock::time_point deadline = SteadyClock::now() + control.call_timeout;
  GCancellable* cancellable = g_cancellable_new();

  auto* connecting = new Step;
  g_dbus_connection_new_for_address(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable, on_connected, connecting);
  Step* connected = wait_for(main_context, connecting, cancellable, deadline);
  GDBusConnection* connection = connected != nullptr && connected->result_object != nullptr
                                    ? G_DBUS_CONNECTION(connected->result_object)
                                    : nullptr;
  delete connected;
  if (connection == nullptr) {
    g_object_unref(cancellable);
    return {};
  }
  g_dbus_connection_set_exit_on_close(connection, FALSE);

  static std::atomic<unsigned> counter{0};
  const std::string token = "orvane_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
  std::string path = request_path(connection, token);

  Wait wait;
  // Subscribed before the call, so a quick answer cannot be missed.
  guint response = subscribe_response(connection, path, &wait);
  const guint owner = g_dbus_connection_signal_subscribe(
      connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
      "/org/freedesktop/DBus", kPortalName, G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed, &wait,
      nullptr);
  const gulong closed = g_signal_connect(connection, "closed", G_CALLBACK(on_closed), &wait);

  // No title, no parent window: the portal's defaults apply.
  auto* calling = new Step;
  g_dbus_connection_call(
      connection, kPortalName, kPortalPath, "org.freedesktop.portal.FileChooser", "OpenFile",
      g_variant_new("(ss@a{sv})", "", "", options_variant(request, token)), G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NONE, static_cast<int>(std::max<guint>(milliseconds_until(deadline), 1)),
      cancellable, on_reply, calling);
  Step* called = wait_for(main_context, calling, cancellable, deadline);
  GVariant* reply = called != nullptr ? called->reply : nullptr;
  delete called;
  bool taken = false;
  if (reply == nullptr) {
    // No portal, an error, or no answer in time: the dialog cannot be shown this way. The
    // connection closes below, and a portal that took the request late drops it with us.
    if (!wait.done) {
      wait.done = true;
      wait.answer = {};
    }
  } else {
    taken = true;
    const gchar* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    if (path != handle) {
      // Portals before version 0.9 choose the request path themselves.
      g_dbus_connection_signal_unsubscribe(connection, response);
      path = handle;
      response = subscribe_response(connection, path, &wait);
    }
    g_variant_unref(reply);
  }

  // The person chooses for as long as they like; the wait ends with the portal's answer, the
  // portal or the bus going away, or the person asking the viewer's own window to cancel.
  CancelPoll poll{&control.cancel};
  GSource* poller = nullptr;
  if (!wait.done) {
    poller = g_timeout_source_new(static_cast<guint>(CANCEL_POLL_INTERVAL.count()));
    g_source_set_callback(poller, on_cancel_poll, &poll, nullptr);
    g_source_attach(poller, main_context);
  }
  while (!wait.done && !poll.cancelled) g_main_context_iteration(main_context, TRUE);
  if (poller != nullptr) {
    g_source_destroy(poller);
    g_source_unref(poller);
  }
  if (!wait.done && poll.cancelled) {
    if (taken) close_request(main_context, connection, path);
    wait.done = true;
    wait.answer = {Outcome::Cancelled, std::nullopt};
  }

  g_signal_handler_disconnect(connection, closed);
  g_dbus_connection_signal_unsubscribe(connection, response);
  g_dbus_connection_signal_unsubscribe(connection, owner);
  // Closing is asynchronous here: nothing waits on a peer that has stopped answering.
  g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
  g_object_unref(connection);
  g_object_unref(cancellable);
  // Unsubscribing may leave idle callbacks behind; run them before the context goes.
  while (g_main_context_iteration(main_context, FALSE)) {
  }
  return wait.answer;
}

}  // namespace

Answer portal_pick(const FileRequest& request, const PortalWait& control) {
  GMainContext* main_context = g_main_context_new();
  g_main_context_push_thread_default(main_context);
  Answer answer = ask_portal(main_context, request, control);
  g_main_context_pop_thread_default(main_context);
  g_main_context_unref(main_context);
  return answer;
}

}  // namespace orvane::shell::dialogs

#endif  // _WIN32
