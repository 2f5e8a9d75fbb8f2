// A private D-Bus session bus (a real dbus-daemon) and a small FileChooser portal on it, plus
// temporary folders and environment overrides for the dialog tests.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/scoped_env.hpp"

namespace orvane::shell::testing {

// A fresh folder under /tmp, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

using test_support::ScopedEnv;

// dbus-daemon with a configuration of our own (no service activation), ended by its pid.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  const std::string& address() const { return address_; }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::string address_;
};

// Owns org.freedesktop.portal.Desktop and answers FileChooser.OpenFile with a Response signal.
class FakePortal {
 public:
  struct Call {
    std::string parent_window;
    std::string title;
    std::string handle_token;
    std::string request_path;   // the path answered
    std::string expected_path;  // derived from the caller's unique name and the token
    std::optional<bool> directory;
    std::optional<std::string> filter_name;
    std::vector<std::pair<uint32_t, std::string>> filter_patterns;
    size_t filter_count = 0;
  };

  // Answers every OpenFile with its handle and then a Response of this code (with the URI).
  FakePortal(const std::string& address, uint32_t response, std::string uri);
  // A portal that never answers OpenFile at all, or that takes the request (returns the handle,
  // exports a Request object whose Close is recorded) but never sends a Response.
  enum class Silence { NeverReplies, NeverResponds };
  FakePortal(const std::string& address, Silence silence);
  ~FakePortal();
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;

  std::vector<Call> calls() const;
  // Request.Close calls received, by object path.
  std::vector<std::string> closed_requests() const;

  // GDBus callback targets (public for the C callbacks).
  void on_open_file(void* invocation, void* parameters);
  void on_close(void* invocation, const char* path);

 private:
  void start(const std::string& address);

  std::optional<Silence> silence_;
  uint32_t response_ = 0;
  std::vector<void*> held_;  // OpenFile invocations never answered (portal thread only)
  std::vector<unsigned> request_objects_;
  std::vector<std::string> closed_;
  std::string uri_;
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  void* loop_ = nullptr;  // GMainLoop*
  void* connection_ = nullptr;
  std::thread thread_;
};

// Writes an executable script `name` into dir that records its arguments (one per line) into
// dir/<name>.args, prints `output` and exits with `status`.
void write_fake_helper(const std::filesystem::path& dir, const std::string& name,
                       const std::string& output, int status);
// The recorded arguments of a fake helper, or nothing when it was not run.
std::optional<std::vector<std::string>> fake_helper_arguments(const std::filesystem::path& dir,
                                                              const std::string& name);

}  // namespace orvane::shell::testing
