// Scan and decode threads, the decode lock, cancel flags and capacity-one load channels. Built to
// run under ThreadSanitizer: every test waits for the threads it started to end.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/os_error.hpp"
#include "browser/texts.hpp"
#include "browser/threads.hpp"
#include "common/child_exit.hpp"
#include "common/process_memory.hpp"
#include "common/system_texts.hpp"
#include "support_png.hpp"
#include "support_temp_folder.hpp"

namespace orvane::browser {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Checks how scans and decodes on their own threads hand over messages, ask for repaints and stop
// once their load is cancelled or replaced. Most tests pass in a small step instead of the real
// work, hold it back with a gate or the decode lock, and read the channel by polling. These steps
// often capture the test's local variables by reference, so a test has to see the channel close,
// the step's token expire or the thread join before it returns. The last tests refuse the process
// a new thread and decode real PNG files.
constexpr auto PATIENCE = 20s;  // only reached when something hangs

// Counts the wake-ups meant for the window. The counter is atomic because worker threads raise it
// while the test thread polls it.
class CountingRepaint final : public RepaintRequester {
 public:
  void request_repaint() override { count_.fetch_add(1); }
  int count() const { return count_.load(); }

 private:
  std::atomic<int> count_{0};
};

// Polls until the predicate holds and returns false once the time is up, so callers assert on the
// result. The predicate runs on the calling thread while workers are still active, so whatever it
// reads must be atomic or locked.
template <typename Predicate>
bool eventually(Predicate predicate) {
  const auto deadline = Clock::now() + PATIENCE;
  while (!predicate()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The next message on a channel; absent when the channel closes (or nothing comes in time).
template <typename T>
std::optional<T> next_message(Receiver<T>& receiver) {
  // The receiver is polled, not blocked on, so a thread that never sends ends as a test failure
  // and not as a hang.
  const auto deadline = Clock::now() + PATIENCE;
  for (;;) {
    auto received = receiver.try_recv();
    if (received.status == RecvStatus::Value) return std::move(received.value);
    if (received.status == RecvStatus::Closed) return std::nullopt;
    if (Clock::now() > deadline) {
      // An absent result normally means that the channel closed. The recorded failure keeps a
      // timeout from passing as a close in closes_empty.
      ADD_FAILURE() << "no message in time";
      return std::nullopt;
    }
    std::this_thread::sleep_for(1ms);
  }
}

// True when the channel closes with no further message.
template <typename T>
bool closes_empty(Receiver<T>& receiver) {
  // Waits for the close as well. If a message does come, it is taken off the channel and lost, and
  // the result is false.
  return !next_message(receiver).has_value();
}

// Holds a step at a chosen point until the test lets it go on. Once opened it stays open, so a
// wait that begins after the opening returns at once.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    // The flag is tested under the mutex before sleeping and after each wake-up, so neither an
    // early opening nor a spurious wake-up upsets the wait.
    changed_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// A token the test keeps a weak reference to; the thread holding the step that captured it has
// ended once the reference expires.
struct Lifetime {
  // The test must reset its own token after the step has captured a copy. Otherwise the count
  // never falls to zero and ended() stays false. The token is declared before the watch because
  // the watch is initialised from it.
  std::shared_ptr<int> token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  bool ended() const { return watch.expired(); }
};

FolderListing listing_named(const char* folder) {
  FolderListing listing;
  listing.folder = folder;
  listing.files = {std::filesystem::path(folder) / "a.png"};
  return listing;
}

// Builds a one-row picture whose width serves as its label, so a test can tell which frame
// arrived. The pixel buffer has four bytes for each pixel, for example 12 bytes of value 3 for
// width 3.
decode::DecodedImage frame_of_width(uint32_t width) {
  decode::DecodedImage image;
  image.width = width;
  image.height = 1;
  image.pixels.assign(size_t{width} * 4, static_cast<uint8_t>(width));
  image.source_width = width;
  image.source_height = 1;
  return image;
}

// Gives 0 for an absent message and for a failure. The test frames have widths of at least 1, so 0
// cannot match an expected frame.
uint32_t frame_width(const std::optional<LoadMessage>& message) {
  if (!message || !std::holds_alternative<LoadFrame>(*message)) return 0;
  return std::get<LoadFrame>(*message).image.width;
}

// ---- scan threads --------------------------------------------------------------------------

TEST(ScanThreadTest, DeliversTheListingThenRepaints) {
  testing::TempFolder temp;
  temp.write("b.png");
  temp.write("a.png");
  auto repaint = std::make_shared<CountingRepaint>();
  auto receiver = spawn_scan(temp.path() / "b.png", repaint);
  auto message = next_message(receiver);
  ASSERT_TRUE(message && std::holds_alternative<ScanListed>(*message));
  const FolderListing& listing = std::get<ScanListed>(*message).listing;
  EXPECT_EQ(listing.folder, temp.path());
  ASSERT_EQ(listing.files.size(), 2u);
  // The files are listed as a.png, b.png, so the opened b.png is at index 1 although it was
  // written first.
  EXPECT_EQ(listing.current_index, 1u);
  // The count is read after the close because the message can be received before the thread has
  // asked for its repaint.
  EXPECT_TRUE(closes_empty(receiver));
  EXPECT_EQ(repaint->count(), 1);
}

TEST(ScanThreadTest, FailureArrivesAsItsText) {
  testing::TempFolder temp;
  auto repaint = std::make_shared<CountingRepaint>();
  auto receiver = spawn_scan(temp.path() / "absent.png", repaint);
  auto message = next_message(receiver);
  ASSERT_TRUE(message && std::holds_alternative<ScanFailed>(*message));
  EXPECT_EQ(std::get<ScanFailed>(*message).text,
            TEXT_CANNOT_OPEN_PATH + test_support::text_file_not_found());
  EXPECT_TRUE(closes_empty(receiver));
  EXPECT_EQ(repaint->count(), 1);
}

TEST(ScanThreadTest, ExceptionInTheScanBecomesFailed) {
  auto repaint = std::make_shared<CountingRepaint>();
  auto receiver = spawn_scan(
      "x", repaint,
      [](const std::filesystem::path&) -> Result<FolderListing> { throw std::bad_alloc(); });
  auto message = next_message(receiver);
  ASSERT_TRUE(message && std::holds_alternative<ScanFailed>(*message));
  EXPECT_FALSE(std::get<ScanFailed>(*message).text.empty());
  EXPECT_TRUE(closes_empty(receiver));
  EXPECT_EQ(repaint->count(), 1);
}

enum class Finish { OlderFirst, OlderLast };

// Runs the same test for both orders: the older scan has finished with its listing unread, or it
// is still at work when the newer one replaces it.
class NewestScanTest : public ::testing::TestWithParam<Finish> {};

// The application keeps only the newest scan's receiver; replacing it drops the older one.
TEST_P(NewestScanTest, OnlyTheNewestListingArrives) {
  auto repaint = std::make_shared<CountingRepaint>();
  // The older step uses this gate by reference, so the test may not return before that step has
  // passed it. The wait for two repaints at the end sees to that.
  Gate older_may_finish;
  Receiver<ScanMessage> scan_receiver =
      spawn_scan("older", repaint, [&](const std::filesystem::path&) -> Result<FolderListing> {
        older_may_finish.wait();
        return listing_named("/older");
      });
  if (GetParam() == Finish::OlderFirst) {
    older_may_finish.open();
    // The repaint follows the send, so a count of 1 means that the listing is already in the
    // channel.
    ASSERT_TRUE(eventually([&] { return repaint->count() == 1; }));
    ASSERT_EQ(scan_receiver.queued(), 1u);  // finished, its listing waiting unread
  }
  // The assignment destroys the older receiver. A listing waiting there goes with it, and a scan
  // still running finds its channel closed when it tries to send.
  scan_receiver = spawn_scan("newer", repaint, [](const std::filesystem::path&) {
    return Result<FolderListing>(listing_named("/newer"));
  });
  auto message = next_message(scan_receiver);
  ASSERT_TRUE(message && std::holds_alternative<ScanListed>(*message));
  EXPECT_EQ(std::get<ScanListed>(*message).listing.folder, "/newer");
  // In this order the older scan ends after the newer listing has been taken, and its late result
  // must still not show up in the new channel.
  if (GetParam() == Finish::OlderLast) older_may_finish.open();
  // Both threads ask for a repaint, the older one although its send was refused.
  ASSERT_TRUE(eventually([&] { return repaint->count() == 2; }));
  EXPECT_TRUE(closes_empty(scan_receiver));
}

INSTANTIATE_TEST_SUITE_P(Orders, NewestScanTest,
                         ::testing::Values(Finish::OlderFirst, Finish::OlderLast));

// ---- decode threads ------------------------------------------------------------------------

TEST(DecodeThreadTest, StepSeesTheRequestAndItsFramesArrive) {
  auto repaint = std::make_shared<CountingRepaint>();
  // The step writes these two plain variables on the decode thread. They are read only after the
  // channel has closed, when the step has returned.
  decode::DecodeJob seen;
  bool cancelled_before = true;
  auto pending = spawn_decode("/p/drawing.svg", repaint, 2.5f, 777,
                              [&](const decode::DecodeJob& job, decode::FrameSink& sink) {
                                seen = job;
                                cancelled_before = sink.cancelled();
                                sink.deliver(frame_of_width(3));
                                return std::optional<std::string>();
                              });
  EXPECT_EQ(frame_width(next_message(pending.receiver)), 3u);
  EXPECT_TRUE(closes_empty(pending.receiver));
  EXPECT_EQ(seen.path, "/p/drawing.svg");
  EXPECT_EQ(seen.svg_scale, 2.5f);
  EXPECT_EQ(seen.max_texture_side, 777u);
  EXPECT_FALSE(cancelled_before);
  EXPECT_EQ(repaint->count(), 1);
}

TEST(DecodeThreadTest, ErrorTextIsSentOnceWithoutFrames) {
  auto repaint = std::make_shared<CountingRepaint>();
  auto pending =
      spawn_decode("x.png", repaint, 1.0f, 4096, [](const decode::DecodeJob&, decode::FrameSink&) {
        return std::optional<std::string>("broken picture");
      });
  auto message = next_message(pending.receiver);
  ASSERT_TRUE(message && std::holds_alternative<LoadFailed>(*message));
  EXPECT_EQ(std::get<LoadFailed>(*message).text, "broken picture");
  EXPECT_TRUE(closes_empty(pending.receiver));
  EXPECT_EQ(repaint->count(), 1);
}

TEST(DecodeThreadTest, WaitsForTheLockBeforeDecoding) {
  auto repaint = std::make_shared<CountingRepaint>();
  std::unique_lock hold(decode_lock());
  // Lowered just before the lock is let go: a decode that starts while it is still up ran
  // without the lock, and the decode itself records that.
  std::atomic<bool> lock_held{true};
  std::atomic<int> calls{0};
  std::atomic<int> calls_under_our_lock{0};
  auto pending = spawn_decode("x.png", repaint, 1.0f, 4096,
                              [&](const decode::DecodeJob&, decode::FrameSink& sink) {
                                if (lock_held.load()) calls_under_our_lock.fetch_add(1);
                                calls.fetch_add(1);
                                sink.deliver(frame_of_width(1));
                                return std::optional<std::string>();
                              });
  // The lock is held over several of the thread's retries, so a thread that did not wait for it
  // would have started meanwhile.
  std::this_thread::sleep_for(5 * RETRY_INTERVAL);
  EXPECT_EQ(pending.receiver.queued(), 0u);
  lock_held = false;
  hold.unlock();
  EXPECT_EQ(frame_width(next_message(pending.receiver)), 1u);
  EXPECT_TRUE(closes_empty(pending.receiver));
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(calls_under_our_lock.load(), 0) << "the decode ran while the lock was held";
}

TEST(DecodeThreadTest, LoadCancelledWhileWaitingEndsWithoutDecodingOrSending) {
  auto repaint = std::make_shared<CountingRepaint>();
  std::unique_lock hold(decode_lock());
  std::atomic<int> calls{0};
  auto pending =
      spawn_decode("x.png", repaint, 1.0f, 4096, [&](const decode::DecodeJob&, decode::FrameSink&) {
        calls.fetch_add(1);
        return std::optional<std::string>("should not run");
      });
  std::this_thread::sleep_for(2 * RETRY_INTERVAL);
  const auto cancelled_at = Clock::now();
  pending.cancel->store(true);
  // The thread ends while this test still holds the lock: it never waits for the lock itself.
  EXPECT_TRUE(closes_empty(pending.receiver));
  // One retry interval plus scheduling: far below this bound, which only a thread waiting for
  // the lock (held here for the whole test) would reach.
  EXPECT_LT(Clock::now() - cancelled_at, 2s);
  hold.unlock();
  EXPECT_EQ(calls.load(), 0);
  EXPECT_EQ(repaint->count(), 0);
}

TEST(DecodeThreadTest, ChannelHoldsAtMostOneFrame) {
  auto repaint = std::make_shared<CountingRepaint>();
  constexpr uint32_t FRAMES = 20;
  std::atomic<uint32_t> attempts{0};
  std::atomic<uint32_t> taken{0};         // frames the test has taken
  std::atomic<uint32_t> offers_ahead{0};  // offers of frame i before frame i - 2 was taken
  auto pending = spawn_decode("anim.gif", repaint, 1.0f, 4096,
                              [&](const decode::DecodeJob&, decode::FrameSink& sink) {
                                for (uint32_t i = 1; i <= FRAMES; ++i) {
                                  attempts.fetch_add(1);
                                  if (i > 2 && taken.load() < i - 2) offers_ahead.fetch_add(1);
                                  if (!sink.deliver(frame_of_width(i))) break;
                                }
                                return std::optional<std::string>();
                              });
  // Once the second frame is offered (seen here), it waits for room: the decode goes no further
  // until the first is taken. Each frame is counted here as it is taken, and every
  // offer the decode makes is checked against that count when it is made: frame i may be
  // offered only once frame i - 2 has been taken (frame i - 1 then fills the one place).
  ASSERT_TRUE(eventually([&] { return pending.receiver.queued() == 1 && attempts.load() == 2; }));
  std::this_thread::sleep_for(5 * RETRY_INTERVAL);  // time to run ahead, were it able to
  EXPECT_EQ(pending.receiver.queued(), 1u);
  for (uint32_t i = 1; i <= FRAMES; ++i) {
    EXPECT_LE(pending.receiver.queued(), 1u);
    // Counted just before the take: counted after it, the decode could offer the next frame in
    // between and be judged by a count one short (seen on two busy cores).
    taken.fetch_add(1);
    EXPECT_EQ(frame_width(next_message(pending.receiver)), i);
  }
  EXPECT_TRUE(closes_empty(pending.receiver));
  EXPECT_EQ(offers_ahead.load(), 0u) << "a frame was offered before the one two back was taken";
  EXPECT_EQ(repaint->count(), static_cast<int>(FRAMES));
}

TEST(DecodeThreadTest, SinkReportsCancellation) {
  auto repaint = std::make_shared<CountingRepaint>();
  Lifetime lifetime;
  std::atomic<bool> saw_cancel{false};
  std::atomic<bool> later_delivery{true};
  auto pending =
      spawn_decode("anim.gif", repaint, 1.0f, 4096,
                   [&, token = lifetime.token](const decode::DecodeJob&, decode::FrameSink& sink) {
                     sink.deliver(frame_of_width(1));
                     saw_cancel = eventually([&] { return sink.cancelled(); });
                     later_delivery = sink.deliver(frame_of_width(2));
                     return std::optional<std::string>();
                   });
  lifetime.token.reset();
  EXPECT_EQ(frame_width(next_message(pending.receiver)), 1u);
  pending.cancel->store(true);
  ASSERT_TRUE(eventually([&] { return lifetime.ended(); }));
  EXPECT_TRUE(saw_cancel.load());
  EXPECT_FALSE(later_delivery.load());
  EXPECT_TRUE(closes_empty(pending.receiver));
}

TEST(DecodeThreadTest, SteppingWhileTheFirstLoadWaitsShowsOnlyTheSecond) {
  auto repaint = std::make_shared<CountingRepaint>();
  // Held across both spawns, so the first load is still waiting for the lock when the second one
  // replaces it.
  std::unique_lock hold(decode_lock());
  Lifetime first;
  std::atomic<int> first_calls{0};
  std::optional<PendingLoad> pending_load;
  pending_load.emplace(spawn_decode(
      "first.png", repaint, 1.0f, 4096,
      [&first_calls, token = first.token](const decode::DecodeJob&, decode::FrameSink& sink) {
        first_calls.fetch_add(1);
        sink.deliver(frame_of_width(1));
        return std::optional<std::string>();
      }));
  first.token.reset();
  pending_load = spawn_decode("second.png", repaint, 1.0f, 4096,
                              [](const decode::DecodeJob&, decode::FrameSink& sink) {
                                sink.deliver(frame_of_width(2));
                                return std::optional<std::string>();
                              });
  // The first thread must end by noticing its cancel, since the lock it waits for is not free yet.
  // Unlocking earlier would let it reach its step.
  ASSERT_TRUE(eventually([&] { return first.ended(); }));  // still holding the lock
  hold.unlock();
  EXPECT_EQ(frame_width(next_message(pending_load->receiver)), 2u);
  EXPECT_TRUE(closes_empty(pending_load->receiver));
  EXPECT_EQ(first_calls.load(), 0);
}

TEST(DecodeThreadTest, SteppingWhileTheFirstLoadDecodesShowsOnlyTheSecond) {
  auto repaint = std::make_shared<CountingRepaint>();
  Gate first_may_deliver;
  std::atomic<bool> first_decoding{false};
  // Holds -1 until the delivery has been tried, then 1 for accepted or 0 for refused. A step that
  // never got that far cannot be mistaken for a refusal.
  std::atomic<int> first_delivered{-1};
  std::optional<PendingLoad> pending_load;
  pending_load.emplace(spawn_decode("first.gif", repaint, 1.0f, 4096,
                                    [&](const decode::DecodeJob&, decode::FrameSink& sink) {
                                      first_decoding = true;
                                      first_may_deliver.wait();
                                      first_delivered = sink.deliver(frame_of_width(1)) ? 1 : 0;
                                      // An old picture's error must not reach the new one.
                                      return std::optional<std::string>("stale error");
                                    }));
  // Makes sure that the first load has the decode lock and is inside its step before it is
  // replaced. Otherwise this would repeat the case of a load still waiting for the lock.
  ASSERT_TRUE(eventually([&] { return first_decoding.load(); }));
  pending_load = spawn_decode("second.png", repaint, 1.0f, 4096,
                              [](const decode::DecodeJob&, decode::FrameSink& sink) {
                                sink.deliver(frame_of_width(2));
                                return std::optional<std::string>();
                              });
  // Opened only after the replacement, so the delivery meets a cancelled load. Until the gate
  // opens, the first step keeps the lock and the second load cannot begin.
  first_may_deliver.open();
  EXPECT_EQ(frame_width(next_message(pending_load->receiver)), 2u);
  EXPECT_TRUE(closes_empty(pending_load->receiver));
  // No extra wait is needed, because the second frame could be decoded only after the first step
  // had returned and given up the lock.
  EXPECT_EQ(first_delivered.load(), 0);
  // The single repaint belongs to the second picture. Both the old frame and the old error text
  // were refused, so neither woke the window.
  EXPECT_EQ(repaint->count(), 1);
}

TEST(DecodeThreadTest, LeavingAnEndlessAnimationFreesTheLockForTheNextPicture) {
  auto repaint = std::make_shared<CountingRepaint>();
  Lifetime endless;
  std::atomic<uint32_t> delivered{0};
  std::optional<PendingLoad> pending_load;
  pending_load.emplace(spawn_decode(
      "endless.gif", repaint, 1.0f, 4096,
      [&delivered, token = endless.token](const decode::DecodeJob&, decode::FrameSink& sink) {
        while (sink.deliver(frame_of_width(1))) delivered.fetch_add(1);
        return std::optional<std::string>();
      }));
  endless.token.reset();
  for (uint32_t shown = 1; shown <= 3; ++shown) {
    EXPECT_EQ(frame_width(next_message(pending_load->receiver)), 1u);
  }
  // The next frame waits in the channel and the thread waits for room with the one after it,
  // holding the lock.
  ASSERT_TRUE(eventually([&] { return pending_load->receiver.queued() == 1; }));
  // Replacing the load cancels the animation while it waits for room. That wait has to end by
  // itself, because nobody will take another frame from the old channel.
  pending_load = spawn_decode("next.png", repaint, 1.0f, 4096,
                              [](const decode::DecodeJob&, decode::FrameSink& sink) {
                                sink.deliver(frame_of_width(9));
                                return std::optional<std::string>();
                              });
  EXPECT_EQ(frame_width(next_message(pending_load->receiver)), 9u);
  EXPECT_TRUE(closes_empty(pending_load->receiver));
  // Checked without waiting, because frame 9 shows that the lock was passed on, and the old step
  // must be gone by then.
  EXPECT_TRUE(endless.ended());
  EXPECT_EQ(delivered.load(), 4u);  // three taken, the fourth dropped with its channel
}

TEST(DecodeThreadTest, ExceptionInsideADecodeBecomesFailedAndFreesTheLock) {
  auto repaint = std::make_shared<CountingRepaint>();
  for (int kind = 0; kind < 2; ++kind) {
    auto pending = spawn_decode(
        "x.png", repaint, 1.0f, 4096,
        [kind](const decode::DecodeJob&, decode::FrameSink&) -> std::optional<std::string> {
          if (kind == 0) throw std::runtime_error("decoder blew up");
          throw 42;
        });
    auto message = next_message(pending.receiver);
    ASSERT_TRUE(message && std::holds_alternative<LoadFailed>(*message));
    EXPECT_FALSE(std::get<LoadFailed>(*message).text.empty());
    EXPECT_TRUE(closes_empty(pending.receiver));
    ASSERT_TRUE(decode_lock().try_lock());
    decode_lock().unlock();
  }
  auto next = spawn_decode("y.png", repaint, 1.0f, 4096,
                           [](const decode::DecodeJob&, decode::FrameSink& sink) {
                             sink.deliver(frame_of_width(4));
                             return std::optional<std::string>();
                           });
  EXPECT_EQ(frame_width(next_message(next.receiver)), 4u);
  EXPECT_TRUE(closes_empty(next.receiver));
}

// ---- send_load_message and PendingLoad -----------------------------------------------------

DecodeRequest request_on(Sender<LoadMessage> sender, RepaintHandle repaint) {
  return DecodeRequest{decode::DecodeJob{"x.png", 1.0f, 4096},
                       std::make_shared<std::atomic<bool>>(false), std::move(sender),
                       std::move(repaint)};
}

TEST(SendLoadMessageTest, ClosedChannelRefusesWithoutCancel) {
  auto repaint = std::make_shared<CountingRepaint>();
  auto [sender, receiver] = make_channel<LoadMessage>(size_t{1});
  DecodeRequest request = request_on(std::move(sender), repaint);
  EXPECT_TRUE(send_load_message(request, LoadFailed{"first"}));
  { auto released = std::move(receiver); }
  // The first message was never read, so the channel would be full if its receiver still lived.
  // The call must report the close and not wait for room.
  EXPECT_FALSE(send_load_message(request, LoadFailed{"second"}));
  // Dropping a bare receiver only closes the channel. Raising the flag is the part of PendingLoad.
  EXPECT_FALSE(request.cancel->load());
  EXPECT_EQ(repaint->count(), 1);
}

TEST(SendLoadMessageTest, WaitingForRoomEndsWhenTheReceiverGoes) {
  auto repaint = std::make_shared<CountingRepaint>();
  auto [sender, receiver] = make_channel<LoadMessage>(size_t{1});
  DecodeRequest request = request_on(std::move(sender), repaint);
  ASSERT_TRUE(send_load_message(request, LoadFailed{"first"}));
  std::atomic<int> result{-1};
  // Raised just before the receiver goes; the waiter notes whether it returned before that.
  std::atomic<bool> receiver_going{false};
  std::atomic<bool> returned_early{false};
  std::thread waiter([&] {
    result = send_load_message(request, LoadFailed{"second"}) ? 1 : 0;
    returned_early = !receiver_going.load();
  });
  std::this_thread::sleep_for(3 * RETRY_INTERVAL);  // several retries while the channel is full
  receiver_going = true;
  { auto released = std::move(receiver); }
  waiter.join();
  EXPECT_FALSE(returned_early.load()) << "the send gave up while the receiver was still there";
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(repaint->count(), 1);
}

#ifdef __linux__
// The voluntary context switches of a thread of this process so far (each time it blocked), as
// Linux counts them.
long voluntary_switches_of(pid_t tid) {
  std::FILE* file = std::fopen(("/proc/self/task/" + std::to_string(tid) + "/status").c_str(), "r");
  if (file == nullptr) return -1;
  char line[256];
  long switches = -1;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &switches) == 1) break;
  }
  std::fclose(file);
  return switches;
}

