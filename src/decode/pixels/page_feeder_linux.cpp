#include "decode/pixels/page_feeder.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

namespace orvane::decode {
namespace {

// Below this the decoder's own page faults cost less than starting a thread.
constexpr size_t MIN_FED_BYTES = size_t{8} << 20;
// Pages mapped by one call; the feeder looks at the decoder's progress between calls.
constexpr size_t FEED_STEP = size_t{1} << 20;

}  // namespace

struct PageFeeder::State {
  uint8_t* begin = nullptr;  // the buffer's first whole page
  size_t length = 0;         // whole pages from begin
  size_t lead = 0;           // bytes from the buffer's start to begin
  size_t page = 0;
  std::mutex mutex;
  std::condition_variable wake;
  size_t reached = 0;  // bytes the decoder has written, from the buffer's start
  bool stop = false;
  std::thread thread;
  // After whole(): the first thread maps up to `down`, the second from `up` down to `up_to`.
  std::atomic<size_t> up{0};           // the end of the pages the first thread has mapped
  std::atomic<size_t> down{SIZE_MAX};  // the start of the pages the second thread has mapped
  std::atomic<bool> halt{false};
  std::thread second;

  // Maps from the end of the buffer down until it meets the first thread.
  void run_down() {
    size_t at = length;
    while (!halt.load(std::memory_order_relaxed)) {
      const size_t floor = up.load(std::memory_order_relaxed);
      if (at <= floor) return;
      const size_t from = at - std::min(FEED_STEP, at - floor);
#if defined(MADV_POPULATE_WRITE)
      if (::madvise(begin + from, at - from, MADV_POPULATE_WRITE) != 0) return;
#else
      return;
#endif
      at = from;
      down.store(at, std::memory_order_relaxed);
    }
  }

  // The end (from begin) of the whole pages wanted now.
  size_t wanted() const {
    const size_t limit = reached + FEED_AHEAD;
    return limit <= lead ? 0 : std::min(length, (limit - lead) & ~(page - 1));
  }

  void run() {
    size_t fed = 0;
    for (;;) {
      size_t target = 0;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return stop || wanted() > fed; });
        if (stop) return;
        target = wanted();
      }
      while (fed < target) {
        const size_t ceiling = std::min(target, down.load(std::memory_order_relaxed));
        if (fed >= ceiling) return;  // the second thread has mapped the rest
        const size_t step = std::min(FEED_STEP, ceiling - fed);
#if defined(MADV_POPULATE_WRITE)
        // Refused by kernels before 5.14 (EINVAL): the decoder then faults its pages in itself.
        if (::madvise(begin + fed, step, MADV_POPULATE_WRITE) != 0) return;
#else
        return;
#endif
        fed += step;
        up.store(fed, std::memory_order_relaxed);
        std::lock_guard lock(mutex);
        if (stop) return;
      }
      if (fed >= length) return;
    }
  }
};

PageFeeder::PageFeeder(const std::vector<uint8_t>& pixels) {
  if (pixels.capacity() < MIN_FED_BYTES) return;
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  if (page == 0 || (page & (page - 1)) != 0) return;
  const auto start = reinterpret_cast<uintptr_t>(pixels.data());
  const uintptr_t first = (start + page - 1) & ~uintptr_t{page - 1};
  const uintptr_t last = (start + pixels.capacity()) & ~uintptr_t{page - 1};
  if (last <= first) return;
  auto state = std::make_unique<State>();
  state->begin = reinterpret_cast<uint8_t*>(first);
  state->length = last - first;
  state->lead = first - start;
  state->page = page;
  state->reached = pixels.size();
  try {
    state->thread = std::thread([raw = state.get()] { raw->run(); });
  } catch (const std::system_error&) {
    return;  // no thread: the decoder faults its pages in itself
  }
  state_ = std::move(state);
}

PageFeeder::~PageFeeder() {
  if (!state_) return;
  state_->halt.store(true, std::memory_order_relaxed);
  if (state_->second.joinable()) state_->second.join();
  {
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
  }
  state_->wake.notify_one();
  state_->thread.join();
}

void PageFeeder::reached(size_t bytes) {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    if (bytes <= state_->reached) return;
    state_->reached = bytes;
  }
  state_->wake.notify_one();
}

void PageFeeder::whole() {
  if (!state_ || state_->second.joinable()) return;
  reached(SIZE_MAX - FEED_AHEAD);
  try {
    state_->second = std::thread([raw = state_.get()] { raw->run_down(); });
  } catch (const std::system_error&) {
    // one thread maps it all
  }
}

}  // namespace orvane::decode
