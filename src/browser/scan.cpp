// Folder scan: canonical path, extension check, the folder's regular picture files in natural
// order and the opened picture's position.
#include "browser/scan.hpp"

#include <algorithm>
#include <cstdint>

#include "base/file_names.hpp"
#include "base/file_system.hpp"
#include "base/path.hpp"
#include "browser/formats.hpp"
#include "browser/natural_key.hpp"
#include "browser/texts.hpp"

namespace orvane::browser {

namespace {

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
  auto resolved = canonical_path(path);
  if (!resolved) return make_error(TEXT_CANNOT_OPEN_PATH + resolved.error());
  std::filesystem::path canonical = std::move(resolved).value();

  bool is_file = false;
  bool is_directory = false;
  if (const auto metadata = file_metadata(canonical)) {
    is_file = metadata->kind == FileKind::Regular;
    is_directory = metadata->kind == FileKind::Directory;
  }
  if (is_file && !is_supported_image(canonical)) return make_error(TEXT_UNSUPPORTED_FORMAT);

  std::filesystem::path folder;
  if (is_directory) {
    folder = canonical;
  } else {
    if (!canonical.has_relative_path()) return make_error(TEXT_NO_FOLDER);
    folder = canonical.parent_path();
  }

  auto opened = FolderReader::open(folder);
  if (!opened) return make_error(TEXT_CANNOT_READ_FOLDER + opened.error());
  FolderReader reader = std::move(opened).value();

  NameTable table;
  for (;;) {
    const FolderReader::Step step = reader.next();
    if (step == FolderReader::Step::End) break;
    if (step == FolderReader::Step::Failed) {
      return make_error(TEXT_CANNOT_READ_ENTRY + reader.error());
    }
    const std::string_view name = reader.name();
    // The name test is pure and far cheaper than the metadata query, so it goes first; a file is
    // kept only when both hold, whichever is asked first.
    const auto extension = extension_of_name(name);
    if (!extension || !is_supported_extension(*extension)) continue;
    if (reader.kind() != FileKind::Regular) continue;  // links followed
    table.add(name);
  }

  // Names in one folder are distinct, so listing order is total here: no two entries tie, and an
  // unstable sort gives exactly the order a stable one would.
  std::vector<NameTable::Entry>& entries = table.entries();
  std::sort(entries.begin(), entries.end(),
            [&table](const NameTable::Entry& a, const NameTable::Entry& b) {
              return table.before(a, b);
            });

  // The opened path is folder/name exactly when it is not the folder itself; byte-equal names
  // then mean byte-equal paths.
  const std::string canonical_text = is_directory ? std::string() : path_to_utf8(canonical);
  const std::string_view opened_name = file_name_of(canonical_text);

  FolderListing listing;
  listing.files.reserve(entries.size());
  bool found = false;
  for (const NameTable::Entry& entry : entries) {
    const std::string_view name = table.name(entry);
    if (!found && !is_directory && name == opened_name) {
      listing.current_index = listing.files.size();
      found = true;
    }
    listing.files.push_back(path_join_name(folder, name));
  }
  listing.folder = std::move(folder);
  return listing;
}

}  // namespace orvane::browser
