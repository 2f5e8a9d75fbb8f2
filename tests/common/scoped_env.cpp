/*
 * Saves a variable's value, replaces it and puts it back on destruction; one helper does both, so
 * a variable that was absent ends absent.
 */
#include "common/scoped_env.hpp"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace orvane::test_support {

namespace {

void set_variable(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // Names and values here are ASCII.
  SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
  // An empty value removes the variable from the C runtime's copy.
  _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
#endif
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied first, because changing the variable may invalidate getenv's pointer.
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
  set_variable(name_, value);
}

ScopedEnv::~ScopedEnv() { set_variable(name_, saved_); }

}  // namespace orvane::test_support
