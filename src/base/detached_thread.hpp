// A thread of its own that nobody waits for, for work that reports through a channel.
//
// On Windows such threads are never detached: mingw-w64's winpthreads, under std::thread, loses a
// thread that is detached before it has started (measured under Wine with every core busy: one in
// 4 to 60 detached threads never ran; joined threads all ran), and threads made beside it with
// _beginthreadex can deadlock its thread-local keys at exit. So each thread is kept and joined by
// the next start after it has finished.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#ifndef _WIN32
#include <thread>
#endif

namespace orvane::base {

namespace detail {
// Joins the finished threads started before, then runs body on a new thread. Throws
// std::system_error, as std::thread does, when the system refuses one.
void start_kept_thread(std::function<void()> body);
}  // namespace detail

// Starts body on a thread that nobody waits for. Throws std::system_error, as std::thread does,
// when the system refuses a thread; body is then destroyed unstarted.
template <typename Body>
void start_detached_thread(Body&& body) {
#ifdef _WIN32
  // std::function needs a copyable callable: the body (often move-only) lives behind a pointer.
  auto owned = std::make_shared<std::optional<std::decay_t<Body>>>(std::forward<Body>(body));
  detail::start_kept_thread([owned] {
    (**owned)();
    owned->reset();  // the body's captures go before the thread counts as finished
  });
#else
  std::thread(std::forward<Body>(body)).detach();
#endif
}

}  // namespace orvane::base