// A frame waiting for room (an animation's next frame while the one on screen has its time)
// sleeps until the value before it is taken, instead of waking to look again and again: over
// 300 ms of waiting its thread blocks a few times at most (a look every 10 ms would be 30), and
// the frame is in the channel once the receiver took the one before.
TEST(SendLoadMessageTest, AWaitingSendSleepsUntilTheValueBeforeItIsTaken) {
  auto repaint = std::make_shared<CountingRepaint>();
  auto [sender, receiver] = make_channel<LoadMessage>(size_t{1});
  DecodeRequest request = request_on(std::move(sender), repaint);
  ASSERT_TRUE(send_load_message(request, LoadFailed{"first"}));
  std::atomic<pid_t> tid{0};
  std::atomic<bool> sent{false};
  std::thread waiter([&] {
    tid = static_cast<pid_t>(syscall(SYS_gettid));
    sent = send_load_message(request, LoadFailed{"second"});
  });
  while (tid.load() == 0) std::this_thread::yield();
  const long before = voluntary_switches_of(tid);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long after = voluntary_switches_of(tid);
  ASSERT_GE(before, 0);
  EXPECT_LE(after - before, 5) << "the waiting send woke " << after - before << " times";
  EXPECT_FALSE(sent.load());
  ASSERT_EQ(receiver.try_recv().status, RecvStatus::Value);
  waiter.join();
  EXPECT_TRUE(sent.load());
  EXPECT_EQ(receiver.queued(), 1u);
  EXPECT_EQ(repaint->count(), 2);
}
#endif

