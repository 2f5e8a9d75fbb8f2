// Folder scan: one path (picture or folder) becomes the folder's pictures in natural order.
#pragma once

#include <compare>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace orvane::browser {

struct FolderListing {
  std::filesystem::path folder;              // canonical
  std::vector<std::filesystem::path> files;  // sorted by listing_order
  size_t current_index = 0;
};

Result<FolderListing> scan_folder(const std::filesystem::path& path);

// Sort predicate of FolderListing::files.
bool listing_order(const std::filesystem::path& a, const std::filesystem::path& b);

// Case-insensitive natural comparison of two UTF-8 texts (invalid sequences read as U+FFFD).
std::strong_ordering compare_natural(std::string_view a, std::string_view b);

}  // namespace orvane::browser
