/*
 * Passes the argument bytes on unconverted, so names that are not UTF-8 survive; a null entry
 * becomes an empty text in the list but an absent path.
 */
#include "base/command_line.hpp"

namespace orvane {

std::vector<std::string> command_line_texts(int argc, char** argv) {
  std::vector<std::string> texts;
  if (argc > 0) texts.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) texts.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return texts;
}

std::optional<std::filesystem::path> command_line_path(int argc, char** argv, int index) {
  if (index < 0 || index >= argc || argv[index] == nullptr) return std::nullopt;
  return std::filesystem::path(std::string(argv[index]));
}

}  // namespace orvane
