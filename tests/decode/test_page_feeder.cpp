// The page feeder maps a reserved picture buffer's pages ahead of the rows a decoder has reached,
// and never much further than that: a file that claims a huge picture and then ends must still
// cost only about the rows it held.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "decode/pixels/page_feeder.hpp"
#include "decode/pixels/pixel_buffer.hpp"

namespace orvane::decode {
namespace {

using namespace std::chrono_literals;

// Bytes of the buffer's whole pages that are resident.
size_t resident_bytes(const std::vector<uint8_t>& buffer) {
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<uintptr_t>(buffer.data());
  const uintptr_t first = (start + page - 1) & ~uintptr_t{page - 1};
  const uintptr_t last = (start + buffer.capacity()) & ~uintptr_t{page - 1};
  std::vector<unsigned char> pages((last - first) / page);
  if (::mincore(reinterpret_cast<void*>(first), last - first, pages.data()) != 0) return 0;
  size_t resident = 0;
  for (unsigned char p : pages) resident += (p & 1) != 0 ? page : 0;
  return resident;
}

// Waits (at most 20 s, for a busy machine) until at least bytes are resident.
bool wait_for_resident(const std::vector<uint8_t>& buffer, size_t bytes) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (resident_bytes(buffer) < bytes) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

bool kernel_maps_pages_ahead() {
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  void* probe = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (probe == MAP_FAILED) return false;
  const bool ok = ::madvise(probe, page, MADV_POPULATE_WRITE) == 0;
  ::munmap(probe, page);
  return ok;
}

TEST(PageFeeder, MapsPagesAheadOfTheDecoderButNoFurther) {
  if (!kernel_maps_pages_ahead()) GTEST_SKIP() << "this kernel cannot map pages in advance";
  constexpr size_t ROOM = size_t{96} << 20;
  constexpr size_t AHEAD = PageFeeder::FEED_AHEAD;
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<uint8_t> pixels = reserve_pixels(ROOM);
  ASSERT_LT(resident_bytes(pixels), size_t{1} << 20) << "a reserved buffer is address space only";
  {
    PageFeeder feeder(pixels);
    // Nothing written yet: the first FEED_AHEAD bytes are mapped, then the feeder waits.
    ASSERT_TRUE(wait_for_resident(pixels, AHEAD - page)) << resident_bytes(pixels);
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(resident_bytes(pixels), AHEAD + page);

    // The decoder writes its rows; the feeder follows FEED_AHEAD ahead of them.
    const size_t written = size_t{40} << 20;
    grow_pixels(pixels, written);
    feeder.reached(written);
    ASSERT_TRUE(wait_for_resident(pixels, written + AHEAD - page)) << resident_bytes(pixels);
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(resident_bytes(pixels), written + AHEAD + page);
  }
  // The decode ends: the feeder has stopped, and what it mapped is the buffer's, untouched.
  const size_t after = resident_bytes(pixels);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(resident_bytes(pixels), after);
  for (size_t i = 0; i < pixels.size(); i += page) ASSERT_EQ(pixels[i], 0) << i;
}

// A decoder about to write the whole room (the PNG reader inflates into its end first) has every
// page mapped, from both ends; a feeder ended at once leaves the buffer as it was.
TEST(PageFeeder, WholeMapsTheEntireRoom) {
  if (!kernel_maps_pages_ahead()) GTEST_SKIP() << "this kernel cannot map pages in advance";
  constexpr size_t ROOM = size_t{96} << 20;
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<uint8_t> pixels = reserve_pixels(ROOM);
  {
    PageFeeder feeder(pixels);
    feeder.whole();
    ASSERT_TRUE(wait_for_resident(pixels, ROOM - 2 * page)) << resident_bytes(pixels);
  }
  std::vector<uint8_t> other = reserve_pixels(ROOM);
  {
    PageFeeder feeder(other);
    feeder.whole();
    feeder.whole();  // a second call changes nothing
  }
  const size_t after = resident_bytes(other);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(resident_bytes(other), after) << "both threads have stopped";
  grow_pixels(pixels, ROOM);
  for (size_t i = 0; i < pixels.size(); i += page) ASSERT_EQ(pixels[i], 0) << i;
}

}  // namespace
}  // namespace orvane::decode
