#include "base/detached_thread.hpp"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace orvane::base::detail {

namespace {

struct Kept {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> finished;
};

struct Registry {
  std::mutex mutex;
  std::list<Kept> threads;
};

// Never destroyed: a thread still running at exit stays joinable without std::terminate.
Registry& registry() {
  static Registry* const kept = new Registry;
  return *kept;
}

}  // namespace

void start_kept_thread(std::function<void()> body) {
  Registry& kept = registry();
  std::lock_guard lock(kept.mutex);
  for (auto it = kept.threads.begin(); it != kept.threads.end();) {
    if (it->finished->load()) {
      it->thread.join();  // it has returned from its body; this only waits for its exit
      it = kept.threads.erase(it);
    } else {
      ++it;
    }
  }
  auto finished = std::make_shared<std::atomic<bool>>(false);
  // Reserved first, so a refused thread leaves no entry behind.
  kept.threads.push_back(Kept{std::thread(), finished});
  try {
    kept.threads.back().thread = std::thread([body = std::move(body), finished]() mutable {
      body();
      body = nullptr;
      finished->store(true);
    });
  } catch (...) {
    kept.threads.pop_back();
    throw;
  }
}

}  // namespace orvane::base::detail
