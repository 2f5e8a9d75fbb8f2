// Native open dialogs, modal on the UI thread. Linux: xdg-desktop-portal FileChooser over D-Bus,
// then zenity, then kdialog, then nothing. Windows: IFileOpenDialog.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane::shell {

// One existing file, filtered by one named filter of extensions (without dots, matched without
// regard to letter case). Nothing when cancelled or when no dialog can be shown.
std::optional<std::filesystem::path> pick_file(std::string_view filter_name,
                                               std::span<const std::string_view> extensions);
std::optional<std::filesystem::path> pick_folder();

}  // namespace orvane::shell
