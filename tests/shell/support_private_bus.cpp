/*
 * Starts a real dbus-daemon on a socket in a temporary folder, and a scripted portal that answers
 * OpenFile on it. The printed address links the two: the bus comes first, and its address() is
 * handed to the portal. The portal runs a GLib loop on its own thread, where the handlers record
 * each call under a mutex that the accessors also take. Separate helpers write shell scripts that
 * log their arguments, and read those logs back.
 */
#include "support_private_bus.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace orvane::shell::testing {

TempDir::TempDir() {
  std::string pattern = "/tmp/orvane-shell-test-XXXXXX";
  // mkdtemp overwrites the X's in place, so pattern holds the real folder name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload reports a failure instead of throwing, which a destructor must not do.
  std::filesystem::remove_all(path_, ignored);
}

PrivateBus::PrivateBus() {
  const std::filesystem::path config = dir_.path() / "bus.conf";
  {
    // The inner scope closes the stream, so the whole configuration is written out before the
    // daemon reads it.
    std::ofstream out(config);
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n  <type>session</type>\n"
           "  <listen>unix:dir="
        << dir_.path().string()
        << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
           "  </policy>\n</busconfig>\n";
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copy, so the daemon keeps the pipe only as its stdout; both
  // original descriptors close on exec.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string config_arg = "--config-file=" + config.string();
  std::vector<char*> argv = {
      const_cast<char*>("dbus-daemon"), const_cast<char*>(config_arg.c_str()),
      const_cast<char*>("--print-address=1"), const_cast<char*>("--nofork"), nullptr};
  // By absolute path: the dialog tests point PATH at a folder of fake helpers.
  const char* program =
      std::filesystem::exists("/usr/bin/dbus-daemon") ? "/usr/bin/dbus-daemon" : "/bin/dbus-daemon";
  const int rc = posix_spawn(&pid_, program, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end gone, the read loop below sees end of file if the daemon exits
  // without printing. Otherwise it would block forever.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    pid_ = -1;
    throw std::runtime_error("cannot start dbus-daemon");
  }
  // The daemon prints its address, one line, once it listens.
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
  close(fds[0]);
  if (address_.empty()) throw std::runtime_error("dbus-daemon printed no address");
}

// Waiting reaps the child and ensures the daemon has ended before dir_, destroyed after this body,
// removes the folder with its socket. --nofork is what makes pid_ the daemon itself.
PrivateBus::~PrivateBus() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

namespace {

constexpr const char* kIntrospection =
    "<node><interface name='org.freedesktop.portal.FileChooser'>"
    "<method name='OpenFile'><arg type='s' name='parent_window' direction='in'/>"
    "<arg type='s' name='title' direction='in'/><arg type='a{sv}' name='options' direction='in'/>"
    "<arg type='o' name='handle' direction='out'/></method>"
    "</interface></node>";

// GDBus runs this in the main context that was the thread default at registration, so on the
// portal thread. user_data is the FakePortal given as this when the object was registered.
void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer user_data) {
  if (g_strcmp0(method, "OpenFile") != 0) {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "only OpenFile");
    return;
  }
  static_cast<FakePortal*>(user_data)->on_open_file(invocation, parameters);
}

const GDBusInterfaceVTable kVTable = {method_call, nullptr, nullptr, {nullptr}};

constexpr const char* kRequestIntrospection =
    "<node><interface name='org.freedesktop.portal.Request'><method name='Close'/></interface>"
    "</node>";

void request_call(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                  const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                  gpointer user_data) {
  if (g_strcmp0(method, "Close") != 0) {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "only Close");
    return;
  }
  static_cast<FakePortal*>(user_data)->on_close(invocation, path);
}

const GDBusInterfaceVTable kRequestVTable = {request_call, nullptr, nullptr, {nullptr}};

}  // namespace

// silence_ stays empty here. An empty optional equals neither Silence value, so on_open_file goes
// on to send the Response.
FakePortal::FakePortal(const std::string& address, uint32_t response, std::string uri)
    : response_(response), uri_(std::move(uri)) {
  start(address);
}

FakePortal::FakePortal(const std::string& address, Silence silence) : silence_(silence) {
  start(address);
}

