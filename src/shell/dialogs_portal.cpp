// The open dialogs through xdg-desktop-portal: org.freedesktop.portal.FileChooser.OpenFile, whose
// answer arrives as the Response signal of an org.freedesktop.portal.Request object. GDBus on a
// private connection with a private main context, so nothing else of the process is dispatched
// while the dialog is open.
#ifndef _WIN32

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "shell/dialog_requests.hpp"

namespace orvane::shell::dialogs {
namespace {

// Asks the desktop portal for one file or folder and blocks the calling thread until there is an
// outcome. `portal_pick` sets up a main context and `ask_portal` does the rest in order: connect,
// subscribe, call, iterate the context, tear down. Three callbacks share one `Wait` on the stack
// of `ask_portal`, and the first to set `done` decides the answer and ends the loop. A default
// `Answer` stands for a dialog that could not be shown or was lost, as opposed to one the person
// cancelled.
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// The session bus address, without GLib's autolaunch fallback (which would start a bus).
std::optional<std::string> session_bus_address() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && address[0] != '\0') return std::string(address);
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (runtime_dir == nullptr || runtime_dir[0] == '\0') return std::nullopt;
  const std::string socket = std::string(runtime_dir) + "/bus";
  struct stat info {};
  if (stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return std::nullopt;
  // Commas and semicolons separate parts of a D-Bus address, so such bytes in the path have to be
  // percent-escaped.
  gchar* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string result = std::string("unix:path=") + escaped;
  g_free(escaped);
  return result;
}

// Passed as a raw pointer to every callback, so it must outlive the subscriptions. Once `done` is
// true, `answer` is final.
struct Wait {
  bool done = false;
  Answer answer;
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                 GVariant* parameters, gpointer user_data) {
  auto* wait = static_cast<Wait*>(user_data);
  // `g_variant_get` requires a matching type, so an odd signal is dropped here and the wait goes
  // on.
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
    // Success without a usable path counts as cancelled: an empty list, or a URI that is not a
    // local file URI and makes `g_filename_from_uri` return null. Only the first URI is read.
    wait->answer = {Outcome::Cancelled, std::nullopt};
    const gchar** uris = nullptr;
    if (g_variant_lookup(results, "uris", "^a&s", &uris) && uris != nullptr && uris[0] != nullptr) {
      gchar* filename = g_filename_from_uri(uris[0], nullptr, nullptr);
      if (filename != nullptr) {
        wait->answer = {Outcome::Chosen, std::filesystem::path(std::string(filename))};
        g_free(filename);
      }
    }
    // The `^a&s` format allocates just the array. The strings belong to `results`, so they are not
    // freed one by one, and `results` is released last.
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
  // An empty new owner means the name was given up. A portal starting up goes from an empty owner
  // to one such as :1.42 and is ignored.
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

// Returns a floating reference that the container it is put into takes over, which is why
// `options_variant` builds the filter twice. The extension pdf becomes the pattern *.[pP][dD][fF].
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
  // A folder request carries no filters; a file request offers one filter and preselects it.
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

// Predicts the object path the portal will use, so the token must be the one sent as
// `handle_token`. Sender :1.42 and token orvane_4321_1 end in /request/1_42/orvane_4321_1.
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

Answer ask_portal(GMainContext* main_context, const FileRequest& request) {
  const std::optional<std::string> address = session_bus_address();
  if (!address) return {};
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  // Past this point the bus has assigned a unique name, which `request_path` reads.
  if (connection == nullptr) {
    g_clear_error(&error);
    return {};
  }
  g_dbus_connection_set_exit_on_close(connection, FALSE);

  // The counter keeps tokens distinct between dialogs of one process, and being atomic it also
  // does so across threads.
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
  GVariant* reply = g_dbus_connection_call_sync(
      connection, kPortalName, kPortalPath, "org.freedesktop.portal.FileChooser", "OpenFile",
      g_variant_new("(ss@a{sv})", "", "", options_variant(request, token)), G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (reply == nullptr) {
    g_clear_error(&error);
    // Setting `done` skips the loop below, which would otherwise wait for a Response to a request
    // that failed.
    wait.done = true;
    wait.answer = {};
  } else {
    const gchar* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    if (path != handle) {
      // Portals before version 0.9 choose the request path themselves.
      g_dbus_connection_signal_unsubscribe(connection, response);
      // Copies the handle, which is borrowed from `reply`, before `reply` is released.
      path = handle;
      response = subscribe_response(connection, path, &wait);
    }
    g_variant_unref(reply);
  }
  while (!wait.done) g_main_context_iteration(main_context, TRUE);

  // The handlers go first because they point at `wait`, and so that closing the connection here
  // does not reach `on_closed`.
  g_signal_handler_disconnect(connection, closed);
  g_dbus_connection_signal_unsubscribe(connection, response);
  g_dbus_connection_signal_unsubscribe(connection, owner);
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
  // Unsubscribing may leave idle callbacks behind; run them before the context goes.
  while (g_main_context_iteration(main_context, FALSE)) {
  }
  return wait.answer;
}

}  // namespace

Answer portal_pick(const FileRequest& request) {
  GMainContext* main_context = g_main_context_new();
  // GDBus delivers signals to the context that is the thread default when subscribing, so the push
  // must come before `ask_portal`, and the pop before the last reference goes.
  g_main_context_push_thread_default(main_context);
  Answer answer = ask_portal(main_context, request);
  g_main_context_pop_thread_default(main_context);
  g_main_context_unref(main_context);
  return answer;
}

}  // namespace orvane::shell::dialogs

#endif  // _WIN32
