// Folder scan: canonical path, extension check, the folder's regular picture files in natural
// order and the opened picture's position.
#include "browser/scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "browser/extension.hpp"
#include "browser/formats.hpp"
#include "browser/natural_key.hpp"
#include "decode/os_error.hpp"

namespace orvane::browser {

namespace {

constexpr const char* TEXT_CANNOT_OPEN_PATH = "无法打开路径：";
constexpr const char* TEXT_UNSUPPORTED_FORMAT = "不支持此文件格式";
constexpr const char* TEXT_NO_FOLDER = "无法获取文件夹";
constexpr const char* TEXT_CANNOT_READ_FOLDER = "无法读取文件夹：";
constexpr const char* TEXT_CANNOT_READ_ENTRY = "无法读取目录项：";

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// realpath(3): absolute, every link resolved.
Result<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  const std::string& raw = path.native();
  // A path holding a NUL byte cannot be handed to the system as it is; resolving its prefix
  // instead would open another file.
  if (raw.find('\0') != std::string::npos) {
    return make_error(TEXT_CANNOT_OPEN_PATH + os_error_text(EINVAL));
  }
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(raw.c_str(), nullptr), &std::free);
  if (!resolved) return make_error(TEXT_CANNOT_OPEN_PATH + os_error_text(errno));
  return std::filesystem::path(resolved.get());
}

// The retained names with their natural-order keys, kept in two flat buffers.
struct NameTable {
  std::vector<std::string> names;
  std::vector<uint32_t> keys;
  std::vector<size_t> key_starts{0};  // key of name i: keys[key_starts[i] .. key_starts[i + 1])

  void add(std::string_view name) {
    names.emplace_back(name);
    append_natural_key(name, keys);
    key_starts.push_back(keys.size());
  }

  // listing_order on two names of one folder: natural order, then the names' bytes.
  bool before(uint32_t a, uint32_t b) const {
    const uint32_t* ka = keys.data() + key_starts[a];
    const uint32_t* kb = keys.data() + key_starts[b];
    const size_t na = key_starts[a + 1] - key_starts[a];
    const size_t nb = key_starts[b + 1] - key_starts[b];
    const size_t common = na < nb ? na : nb;
    for (size_t i = 0; i < common; ++i) {
      if (ka[i] != kb[i]) return ka[i] < kb[i];
    }
    if (na != nb) return na < nb;
    return names[a] < names[b];  // bytes, unsigned: char_traits<char> compares as unsigned char
  }
};

}  // namespace

Result<FolderListing> scan_folder(const std::filesystem::path& path) {
  ORVANE_TRY(std::filesystem::path canonical, canonical_path(path));

  struct stat info {};
  bool is_file = false;
  bool is_directory = false;
  if (stat(canonical.c_str(), &info) == 0) {
    is_file = S_ISREG(info.st_mode);
    is_directory = S_ISDIR(info.st_mode);
  }
  if (is_file && !is_supported_image(canonical)) return make_error(TEXT_UNSUPPORTED_FORMAT);

  std::filesystem::path folder;
  if (is_directory) {
    folder = canonical;
  } else {
    if (!canonical.has_relative_path()) return make_error(TEXT_NO_FOLDER);
    folder = canonical.parent_path();
  }

  DirHandle dir(opendir(folder.c_str()));
  if (!dir) return make_error(TEXT_CANNOT_READ_FOLDER + os_error_text(errno));
  const int dir_fd = dirfd(dir.get());

  NameTable table;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return make_error(TEXT_CANNOT_READ_ENTRY + os_error_text(errno));
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    // The name test is pure and far cheaper than the metadata query, so it goes first; a file is
    // kept only when both hold, whichever is asked first.
    const auto extension = extension_of_name(name);
    if (!extension || !is_supported_extension(*extension)) continue;
    struct stat entry_info {};
    if (fstatat(dir_fd, entry->d_name, &entry_info, 0) != 0) continue;  // links followed
    if (!S_ISREG(entry_info.st_mode)) continue;
    table.add(name);
  }
  dir.reset();

  std::vector<uint32_t> order(table.names.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&table](uint32_t a, uint32_t b) { return table.before(a, b); });

  // The opened path is folder/name exactly when it is not the folder itself; byte-equal names
  // then mean byte-equal paths.
  const std::string_view opened_name =
      is_directory ? std::string_view() : file_name_of(canonical.native());

  FolderListing listing;
  const std::string& folder_text = folder.native();
  const bool needs_separator = folder_text.empty() || folder_text.back() != '/';
  listing.files.reserve(order.size());
  bool found = false;
  for (uint32_t index : order) {
    const std::string& name = table.names[index];
    if (!found && !is_directory && name == opened_name) {
      listing.current_index = listing.files.size();
      found = true;
    }
    std::string full;
    full.reserve(folder_text.size() + 1 + name.size());
    full.append(folder_text);
    if (needs_separator) full.push_back('/');
    full.append(name);
    listing.files.emplace_back(std::move(full));
  }
  listing.folder = std::move(folder);
  return listing;
}

}  // namespace orvane::browser