TEST(SendLoadMessageTest, CancelledLoadDiscardsTheMessage) {
  auto repaint = std::make_shared<CountingRepaint>();
  auto [sender, receiver] = make_channel<LoadMessage>(size_t{1});
  DecodeRequest request = request_on(std::move(sender), repaint);
  // The channel is empty and open here, so the raised flag is the only reason left for refusing
  // the frame.
  request.cancel->store(true);
  EXPECT_FALSE(send_load_message(request, LoadFrame{frame_of_width(1)}));
  EXPECT_EQ(receiver.queued(), 0u);
  EXPECT_EQ(repaint->count(), 0);
}

TEST(PendingLoadTest, ReleasingRaisesTheFlagBeforeClosingTheChannel) {
  auto [sender, receiver] = make_channel<LoadMessage>(size_t{1});
  CancelFlag flag = std::make_shared<std::atomic<bool>>(false);
  std::optional<PendingLoad> pending;
  pending.emplace(std::move(receiver), flag);
  std::atomic<bool> flag_when_closed{false};
  // Fills the only place with its first send and then keeps trying until it is told that the
  // channel is closed, at which moment it looks at the flag.
  std::thread sender_side([&, s = std::move(sender)]() mutable {
    LoadMessage message = LoadFailed{"x"};
    while (s.try_send(message) != SendStatus::Closed) std::this_thread::yield();
    // A relaxed load orders nothing by itself. The flag is sure to be seen as raised only if it
    // was set before the close and the channel passes that order on to the sender.
    flag_when_closed = flag->load(std::memory_order_relaxed);
  });
  std::this_thread::sleep_for(2 * RETRY_INTERVAL);
  // Destroys the PendingLoad, which has to raise the flag first and let go of the receiver second.
  pending.reset();
  sender_side.join();
  EXPECT_TRUE(flag_when_closed.load());
}

