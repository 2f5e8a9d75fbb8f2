// An X server of one test alone: Xvfb picks a free display number itself (-displayfd). Ended by
// pid.
#pragma once

#include <sys/types.h>

#include <string>

namespace orvane::shell::testing {

class PrivateDisplay {
 public:
  PrivateDisplay();
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;
  // ":N", or empty when Xvfb could not be started.
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace orvane::shell::testing
