// An X server of one test alone: Xvfb picks a free display number itself (-displayfd), so tests
// running in parallel never share pointer, keyboard or screen. Ended by pid.
#pragma once

#include <sys/types.h>

#include <string>

namespace orvane::test_support {

class PrivateXServer {
 public:
  explicit PrivateXServer(const std::string& screen = "1600x1200x24");
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;
  // ":N", or empty when Xvfb could not be started.
  const std::string& name() const { return name_; }
  // Ends the server now (SIGTERM, as a session's end does) and waits for it to exit; every
  // client's connection breaks.
  void end();

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace orvane::test_support
