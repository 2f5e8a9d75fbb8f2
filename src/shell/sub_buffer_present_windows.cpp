// Windows: WGL has no way to present a part of the back buffer that every driver offers, so
// frames are presented whole.
#include "shell/sub_buffer_present.hpp"

namespace orvane::shell {

SubBufferPresenter::SubBufferPresenter(SDL_Window*) {}

void SubBufferPresenter::present(int, int, int, int) const {}

}  // namespace orvane::shell
