// What both platforms' descriptor calls share: the owner of an open descriptor and the check of
// the file's kind.
#include <cerrno>
#include <utility>

#include "base/os_error.hpp"
#include "decode/read/open_descriptor.hpp"

namespace orvane {

Result<void> refuse_unless_regular(FileKind kind) {
  if (kind == FileKind::Regular) return Ok{};
  if (kind == FileKind::Directory) return make_error(os_error_text(EISDIR));
  return make_error(TEXT_NOT_A_REGULAR_FILE);
}

OpenedFile::OpenedFile(OpenedFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), size_(other.size_) {}

OpenedFile& OpenedFile::operator=(OpenedFile&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) close_descriptor(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    size_ = other.size_;
  }
  return *this;
}

OpenedFile::~OpenedFile() {
  if (descriptor_ >= 0) close_descriptor(descriptor_);
}

int OpenedFile::release() { return std::exchange(descriptor_, -1); }

}  // namespace orvane