// Blocks until the portal thread reports whether it owns the name, so a constructed FakePortal can
// be called at once. The wait also keeps ready alive for the thread, which holds it by reference.
void FakePortal::start(const std::string& address) {
  std::promise<bool> ready;
  std::future<bool> started = ready.get_future();
  thread_ = std::thread([this, address, &ready] {
    GMainContext* context = g_main_context_new();
    // Must precede the connection and the registrations: callbacks are bound to the thread default
    // context of that moment, and the loop below runs this one.
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    // A connection of its own, not the shared one from g_bus_get. The message bus flag makes GLib
    // register with the bus and receive a unique name.
    auto* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    bool ok = connection != nullptr;
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    guint registration = 0;
    if (ok) {
      connection_ = connection;
      // Exported before the name is requested, so a client that sees the name finds the object
      // behind it.
      registration =
          g_dbus_connection_register_object(connection, "/org/freedesktop/portal/desktop",
                                            info->interfaces[0], &kVTable, this, nullptr, nullptr);
      // Flag 4 asks not to be queued: if another connection already owns the name, the reply is 3
      // rather than 1 and ok becomes false.
      GVariant* reply = g_dbus_connection_call_sync(
          connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      guint32 result = 0;
      if (reply != nullptr) {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
      }
      ok = registration != 0 && result == 1;  // primary owner
    }
    g_clear_error(&error);
    // Created even when ok is false, so success and failure share the cleanup below.
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    loop_ = loop;
    ready.set_value(ok);
    if (ok) g_main_loop_run(loop);
    // Replying consumes each kept invocation, and has to happen while the connection is still
    // open.
    for (void* held : held_) {
      g_dbus_method_invocation_return_dbus_error(static_cast<GDBusMethodInvocation*>(held),
                                                 "org.freedesktop.DBus.Error.Failed", "gone");
    }
    for (unsigned id : request_objects_) g_dbus_connection_unregister_object(connection, id);
    if (registration != 0) g_dbus_connection_unregister_object(connection, registration);
    if (connection != nullptr) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    g_dbus_node_info_unref(info);
    g_main_loop_unref(loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  });
  if (!started.get()) {
    // The destructor does not run when a constructor throws, and destroying a joinable std::thread
    // terminates the program, so the thread is joined here.
    thread_.join();
    throw std::runtime_error("the fake portal could not own its name");
  }
}

FakePortal::~FakePortal() {
  // Quitting lets the thread leave its loop and clean up; the join keeps the members its handlers
  // use alive until it is done.
  if (loop_ != nullptr) g_main_loop_quit(static_cast<GMainLoop*>(loop_));
  if (thread_.joinable()) thread_.join();
}

// Returns a copy, since the portal thread may append while the caller reads.
std::vector<FakePortal::Call> FakePortal::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> FakePortal::closed_requests() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

// The path is stored before the reply goes out, so a client that has its answer finds it in
// closed_requests(). The null value sends an empty reply.
void FakePortal::on_close(void* invocation, const char* path) {
  {
    std::lock_guard lock(mutex_);
    closed_.emplace_back(path);
  }
  g_dbus_method_invocation_return_value(static_cast<GDBusMethodInvocation*>(invocation), nullptr);
}

void FakePortal::on_open_file(void* invocation_ptr, void* parameters_ptr) {
  auto* invocation = static_cast<GDBusMethodInvocation*>(invocation_ptr);
  auto* parameters = static_cast<GVariant*>(parameters_ptr);
  Call call;
  const gchar* parent = nullptr;
  const gchar* title = nullptr;
  GVariant* options = nullptr;
  // The &s strings are borrowed from parameters and copied into call, while @a{sv} yields a
  // reference that must be released below.
  g_variant_get(parameters, "(&s&s@a{sv})", &parent, &title, &options);
  call.parent_window = parent;
  call.title = title;
  const gchar* token = nullptr;
  if (g_variant_lookup(options, "handle_token", "&s", &token)) call.handle_token = token;
  gboolean directory = FALSE;
  // Stays empty when the option is absent, so a test can tell that from an explicit false.
  if (g_variant_lookup(options, "directory", "b", &directory)) call.directory = directory != FALSE;
  GVariant* filters = g_variant_lookup_value(options, "filters", G_VARIANT_TYPE("a(sa(us))"));
  if (filters != nullptr) {
    // Counts all the filters, though only the first one's name and patterns are recorded.
    call.filter_count = g_variant_n_children(filters);
    if (call.filter_count > 0) {
      GVariant* first = g_variant_get_child_value(filters, 0);
      const gchar* name = nullptr;
      GVariantIter* patterns = nullptr;
      g_variant_get(first, "(&sa(us))", &name, &patterns);
      call.filter_name = name;
      guint32 kind = 0;
      const gchar* pattern = nullptr;
      while (g_variant_iter_loop(patterns, "(u&s)", &kind, &pattern)) {
        call.filter_patterns.emplace_back(kind, pattern);
      }
      g_variant_iter_free(patterns);
      g_variant_unref(first);
    }
    g_variant_unref(filters);
  }
  g_variant_unref(options);

  std::string sender = g_dbus_method_invocation_get_sender(invocation);
  // Drops the leading colon of the unique name. With dots then replaced, sender :1.42 and token t
  // give a path ending in request/1_42/t.
  std::string escaped = sender.substr(1);
  for (char& c : escaped) {
    if (c == '.') c = '_';
  }
  call.expected_path =
      "/org/freedesktop/portal/desktop/request/" + escaped + "/" + call.handle_token;
  // Without a token expected_path ends in a slash, which is not a valid object path, so a fixed
  // path is answered instead.
  call.request_path = call.handle_token.empty() ? "/org/freedesktop/portal/desktop/request/x/y"
                                                : call.expected_path;
  {
    std::lock_guard lock(mutex_);
    // Stored before any answer, so the call shows in calls() by the time the client has its reply,
    // and also when no reply is sent.
    calls_.push_back(call);
  }
  if (silence_ == Silence::NeverReplies) {
    // Kept until the portal thread answers it with an error at shutdown. No lock is needed, as
    // only that thread touches held_.
    held_.push_back(invocation);
    return;
  }
  if (silence_ == Silence::NeverResponds) {
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kRequestIntrospection, nullptr);
    // Exported before the handle is returned, so a Close sent as soon as the client learns the
    // path finds its object. An id of 0 means registration failed, as when the path is already
    // exported.
    const guint id = g_dbus_connection_register_object(
        static_cast<GDBusConnection*>(connection_), call.request_path.c_str(), info->interfaces[0],
        &kRequestVTable, this, nullptr, nullptr);
    g_dbus_node_info_unref(info);
    if (id != 0) request_objects_.push_back(id);
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(o)", call.request_path.c_str()));
    return;
  }
  // The handle goes out before the signal on the same connection, so the client receives them in
  // that order.
  g_dbus_method_invocation_return_value(invocation,
                                        g_variant_new("(o)", call.request_path.c_str()));

  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
  // Only code 0 carries the URI; any other code sends an empty dictionary.
  if (response_ == 0) {
    const gchar* uris[] = {uri_.c_str(), nullptr};
    g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris, 1));
  }
  // Naming the sender as destination addresses the signal to that client instead of broadcasting
  // it.
  g_dbus_connection_emit_signal(static_cast<GDBusConnection*>(connection_), sender.c_str(),
                                call.request_path.c_str(), "org.freedesktop.portal.Request",
                                "Response", g_variant_new("(ua{sv})", response_, &results),
                                nullptr);
}

void write_fake_helper(const std::filesystem::path& dir, const std::string& name,
                       const std::string& output, int status) {
  const std::filesystem::path script = dir / name;
  {
    // Closed at the end of this scope, because Linux refuses to execute a file that is still open
    // for writing.
    std::ofstream out(script);
    // The redirection creates the .args file even when there are no arguments and truncates it on
    // each run, so it holds the latest run only.
    out << "#!/bin/sh\n"
        << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
        << (dir / (name + ".args")).string() << "'\n";
    if (!output.empty()) out << "printf '%s\\n' '" << output << "'\n";
    out << "exit " << status << "\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

std::optional<std::vector<std::string>> fake_helper_arguments(const std::filesystem::path& dir,
                                                              const std::string& name) {
  std::ifstream in(dir / (name + ".args"));
  // A run without arguments leaves an empty file, which gives an empty list rather than nullopt.
  if (!in) return std::nullopt;
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

}  // namespace orvane::shell::testing
