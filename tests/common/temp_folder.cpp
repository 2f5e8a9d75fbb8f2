#include "common/temp_folder.hpp"

#include "base/path.hpp"

#include <stdlib.h>

#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace orvane::test_support {

TempFolder::TempFolder() {
#ifdef _WIN32
  // No mkdtemp: a random name, created only when it does not exist yet.
  std::random_device random;
  // path_ stays empty until create_directory makes a new folder; a taken name or an error leads to
  // another attempt, and after 100 of them the loop throws.
  for (int attempt = 0; path_.empty(); ++attempt) {
    if (attempt == 100) throw std::runtime_error("cannot create a temporary folder");
    const std::filesystem::path candidate =
        std::filesystem::temp_directory_path() / ("orvane-test-" + std::to_string(random()));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = std::filesystem::canonical(candidate);
    }
  }
#else
  std::string pattern = (std::filesystem::temp_directory_path() / "orvane-test-XXXXXX").string();
  // mkdtemp fills in the X characters in place, so pattern then holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = std::filesystem::canonical(pattern);
#endif
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // Folders a test made unreadable must be opened again before they can be emptied. A step of
  // the walk that fails leaves the iterator where it was (seen under Wine with a folder another
  // process still holds open), so the walk ends at the first failure instead of trying forever.
  std::error_code walk;
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, walk);
       !walk && it != std::filesystem::recursive_directory_iterator(); it.increment(walk)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

// The name must be relative, since joining an absolute path would replace path_.
std::filesystem::path TempFolder::operator/(std::string_view name) const {
  return path_ / path_from_utf8(name);
}

std::filesystem::path TempFolder::write(std::string_view relative, std::string_view bytes) const {
  const std::filesystem::path file = path_ / path_from_utf8(relative);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open is caught here too, as the stream stays in its failed state.
  if (!out) throw std::runtime_error("cannot write " + path_to_utf8(file));
  return file;
}

std::filesystem::path TempFolder::write(std::string_view relative,
                                        const std::vector<uint8_t>& bytes) const {
  return write(relative,
               std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::filesystem::path TempFolder::copy_in(const std::filesystem::path& source,
                                          std::string_view relative) const {
  const std::filesystem::path file = path_ / path_from_utf8(relative);
  std::filesystem::create_directories(file.parent_path());
  // Without this option an existing file would make the copy throw.
  std::filesystem::copy_file(source, file, std::filesystem::copy_options::overwrite_existing);
  return file;
}

std::filesystem::path TempFolder::make_folder(std::string_view relative) const {
  const std::filesystem::path folder = path_ / path_from_utf8(relative);
  std::filesystem::create_directories(folder);
  return folder;
}

// The target is stored as given: a relative one resolves from the link's own folder and need not
// exist. Unlike write, this creates no parent folders.
std::filesystem::path TempFolder::link(std::string_view relative, std::string_view target) const {
  const std::filesystem::path at = path_ / path_from_utf8(relative);
  std::filesystem::create_symlink(path_from_utf8(target), at);
  return at;
}

}  // namespace orvane::test_support
