// Small applications for driving the shell in tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "shell/shell.hpp"

namespace orvane::shell::testing {

// An App whose update is a function.
class FunctionApp : public App {
 public:
  explicit FunctionApp(std::function<void(Context&)> update) : update_(std::move(update)) {}
  void update(Context& context) override {
    if (update_) update_(context);
  }

 private:
  std::function<void(Context&)> update_;
};

CreateApp make_app(std::function<void(Context&)> update,
                   std::function<void(CreationContext&)> setup = {});

// The bytes of a file (empty when it cannot be read).
std::vector<uint8_t> read_bytes(const std::filesystem::path& path);

// The embedded CJK font of the project, read from assets/ (kept for the test program's lifetime).
const std::vector<uint8_t>& cjk_font_bytes();

// The default font set with the CJK font appended to the proportional family as "chinese".
FontDefinitions fonts_with_cjk_fallback();

}  // namespace orvane::shell::testing
