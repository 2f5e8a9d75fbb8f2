// Sets (or, with nullopt, unsets) an environment variable and restores it afterwards. On Windows
// both the process environment and the C runtime's copy change (SDL reads the former).
#pragma once

#include <optional>
#include <string>

namespace orvane::test_support {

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

}  // namespace orvane::test_support
