// Linux open dialogs: the desktop portal first, then zenity, then kdialog, then nothing.
#ifndef _WIN32

#include "shell/dialogs.hpp"
#include "shell/dialog_requests.hpp"

namespace orvane::shell {
namespace {

std::optional<std::filesystem::path> pick(const dialogs::FileRequest& request) {
  dialogs::Answer answer = dialogs::portal_pick(request);
  if (answer.outcome == dialogs::Outcome::Unavailable) {
    answer = dialogs::helper_pick(dialogs::zenity_arguments(request));
  }
  if (answer.outcome == dialogs::Outcome::Unavailable) {
    answer = dialogs::helper_pick(dialogs::kdialog_arguments(request));
  }
  if (answer.outcome != dialogs::Outcome::Chosen) return std::nullopt;
  return answer.path;
}

}  // namespace

std::optional<std::filesystem::path> pick_file(std::string_view filter_name,
                                               std::span<const std::string_view> extensions) {
  dialogs::FileRequest request;
  request.filter_name = std::string(filter_name);
  for (std::string_view extension : extensions) request.extensions.emplace_back(extension);
  return pick(request);
}

std::optional<std::filesystem::path> pick_folder() {
  dialogs::FileRequest request;
  request.folder = true;
  return pick(request);
}

}  // namespace orvane::shell

#endif  // _WIN32