TEST(PendingLoadTest, ReplacingCancelsOnlyTheOldLoad) {
  auto [old_sender, old_receiver] = make_channel<LoadMessage>(size_t{1});
  auto [new_sender, new_receiver] = make_channel<LoadMessage>(size_t{1});
  CancelFlag old_flag = std::make_shared<std::atomic<bool>>(false);
  CancelFlag new_flag = std::make_shared<std::atomic<bool>>(false);
  PendingLoad pending(std::move(old_receiver), old_flag);
  // The temporary is destroyed at the end of this statement, after it has been moved from. It must
  // not cancel the load it has just handed over, which is why the new flag is checked too.
  pending = PendingLoad(std::move(new_receiver), new_flag);
  EXPECT_TRUE(old_flag->load());
  EXPECT_FALSE(new_flag->load());
  // The old receiver was released by the assignment, so its sender finds the channel closed, while
  // the new one still has room for a message.
  EXPECT_EQ(old_sender.try_send(LoadFailed{"old"}), SendStatus::Closed);
  EXPECT_EQ(new_sender.try_send(LoadFailed{"new"}), SendStatus::Sent);
  EXPECT_EQ(pending.receiver.queued(), 1u);
}

// ---- a thread that cannot be started -------------------------------------------------------

// Exit status of a child that found no way to refuse it a thread (Wine, see below).
constexpr int NO_CAP_HERE = 9;

