// Where a window test's window shows. Linux: an Xvfb of the test's own, named by DISPLAY for as
// long as this lives. Windows: the desktop; under Wine that is the X display Wine was started
// with, and without one there is none (the test is skipped with that reason).
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdlib>
#include <optional>
#include <string>

#include "common/scoped_env.hpp"
#ifndef _WIN32
#include "common/private_x_server.hpp"
#endif

namespace orvane::shell::testing {

class TestDisplay {
 public:
  explicit TestDisplay([[maybe_unused]] const std::string& screen = "800x600x24")
#ifndef _WIN32
      : server_(screen)
#endif
  {
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const bool wine = ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    const char* display = std::getenv("DISPLAY");
    if (wine && (display == nullptr || display[0] == '\0')) {
      missing_ =
          "Wine was started without an X display (DISPLAY), so it has no desktop for a window";
    }
#else
    if (server_.name().empty()) {
      missing_ = "Xvfb could not be started";
    } else {
      display_.emplace("DISPLAY", server_.name());
    }
#endif
  }
  // Why there is no display; empty when there is one.
  const std::string& missing() const { return missing_; }

 private:
  std::string missing_;
#ifndef _WIN32
  test_support::PrivateXServer server_;
  std::optional<test_support::ScopedEnv> display_;
#endif
};

}  // namespace orvane::shell::testing

// Linux tests fail without their Xvfb; Windows tests are skipped where Wine has no display.
#ifdef _WIN32
#define ORVANE_REQUIRE_DISPLAY(display) \
  if (!(display).missing().empty()) GTEST_SKIP() << (display).missing()
#else
#define ORVANE_REQUIRE_DISPLAY(display) \
  ASSERT_TRUE((display).missing().empty()) << (display).missing()
#endif
