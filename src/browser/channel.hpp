// Channel<T>: a thread-safe queue with one sender and one receiver, of capacity one or unbounded.
// Receives never wait; a send waits for room only when asked to (send_waiting). Dropping the
// receiver closes the channel for the sender; dropping the sender lets the receiver see Closed
// once the queue is empty.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace orvane::browser {

enum class SendStatus { Sent, Full, Closed };
enum class RecvStatus { Value, Empty, Closed };

namespace detail {
template <typename T>
struct ChannelState {
  explicit ChannelState(std::optional<size_t> cap) : capacity(cap) {}
  std::mutex mutex;
  std::deque<T> queue;
  std::optional<size_t> capacity;  // absent: unbounded
  bool receiver_alive = true;
  bool sender_alive = true;
  std::condition_variable room_or_closed;  // a value taken, or the receiver gone
  bool full() const { return capacity && queue.size() >= *capacity; }
};
}  // namespace detail

template <typename T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender() { release(); }

  // Puts the value into the channel without waiting. On Full or Closed the value stays with the
  // caller (value is left untouched), so it can be sent again.
  SendStatus try_send(T& value) {
    if (!state_) return SendStatus::Closed;
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return SendStatus::Closed;
    if (state_->full()) return SendStatus::Full;
    state_->queue.push_back(std::move(value));
    return SendStatus::Sent;
  }
  SendStatus try_send(T&& value) { return try_send(value); }

  // As try_send, but while the channel is full it waits for room or for the receiver to go, for
  // at most `limit`: Full when the limit passed first.
  SendStatus send_waiting(T& value, std::chrono::milliseconds limit) {
    if (!state_) return SendStatus::Closed;
    std::unique_lock lock(state_->mutex);
    state_->room_or_closed.wait_for(lock, limit,
                                    [&] { return !state_->receiver_alive || !state_->full(); });
    if (!state_->receiver_alive) return SendStatus::Closed;
    if (state_->full()) return SendStatus::Full;
    state_->queue.push_back(std::move(value));
    return SendStatus::Sent;
  }

  bool receiver_alive() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_alive;
  }

 private:
  void release() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_alive = false;
    }
    state_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { release(); }

  struct Received {
    RecvStatus status;
    std::optional<T> value;
  };

  // Takes one value without waiting: Value, Empty (nothing yet, sender alive) or Closed (nothing
  // and the sender is gone).
  Received try_recv() {
    if (!state_) return {RecvStatus::Closed, std::nullopt};
    std::lock_guard lock(state_->mutex);
    if (!state_->queue.empty()) {
      Received r{RecvStatus::Value, std::move(state_->queue.front())};
      state_->queue.pop_front();
      state_->room_or_closed.notify_all();
      return r;
    }
    return {state_->sender_alive ? RecvStatus::Empty : RecvStatus::Closed, std::nullopt};
  }

  size_t queued() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
  }

  // True when nothing is queued and the sender is gone: try_recv would say Closed. Takes nothing.
  bool finished() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->queue.empty() && !state_->sender_alive;
  }

 private:
  void release() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);  // queued messages are discarded with the receiver
      state_->room_or_closed.notify_all();
    }
    state_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

// A channel holding at most `capacity` values, or any number when capacity is absent.
template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::optional<size_t> capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace orvane::browser
