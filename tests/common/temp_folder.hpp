// A fresh folder under the system temp folder for one test, removed with everything in it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace orvane::test_support {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Canonical path of the folder.
  const std::filesystem::path& path() const { return path_; }
  // The name is path text (UTF-8 on Windows, see base/path.hpp).
  std::filesystem::path operator/(std::string_view name) const;

  // Creates a file (and its missing parent folders) holding the given bytes; returns its path.
  std::filesystem::path write(std::string_view relative, std::string_view bytes = "") const;
  std::filesystem::path write(std::string_view relative, const std::vector<uint8_t>& bytes) const;
  std::filesystem::path copy_in(const std::filesystem::path& source,
                                std::string_view relative) const;
  std::filesystem::path make_folder(std::string_view relative) const;
  std::filesystem::path link(std::string_view relative, std::string_view target) const;

 private:
  std::filesystem::path path_;
};

}  // namespace orvane::test_support
