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

#include "base/file_names.hpp"
#include "browser/formats.hpp"
#include "browser/natural_key.hpp"
#include "base/os_error.hpp"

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

// The retained names and their natural-order keys, each kept in one flat buffer so a folder of
// 100,000 pictures costs no allocation per name.
class NameTable {
 public:
  struct Entry {
    uint64_t key_prefix;  // the key's first eight bytes, big-endian, zero-padded
    size_t key_start;
    size_t name_start;
    uint32_t key_size;
    uint32_t name_size;
  };

  void add(std::string_view name) {
    const size_t key_start = key_bytes_.size();
    append_natural_key_bytes(name, key_bytes_, scratch_);
    const size_t key_size = key_bytes_.size() - key_start;
    uint64_t prefix = 0;
    for (size_t i = 0; i < 8; ++i) {
      const uint64_t byte =
          i < key_size ? static_cast<unsigned char>(key_bytes_[key_start + i]) : 0u;
      prefix = (prefix << 8) | byte;
    }
    entries_.push_back(Entry{prefix, key_start, chars_.size(), static_cast<uint32_t>(key_size),
                             static_cast<uint32_t>(name.size())});
    chars_.append(name);
  }

  std::vector<Entry>& entries() { return entries_; }
  std::string_view name(const Entry& entry) const {
    return std::string_view(chars_).substr(entry.name_start, entry.name_size);
  }

  // listing_order on two names of one folder: natural order, then the names' bytes (both
  // compared as unsigned bytes: char_traits<char> compares as unsigned char). Differing
  // prefixes order like the whole keys (a key that ends inside the prefix is a proper prefix of
  // the other), so most comparisons never touch the key buffer.
  bool before(const Entry& a, const Entry& b) const {
    if (a.key_prefix != b.key_prefix) return a.key_prefix < b.key_prefix;
    const std::string_view key_a = std::string_view(key_bytes_).substr(a.key_start, a.key_size);
    const std::string_view key_b = std::string_view(key_bytes_).substr(b.key_start, b.key_size);
    const int by_key = key_a.compare(key_b);
    if (by_key != 0) return by_key < 0;
    return name(a) < name(b);
  }

 private:
  std::string chars_;
  std::string key_bytes_;
  std::vector<uint32_t> scratch_;
  std::vector<Entry> entries_;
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

  // Names in one folder are distinct, so listing order is total here: no two entries tie, and an
  // unstable sort gives exactly the order a stable one would.
  std::vector<NameTable::Entry>& entries = table.entries();
  std::sort(entries.begin(), entries.end(),
            [&table](const NameTable::Entry& a, const NameTable::Entry& b) {
              return table.before(a, b);
            });

  // The opened path is folder/name exactly when it is not the folder itself; byte-equal names
  // then mean byte-equal paths.
  const std::string_view opened_name =
      is_directory ? std::string_view() : file_name_of(canonical.native());

  FolderListing listing;
  const std::string& folder_text = folder.native();
  const bool needs_separator = folder_text.empty() || folder_text.back() != '/';
  listing.files.reserve(entries.size());
  bool found = false;
  for (const NameTable::Entry& entry : entries) {
    const std::string_view name = table.name(entry);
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
