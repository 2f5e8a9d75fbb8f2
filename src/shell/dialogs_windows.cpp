// Windows open dialogs: the common item dialog (IFileOpenDialog), modal on the UI thread, with no
// owner window, title or starting folder set.
#ifdef _WIN32

#include <windows.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "base/path.hpp"
#include "base/utf8.hpp"
#include "shell/dialogs.hpp"

namespace orvane::shell {
namespace {

// Dialog texts in the UTF-16 the COM interfaces take, through the program's one converter.
std::wstring widen(std::string_view utf8) {
  const std::u16string wide = utf8_to_utf16(utf8);
  return std::wstring(wide.begin(), wide.end());
}

// COM for the duration of one dialog; S_FALSE (already initialised) also needs CoUninitialize.
class ComScope {
 public:
  ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComScope() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT hr_;
};

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (p_ != nullptr) p_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T** put() { return &p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

std::optional<std::filesystem::path> show(bool folder, std::string_view filter_name,
                                          std::span<const std::string_view> extensions) {
  ComScope com;
  ComPtr<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(dialog.put())))) {
    return std::nullopt;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  if (FAILED(dialog->GetOptions(&options))) return std::nullopt;
  options |= FOS_FORCEFILESYSTEM;
  options |= folder ? FOS_PICKFOLDERS : FOS_FILEMUSTEXIST;
  if (FAILED(dialog->SetOptions(options))) return std::nullopt;

  // The filter strings must live until Show returns.
  const std::wstring name = widen(filter_name);
  std::wstring patterns;
  for (std::string_view extension : extensions) {
    if (!patterns.empty()) patterns += L';';
    patterns += L"*." + widen(extension);
  }
  if (!folder) {
    const COMDLG_FILTERSPEC filter{name.c_str(), patterns.c_str()};
    if (FAILED(dialog->SetFileTypes(1, &filter))) return std::nullopt;
  }
  if (FAILED(dialog->Show(nullptr))) return std::nullopt;  // cancelled or failed

  ComPtr<IShellItem> item;
  if (FAILED(dialog->GetResult(item.put()))) return std::nullopt;
  PWSTR chosen = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &chosen)) || chosen == nullptr) {
    return std::nullopt;
  }
  std::filesystem::path path = path_from_wide(chosen);
  CoTaskMemFree(chosen);
  return path;
}

}  // namespace

std::optional<std::filesystem::path> pick_file(std::string_view filter_name,
                                               std::span<const std::string_view> extensions) {
  return show(false, filter_name, extensions);
}

std::optional<std::filesystem::path> pick_folder() { return show(true, {}, {}); }

}  // namespace orvane::shell

#endif  // _WIN32