// Without room for one more thread, starting a scan or a decode gives its Failed message with the
// system's description, at once; the program goes on. Linux: a process limit of zero for an
// unprivileged user. Windows has no thread limit; a thread is refused when its stack and thread
// block cannot be committed, so there the process is held to the commit charge it has. Exit
// status 0 when it went as it should; the other statuses tell what went wrong.
void start_with_no_threads_left(bool decode) {
#ifdef _WIN32
  std::thread([] {}).join();  // the runtime's own first-thread set-up happens before the cap
  if (!test_support::cap_commit_above_current(0)) std::_Exit(NO_CAP_HERE);
  // winpthreads reports a thread CreateThread refused as EAGAIN.
  const std::string system_text = os_error_text(EAGAIN);
#else
  if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(3);
  const rlimit none{0, 0};
  if (setrlimit(RLIMIT_NPROC, &none) != 0) std::_Exit(4);
  const std::string system_text = "Resource temporarily unavailable (os error 11)";
#endif
  auto repaint = std::make_shared<CountingRepaint>();
  std::optional<std::string> text;
  if (decode) {
    auto pending = spawn_decode("x.png", repaint, 1.0f, 4096);
    auto received = pending.receiver.try_recv();
    if (received.value && std::holds_alternative<LoadFailed>(*received.value)) {
      text = std::get<LoadFailed>(*received.value).text;
    }
    if (pending.receiver.try_recv().status != RecvStatus::Closed) std::_Exit(5);
  } else {
    auto receiver = spawn_scan("x.png", repaint);
    auto received = receiver.try_recv();
    if (received.value && std::holds_alternative<ScanFailed>(*received.value)) {
      text = std::get<ScanFailed>(*received.value).text;
    }
    if (receiver.try_recv().status != RecvStatus::Closed) std::_Exit(5);
  }
  if (!text) std::_Exit(6);
  if (*text != TEXT_THREAD_NOT_STARTED + system_text) std::_Exit(7);
  if (repaint->count() != 1) std::_Exit(8);  // the window is woken to take the text
  std::_Exit(0);
}

