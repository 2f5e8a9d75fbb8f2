/*
 * Answers path, metadata and folder-listing questions through wide Win32 calls. Path queries share
 * one pattern: open_for_query gives a handle, HandleCloser owns it, and the answer is read from
 * the handle, or the thread's last error becomes the error text. A listing starts in
 * FolderReader::open, which checks the folder and fetches the first entry into State; next() hands
 * that entry out before it asks for more, and name() and kind() describe the entry next() last
 * stopped at. Links met in a listing go back through file_metadata.
 */
#include <windows.h>
#include <io.h>

#include <algorithm>

#include <string>

#include "base/file_system.hpp"
#include "base/os_error.hpp"
#include "base/path.hpp"
#include "base/utf8.hpp"

namespace orvane {

namespace {

// Owns one handle for a scope. It must not be copied, since both copies would close the same
// handle.
struct HandleCloser {
  HANDLE handle;
  ~HandleCloser() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

// Opens for metadata only (no read or write access), following links; folders too.
HANDLE open_for_query(const std::filesystem::path& given) {
  // c_str() would end at an embedded NUL and open a different, shorter name, so such a path is
  // refused with an error code the callers can report.
  if (given.native().find(L'\0') != std::wstring::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  const std::wstring path = system_path(given);
  // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS; sharing everything lets the
  // query work beside other users of the file.
  return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Call it directly after the failed call, before another Win32 call replaces the thread's error
// code.
std::string last_error_text() { return win32_error_text(GetLastError()); }

// A final path from GetFinalPathNameByHandleW without the \\?\ prefix it always carries.
std::wstring without_verbatim_prefix(std::wstring path) {
  // The longer prefix is tested first because the shorter one matches it too: \\?\UNC\server\share
  // becomes \\server\share, where cutting only four units would leave the relative path
  // UNC\server\share.
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

}  // namespace

Result<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  HandleCloser file{open_for_query(path)};
  if (file.handle == INVALID_HANDLE_VALUE) return make_error(last_error_text());
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(file.handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      if (GetLastError() != ERROR_MORE_DATA) return make_error(last_error_text());
      // Wine answers ERROR_MORE_DATA for a buffer too short, instead of the length it needs, and
      // for any final path of MAX_PATH units or more whatever the buffer: past the longest path
      // (32,767 UTF-16 units) the full path name (made absolute, links unresolved) stands in.
      if (buffer.size() > 32768) {
        return std::filesystem::path(without_verbatim_prefix(system_path(path)));
      }
      // Doubling from 260 units reaches 33280 after seven rounds, which is past the limit above,
      // so the loop ends.
      buffer.assign(buffer.size() * 2, L'\0');
      continue;
    }
    // On success the length leaves out the terminating NUL and is smaller than the buffer;
    // otherwise it is the size needed, and the call is repeated.
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.assign(length + 1, L'\0');
  }
  return std::filesystem::path(without_verbatim_prefix(std::move(buffer)));
}

Result<FileMetadata> file_metadata(const std::filesystem::path& path) {
  HandleCloser file{open_for_query(path)};
  if (file.handle == INVALID_HANDLE_VALUE) return make_error(last_error_text());
  FileMetadata metadata;
  // A device or pipe (NUL, CON, \\.\pipe\...) has no file information: it is simply not a file.
  if (GetFileType(file.handle) != FILE_TYPE_DISK) return metadata;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.handle, &info)) return make_error(last_error_text());
  metadata.kind =
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Directory : FileKind::Regular;
  // The high half is widened before the shift: high 1 and low 5 give 4294967301 bytes.
  metadata.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return metadata;
}

long long read_descriptor(int descriptor, void* buffer, size_t size) {
  // The cap keeps the count within _read's int result, so a larger request comes back short
  // without being at the end of the file.
  return ::_read(descriptor, buffer,
                 static_cast<unsigned>(std::min<size_t>(size, size_t{1} << 30)));
}

std::FILE* open_stdio_file(const std::filesystem::path& path, const char* mode) {
  std::wstring wide_mode;
  for (const char* c = mode; *c != '\0'; ++c) wide_mode.push_back(static_cast<wchar_t>(*c));
  // Without b the C runtime opens in text mode and translates line endings, so "r" becomes "rb".
  if (wide_mode.find(L'b') == std::wstring::npos) wide_mode.push_back(L'b');
  return _wfopen(system_path(path).c_str(), wide_mode.c_str());
}

struct FolderReader::State {
  std::filesystem::path folder;
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data{};
  bool first_pending = false;
  std::string name;
  std::string error;
  ~State() {
    // A search handle is closed with FindClose, not CloseHandle.
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
  }
};

// These members are defined here because unique_ptr needs the complete State to destroy it.
FolderReader::FolderReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
FolderReader::FolderReader(FolderReader&&) noexcept = default;
FolderReader& FolderReader::operator=(FolderReader&&) noexcept = default;
FolderReader::~FolderReader() = default;

Result<FolderReader> FolderReader::open(const std::filesystem::path& folder) {
  auto state = std::make_unique<State>();
  state->folder = folder;
  // FindFirstFileW on "folder\*" succeeds on a file's name too on some systems: ask first.
  const auto metadata = file_metadata(folder);
  if (!metadata) return make_error(metadata.error());
  if (metadata->kind != FileKind::Directory) return make_error(win32_error_text(ERROR_DIRECTORY));
  std::wstring pattern = folder.native();
  if (pattern.empty() || (pattern.back() != L'\\' && pattern.back() != L'/')) pattern += L'\\';
  pattern += L'*';
  pattern = system_path(std::filesystem::path(std::move(pattern)));
  state->find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &state->data,
                                 FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (state->find == INVALID_HANDLE_VALUE) {
    // A folder without a single entry, not even the dot names, is no error: find stays invalid and
    // next() reports End at once.
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return make_error(last_error_text());
  } else {
    state->first_pending = true;
  }
  return FolderReader(std::move(state));
}

FolderReader::Step FolderReader::next() {
  State& s = *state_;
  for (;;) {
    if (s.find == INVALID_HANDLE_VALUE) return Step::End;
    // FindFirstFileExW has already filled data with the first entry; advancing now would lose it.
    if (s.first_pending) {
      s.first_pending = false;
    } else if (!FindNextFileW(s.find, &s.data)) {
      if (GetLastError() == ERROR_NO_MORE_FILES) return Step::End;
      s.error = last_error_text();
      return Step::Failed;
    }
    const std::wstring_view wide(s.data.cFileName);
    if (wide == L"." || wide == L"..") continue;
    s.name = utf16_to_utf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
    return Step::Entry;
  }
}

std::string_view FolderReader::name() const { return state_->name; }

FileKind FolderReader::kind() {
  const DWORD attributes = state_->data.dwFileAttributes;
  // Tested before the directory bit, since a link to a folder can carry both. A link whose target
  // cannot be opened counts as Other.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // A symbolic link or junction: ask about what it names.
    std::wstring full = state_->folder.native();
    if (full.empty() || (full.back() != L'\\' && full.back() != L'/')) full += L'\\';
    full += state_->data.cFileName;
    const auto metadata = file_metadata(std::filesystem::path(full));
    return metadata ? metadata->kind : FileKind::Other;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Directory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return FileKind::Other;
  return FileKind::Regular;
}

const std::string& FolderReader::error() const { return state_->error; }

}  // namespace orvane
