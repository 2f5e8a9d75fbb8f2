// Linux open dialogs: the desktop portal first, then zenity, then kdialog, then nothing.
#ifndef _WIN32

#include <SDL.h>

#include "shell/dialog_requests.hpp"
#include "shell/dialogs.hpp"

namespace orvane::shell {
namespace {

int drop_escape(void* user_data, SDL_Event* event) {
  auto* asked = static_cast<bool*>(user_data);
  if ((event->type == SDL_KEYDOWN || event->type == SDL_KEYUP) &&
      event->key.keysym.sym == SDLK_ESCAPE) {
    *asked = true;
    return 0;
  }
  if (event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_CLOSE) *asked = true;
  return 1;
}

// While a dialog is open the frame loop does not run, but the viewer's own window still takes a
// close request or Escape as "stop waiting for the dialog". A close request stays queued, so the
// loop ends the program once the dialog is gone; Escape is used up here.
bool window_asks_to_cancel() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
  SDL_PumpEvents();
  bool asked = false;
  SDL_FilterEvents(drop_escape, &asked);
  return asked || SDL_HasEvent(SDL_QUIT) == SDL_TRUE;
}

std::optional<std::filesystem::path> pick(const dialogs::FileRequest& request) {
  dialogs::PortalWait control;
  control.cancel = window_asks_to_cancel;
  dialogs::Answer answer = dialogs::portal_pick(request, control);
  if (answer.outcome == dialogs::Outcome::Unavailable) {
    answer = dialogs::helper_pick(dialogs::zenity_arguments(request), control.cancel);
  }
  if (answer.outcome == dialogs::Outcome::Unavailable) {
    answer = dialogs::helper_pick(dialogs::kdialog_arguments(request), control.cancel);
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
