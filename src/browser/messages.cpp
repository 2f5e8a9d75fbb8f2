// PendingLoad: releasing a load raises its cancel flag first, so its decode thread stops at its
// next send (or before decoding) even while the channel is being closed.
#include "browser/messages.hpp"

namespace orvane::browser {

namespace {
void raise(const CancelFlag& flag) {
  if (flag) flag->store(true, std::memory_order_relaxed);
}
}  // namespace

PendingLoad& PendingLoad::operator=(PendingLoad&& other) noexcept {
  if (this != &other) {
    raise(cancel);
    receiver = std::move(other.receiver);
    cancel = std::move(other.cancel);
  }
  return *this;
}

PendingLoad::~PendingLoad() { raise(cancel); }

}  // namespace orvane::browser