TEST(SpawnFailureDeathTest, ScanAndDecodeReportTheRefusedThreadAsTheirText) {
  // In this style googletest runs the test program afresh for the child instead of going on from a
  // bare fork, which matters since earlier tests in this process have started threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool decode : {false, true}) {
    // Starts at a value that is not among the child's own statuses, so a child that never reported
    // cannot pass for a success.
    int status = -1;
    ORVANE_RUN_IN_CHILD(start_with_no_threads_left(decode), status);
#ifdef _WIN32
    if (status == NO_CAP_HERE) GTEST_SKIP() << test_support::WINE_KEEPS_NO_MEMORY_LIMIT;
#endif
    EXPECT_EQ(status, 0) << (decode ? "decode" : "scan");
  }
}

// ---- real pictures through the viewer's own decode step ------------------------------------

TEST(RealDecodeTest, StillPictureArrivesAsOneFrame) {
  testing::TempFolder temp;
  const auto pixels = testing::pattern_pixels(3, 2, 11);
  const auto path = temp.write("still.png", testing::encode_png(3, 2, pixels));
  auto repaint = std::make_shared<CountingRepaint>();
  // Without a step argument the viewer's own decode runs. The side limit of 16384 is far above 3 x
  // 2, so the picture must arrive unreduced.
  auto pending = spawn_decode(path, repaint, 1.0f, 16384);
  auto message = next_message(pending.receiver);
  // When a failure arrives in place of a frame, its text is added to the report, so the reason can
  // be read there.
  ASSERT_TRUE(message && std::holds_alternative<LoadFrame>(*message))
      << (message && std::holds_alternative<LoadFailed>(*message)
              ? std::get<LoadFailed>(*message).text
              : "");
  const auto& image = std::get<LoadFrame>(*message).image;
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 2u);
  EXPECT_TRUE(image.delay.is_zero());
  EXPECT_EQ(image.source_width, 3u);
  EXPECT_EQ(image.source_height, 2u);
  // PNG is lossless, so the decoded bytes have to equal the generated ones exactly.
  EXPECT_EQ(image.pixels, pixels);
  EXPECT_TRUE(closes_empty(pending.receiver));
  EXPECT_EQ(repaint->count(), 1);
}

