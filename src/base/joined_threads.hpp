// Threads that share one piece of work inside a scope: every one is joined when the scope ends,
// also when the calling thread throws, so none outlives the buffers it reads or writes.
#pragma once

#include <thread>
#include <utility>
#include <vector>

namespace orvane::base {

class JoinedThreads {
 public:
  JoinedThreads() = default;
  JoinedThreads(const JoinedThreads&) = delete;
  JoinedThreads& operator=(const JoinedThreads&) = delete;
  ~JoinedThreads() {
    for (std::thread& thread : threads_) thread.join();
  }

  // Runs body on a new thread. Throws std::system_error, as std::thread does, when the system
  // refuses one; body is then not run.
  template <typename Body>
  void start(Body&& body) {
    threads_.emplace_back(std::forward<Body>(body));
  }

 private:
  std::vector<std::thread> threads_;
};

}  // namespace orvane::base
