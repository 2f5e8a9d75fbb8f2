/*
 * Answers questions about paths, opens and reads files, and walks one folder through POSIX and C
 * library calls; the path queries and the folder walk turn errno into error text. A walk starts
 * with FolderReader::open and repeats next() until it gives End or Failed. The State holds the
 * current entry, so name() and kind() may be called only after next() has returned Entry.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/file_system.hpp"
#include "base/os_error.hpp"

namespace orvane {

namespace {

FileKind kind_of(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return FileKind::Regular;
  if (S_ISDIR(info.st_mode)) return FileKind::Directory;
  return FileKind::Other;
}

}  // namespace

Result<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  const std::string& raw = path.native();
  // A path holding a NUL byte cannot be handed to the system as it is; resolving its prefix
  // instead would open another file.
  if (raw.find('\0') != std::string::npos) return make_error(os_error_text(EINVAL));
  // With a null buffer realpath allocates its result with malloc, so it has to be released with
  // std::free.
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(raw.c_str(), nullptr), &std::free);
  if (!resolved) return make_error(os_error_text(errno));
  return std::filesystem::path(resolved.get());
}

Result<FileMetadata> file_metadata(const std::filesystem::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return make_error(os_error_text(errno));
  return FileMetadata{kind_of(info), static_cast<uint64_t>(info.st_size)};
}

long long read_descriptor(int descriptor, void* buffer, size_t size) {
  return ::read(descriptor, buffer, size);
}

std::FILE* open_stdio_file(const std::filesystem::path& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

struct FolderReader::State {
  DIR* dir = nullptr;
  const dirent* entry = nullptr;
  std::string error;
  ~State() {
    if (dir != nullptr) closedir(dir);
  }
};

FolderReader::FolderReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
FolderReader::FolderReader(FolderReader&&) noexcept = default;
FolderReader& FolderReader::operator=(FolderReader&&) noexcept = default;
FolderReader::~FolderReader() = default;

Result<FolderReader> FolderReader::open(const std::filesystem::path& folder) {
  auto state = std::make_unique<State>();
  state->dir = opendir(folder.c_str());
  if (state->dir == nullptr) return make_error(os_error_text(errno));
  return FolderReader(std::move(state));
}

FolderReader::Step FolderReader::next() {
  for (;;) {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end.
    // Clearing errno first is what tells the two apart.
    errno = 0;
    state_->entry = readdir(state_->dir);
    if (state_->entry == nullptr) {
      if (errno == 0) return Step::End;
      state_->error = os_error_text(errno);
      return Step::Failed;
    }
    const std::string_view name(state_->entry->d_name);
    if (name != "." && name != "..") return Step::Entry;
  }
}

// The view points into the directory stream's entry, so copy it before the following next().
std::string_view FolderReader::name() const { return state_->entry->d_name; }

FileKind FolderReader::kind() {
  struct stat info {};
  // Flag 0 follows links: a link to a folder counts as Directory, a dangling one as Other.
  if (fstatat(dirfd(state_->dir), state_->entry->d_name, &info, 0) != 0) return FileKind::Other;
  return kind_of(info);
}

const std::string& FolderReader::error() const { return state_->error; }

}  // namespace orvane
