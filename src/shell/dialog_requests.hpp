// The Linux open dialogs' inner steps: one request, three ways of showing it (xdg-desktop-portal,
// zenity, kdialog), each saying whether it could be shown at all.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::shell::dialogs {

struct FileRequest {
  bool folder = false;                  // pick a folder instead of one existing file
  std::string filter_name;              // files only
  std::vector<std::string> extensions;  // without dots
};

enum class Outcome { Chosen, Cancelled, Unavailable };

struct Answer {
  Outcome outcome = Outcome::Unavailable;
  std::optional<std::filesystem::path> path;  // with Chosen
};

// A glob matching "*.<extension>" whatever the letter case, e.g. "*.[jJ][pP][gG]".
std::string case_insensitive_glob(std::string_view extension);

// org.freedesktop.portal.FileChooser.OpenFile on the session bus. Unavailable when there is no bus,
// no portal, or the portal reports an error.
Answer portal_pick(const FileRequest& request);

// The argument vectors of the helper programs (program name first).
std::vector<std::string> zenity_arguments(const FileRequest& request);
std::vector<std::string> kdialog_arguments(const FileRequest& request);
// Runs a helper found on PATH with an argument vector (no shell) and reads its stdout. Unavailable
// when it cannot be started; a non-zero exit status is Cancelled.
Answer helper_pick(const std::vector<std::string>& arguments);

}  // namespace orvane::shell::dialogs
