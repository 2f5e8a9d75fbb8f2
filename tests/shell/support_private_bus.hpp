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

// Sets (or, with nullopt, unsets) an environment variable and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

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

  FakePortal(const std::string& address, uint32_t response, std::string uri);
  ~FakePortal();
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;

  std::vector<Call> calls() const;

  // GDBus callback target (public for the C callback).
  void on_open_file(void* invocation, void* parameters);

 private:
  void serve(const std::string& address);

  uint32_t response_;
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