TEST(RealDecodeTest, SteppingTwiceQuicklyShowsOnlyTheSecondPicture) {
  testing::TempFolder temp;
  const auto first =
      temp.write("first.png", testing::encode_png(3, 2, testing::pattern_pixels(3, 2, 1)));
  const auto second =
      temp.write("second.png", testing::encode_png(5, 4, testing::pattern_pixels(5, 4, 2)));
  auto repaint = std::make_shared<CountingRepaint>();
  std::optional<PendingLoad> pending_load;
  for (int round = 0; round < 5; ++round) {
    pending_load = spawn_decode(first, repaint, 1.0f, 16384);
    pending_load = spawn_decode(second, repaint, 1.0f, 16384);
    EXPECT_EQ(frame_width(next_message(pending_load->receiver)), 5u);
    EXPECT_TRUE(closes_empty(pending_load->receiver));
  }
}

TEST(RealDecodeTest, MissingFileGivesOneFailedWithTheSystemText) {
  testing::TempFolder temp;
  auto repaint = std::make_shared<CountingRepaint>();
  auto pending = spawn_decode(temp.path() / "gone.jpg", repaint, 1.0f, 16384);
  auto message = next_message(pending.receiver);
  ASSERT_TRUE(message && std::holds_alternative<LoadFailed>(*message));
  // The number identifies the missing file on its own, so the test does not depend on the wording
  // around it.
  EXPECT_NE(std::get<LoadFailed>(*message).text.find("(os error 2)"), std::string::npos)
      << std::get<LoadFailed>(*message).text;
  EXPECT_TRUE(closes_empty(pending.receiver));
}

}  // namespace
}  // namespace orvane::browser
