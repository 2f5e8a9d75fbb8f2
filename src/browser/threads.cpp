// Scan and decode threads. Both are detached; each owns its request and the sending end of its
// channel, and wakes the window after every delivered message.
#include "browser/threads.hpp"

#include <atomic>
#include <cerrno>
#include <exception>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "base/detached_thread.hpp"
#include "base/os_error.hpp"
#include "browser/texts.hpp"
#include "decode/decode.hpp"

namespace orvane::browser {

namespace {

void request_repaint(const RepaintHandle& repaint) {
  if (repaint) repaint->request_repaint();
}

bool is_cancelled(const CancelFlag& cancel) {
  return cancel && cancel->load(std::memory_order_relaxed);
}

std::atomic<size_t> live_threads{0};

// Counts one background thread from its making until its body, with every capture, is gone.
class LiveToken {
 public:
  LiveToken() { live_threads.fetch_add(1); }
  LiveToken(LiveToken&& other) noexcept : counted_(std::exchange(other.counted_, false)) {}
  LiveToken(const LiveToken&) = delete;
  LiveToken& operator=(const LiveToken&) = delete;
  LiveToken& operator=(LiveToken&&) = delete;
  ~LiveToken() {
    if (counted_) live_threads.fetch_sub(1);
  }

 private:
  bool counted_ = true;
};

// A body and its token; members go in reverse order, so the body's captures before the token.
template <typename Body>
struct Counted {
  LiveToken token;
  Body body;
  void operator()() { body(); }
};

// Starts a detached thread; when the system refuses one (no memory, a process or thread limit),
// the text saying so. The body is destroyed unstarted then, and with it its channel end.
template <typename Body>
std::optional<std::string> start_detached(Body&& body) {
  try {
    base::start_detached_thread(Counted<std::decay_t<Body>>{LiveToken{}, std::forward<Body>(body)});
    return std::nullopt;
  } catch (const std::system_error& error) {
    const int code = error.code().category() == std::generic_category() ||
                             error.code().category() == std::system_category()
                         ? error.code().value()
                         : EAGAIN;
    return TEXT_THREAD_NOT_STARTED + os_error_text(code);
  }
}

// A channel that already holds the one message a thread that never started would have sent.
template <typename Message>
Receiver<Message> failed_channel(Message message, std::optional<size_t> capacity) {
  auto [sender, receiver] = make_channel<Message>(capacity);
  sender.try_send(message);
  return std::move(receiver);
}

// Hands a decoding path's pictures to send_load_message as frames.
class RequestSink final : public decode::FrameSink {
 public:
  explicit RequestSink(DecodeRequest& request) : request_(request) {}
  bool deliver(decode::DecodedImage image) override {
    return send_load_message(request_, LoadFrame{std::move(image)});
  }
  bool cancelled() const override { return is_cancelled(request_.cancel); }

 private:
  DecodeRequest& request_;
};

void run_scan(const std::filesystem::path& path, Sender<ScanMessage>& sender,
              const ScanStep& step) {
  std::optional<ScanMessage> message;
  try {
    Result<FolderListing> result = step(path);
    if (result) {
      message.emplace(ScanListed{std::move(result).value()});
    } else {
      message.emplace(ScanFailed{result.error()});
    }
  } catch (...) {
    message.emplace(ScanFailed{TEXT_SCAN_INTERNAL_FAILURE});
  }
  // Never waits; a receiver released by a newer scan makes this a silent discard.
  sender.try_send(*message);
}

void run_decode(DecodeRequest& request, const DecodeStep& step) {
  std::unique_lock<std::mutex> lock(decode_lock(), std::defer_lock);
  for (;;) {
    if (is_cancelled(request.cancel)) return;
    if (lock.try_lock()) break;
    std::this_thread::sleep_for(RETRY_INTERVAL);
  }
  std::optional<std::string> error;
  try {
    RequestSink sink(request);
    error = step(request.job, sink);
  } catch (...) {
    error = TEXT_DECODE_INTERNAL_FAILURE;
  }
  if (error) send_load_message(request, LoadFailed{std::move(*error)});
  // The lock is released here, before the request (and with it the sending end) goes.
}

}  // namespace

size_t background_threads() { return live_threads.load(); }

bool wait_for_background_threads(std::chrono::steady_clock::time_point deadline) {
  while (live_threads.load() > 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::mutex& decode_lock() {
  // Created on first use and never destroyed, so a detached decode thread still running at exit
  // never touches a destroyed lock.
  static std::mutex* const lock = new std::mutex;
  return *lock;
}

Receiver<ScanMessage> spawn_scan(std::filesystem::path path, RepaintHandle repaint) {
  return spawn_scan(std::move(path), std::move(repaint), &scan_folder);
}

Receiver<ScanMessage> spawn_scan(std::filesystem::path path, RepaintHandle repaint, ScanStep step) {
  auto [sender, receiver] = make_channel<ScanMessage>(std::nullopt);
  RepaintHandle wake = repaint;
  const auto failure =
      start_detached([path = std::move(path), sender = std::move(sender),
                      repaint = std::move(repaint), step = std::move(step)]() mutable {
        try {
          run_scan(path, sender, step);
        } catch (...) {
          // try_send itself failed (no memory); nothing can be delivered any more.
        }
        request_repaint(repaint);
      });
  if (failure) {
    // Delivered like the scan's own result: the window is woken to take it.
    auto failed = failed_channel<ScanMessage>(ScanFailed{*failure}, std::nullopt);
    request_repaint(wake);
    return failed;
  }
  return std::move(receiver);
}

PendingLoad spawn_decode(std::filesystem::path path, RepaintHandle repaint, float svg_scale,
                         uint64_t max_texture_side, DisplayRequest display) {
  return spawn_decode(std::move(path), std::move(repaint), svg_scale, max_texture_side,
                      &decode::decode_picture, std::move(display));
}

PendingLoad spawn_decode(std::filesystem::path path, RepaintHandle repaint, float svg_scale,
                         uint64_t max_texture_side, DecodeStep step, DisplayRequest display) {
  auto [sender, receiver] = make_channel<LoadMessage>(size_t{1});
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  RepaintHandle wake = repaint;
  decode::DecodeJob job{std::move(path), svg_scale, max_texture_side, std::move(display.target),
                        display.only};
  job.display_profile = std::move(display.profile);
  DecodeRequest request{std::move(job), cancel, std::move(sender), std::move(repaint)};
  const auto failure =
      start_detached([request = std::move(request), step = std::move(step)]() mutable {
        try {
          run_decode(request, step);
        } catch (...) {
          // Only the final send can get here (no memory for the text); the lock is already free.
        }
      });
  if (failure) {
    PendingLoad failed(failed_channel<LoadMessage>(LoadFailed{*failure}, size_t{1}),
                       std::move(cancel));
    request_repaint(wake);
    return failed;
  }
  return PendingLoad(std::move(receiver), std::move(cancel));
}

bool send_load_message(DecodeRequest& request, LoadMessage message) {
  for (;;) {
    if (is_cancelled(request.cancel)) return false;
    switch (request.sender.send_waiting(message, ROOM_WAIT_LIMIT)) {
      case SendStatus::Sent:
        request_repaint(request.repaint);
        return true;
      case SendStatus::Closed:
        return false;
      case SendStatus::Full:
        break;
    }
  }
}

}  // namespace orvane::browser
