// The Linux open dialogs' inner steps: one request, three ways of showing it (xdg-desktop-portal,
// zenity, kdialog), each saying whether it could be shown at all.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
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

// The portal answers OpenFile with its request handle at once, before it shows anything; only the
// first call of a session may have to wait for the portal service to start (about a second).
// Five seconds is several times that, and still short of the ten seconds after which a person
// facing a window that does not respond gives up on it; past it the next way is tried.
inline constexpr std::chrono::milliseconds PORTAL_CALL_TIMEOUT{5000};

struct PortalWait {
  // Bound from the start until the portal has taken the request.
  std::chrono::milliseconds call_timeout = PORTAL_CALL_TIMEOUT;
  // Asked about ten times a second while the person chooses; true ends the wait as Cancelled
  // and asks the portal to close its dialog.
  std::function<bool()> cancel;
};

// org.freedesktop.portal.FileChooser.OpenFile on the session bus. Unavailable when there is no bus,
// no portal, the portal reports an error, or it has not taken the request within the time-out.
Answer portal_pick(const FileRequest& request, const PortalWait& control = {});

// The argument vectors of the helper programs (program name first).
std::vector<std::string> zenity_arguments(const FileRequest& request);
std::vector<std::string> kdialog_arguments(const FileRequest& request);
// Runs a helper found on PATH with an argument vector (no shell) and reads its stdout. Unavailable
// when it cannot be started; a non-zero exit status is Cancelled. `cancel` is asked about ten
// times a second while the helper runs; true ends it (Cancelled).
Answer helper_pick(const std::vector<std::string>& arguments,
                   const std::function<bool()>& cancel = {});

}  // namespace orvane::shell::dialogs
