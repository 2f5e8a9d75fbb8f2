// Faulting in the pages of a large picture buffer on a thread of its own, ahead of the decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvane::decode {

// A buffer made by reserve_pixels is address space only: every page the decoder first writes
// costs it a page fault (on a virtual machine 24 megapixels of them took 160-200 ms, as long as
// decoding a large part of the picture). The feeder maps the buffer's pages on another thread a
// little ahead of the rows the decoder has reached, so the decoder finds them ready. It never runs
// more than FEED_AHEAD bytes past those rows: a file that claims a huge picture and then ends
// still costs only about the rows it held. Small buffers and systems that cannot map pages in
// advance get no thread; the decoder then faults its pages in itself, as before.
//
// Meant for decodes the viewer waits for with nothing on screen (a PNG, whose display copy needs
// every row). While a display copy is being shown (a JPEG's full decode after its copy), mapping
// pages on another thread was measured to hold up the UI thread's own upload (13-22 ms instead of
// 3-5 ms for a 1050 x 700 copy), so those decodes fault their pages in themselves.
class PageFeeder {
 public:
  static constexpr size_t FEED_AHEAD = size_t{16} << 20;

  // For the room reserved in pixels (its capacity); the buffer must not move or shrink while the
  // feeder exists.
  explicit PageFeeder(const std::vector<uint8_t>& pixels);
  ~PageFeeder();  // stops the thread and waits for it
  PageFeeder(const PageFeeder&) = delete;
  PageFeeder& operator=(const PageFeeder&) = delete;

  // The decoder has written the buffer's first bytes bytes.
  void reached(size_t bytes);

  // The decoder will write the whole room soon, not from its start (the PNG reader inflates into
  // its end first): the pages are mapped with no limit ahead, by a second thread from the end
  // down while the first maps from the start up.
  void whole();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orvane::decode
