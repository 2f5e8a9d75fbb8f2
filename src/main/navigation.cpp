// Which picture is current, and the background work started for it: opening a path, loading the
// current entry, stepping with wrap-around, rescanning, re-rendering an SVG, taking scan results.
#include <type_traits>
#include <utility>
#include <variant>

#include "browser/formats.hpp"
#include "browser/texts.hpp"
#include "browser/threads.hpp"
#include "main/texts.hpp"
#include "main/viewer_app.hpp"

namespace orvane::app {

browser::DisplayRequest ViewerApp::display_request_for_load() const {
  browser::DisplayRequest request;
  request.profile = context->display_profile();
  if (view_pixels) {
    request.target = decode::DisplayTarget{decode::DisplayTarget::Rule::FitInto, view_pixels->width,
                                           view_pixels->height, live_view};
  }
  return request;
}

void ViewerApp::forget_picture() {
  texture_upload.reset();
  texture.reset();
  display_texture.reset();
  pending_display_copy.reset();
  display_copy_due.reset();
  display_copy_wanted.reset();
  display_copy_stale = false;
  opened_file_load.reset();
}

void ViewerApp::cancel_pending_load() {
  if (!pending_load) return;
  // The flag goes up before the receiving end is released, so the decode thread stops at its
  // next check instead of finding a closed channel mid-way.
  pending_load->cancel->store(true, std::memory_order_relaxed);
  pending_load.reset();
}

void ViewerApp::start_scan(std::filesystem::path path) {
  cancel_pending_load();
  forget_picture();
  next_frame_due.reset();
  error_text.reset();
  svg_rerender_due.reset();
  move_after_listing.reset();
  files.clear();
  current_index = 0;
  source_size = SourceSize{};
  // A picture's own path is known before its folder is listed: its decode starts with the scan,
  // and the listing then only supplies its position.
  if (browser::is_supported_image(path)) {
    reset_view_for_new_picture();
    pending_load.emplace(browser::spawn_decode(path, repaint_handle(), 1.0f, max_texture_side(),
                                               display_request_for_load()));
    opened_file_load = path;
  }
  auto receiver = browser::spawn_scan(std::move(path), repaint_handle());
  // Only the newest scan's result is ever applied: the older receiving end goes first.
  scan_receiver.reset();
  scan_receiver.emplace(std::move(receiver));
}

void ViewerApp::load_current() {
  svg_rerender_due.reset();
  cancel_pending_load();
  // The new decode starts before the old picture goes: handing a large picture's texture memory
  // back to the system takes the UI thread a while, and the decode need not wait for that.
  if (current_index < files.size()) {
    pending_load.emplace(browser::spawn_decode(files[current_index], repaint_handle(), 1.0f,
                                               max_texture_side(), display_request_for_load()));
  }
  next_frame_due.reset();
  source_size = SourceSize{};
  forget_picture();
  reset_view_for_new_picture();
  error_text.reset();
  if (current_index >= files.size()) error_text = TEXT_NO_PICTURES;
}

namespace {

// Euclidean remainder: previous from the first goes to the last, next from the last to the first.
size_t stepped_index(size_t index, int delta, size_t count) {
  const long long signed_count = static_cast<long long>(count);
  const auto shift = static_cast<size_t>(((delta % signed_count) + signed_count) % signed_count);
  return (index % count + shift) % count;
}

}  // namespace

void ViewerApp::step(int delta) {
  // While a folder is being listed there is nothing to step through yet: the move waits for the
  // listing (the last one asked for wins, as with several presses in one frame).
  if (scan_receiver) {
    move_after_listing = ListingMove{delta, false, false};
    return;
  }
  const size_t count = files.size();
  if (count < 2) return;
  current_index = stepped_index(current_index, delta, count);
  load_current();
}

void ViewerApp::show_first() {
  if (scan_receiver) {
    move_after_listing = ListingMove{0, true, false};
    return;
  }
  if (files.size() < 2 || current_index == 0) return;
  current_index = 0;
  load_current();
}

void ViewerApp::show_last() {
  if (scan_receiver) {
    move_after_listing = ListingMove{0, false, true};
    return;
  }
  if (files.size() < 2 || current_index == files.size() - 1) return;
  current_index = files.size() - 1;
  load_current();
}

void ViewerApp::refresh() {
  if (current_index < files.size()) {
    start_scan(files[current_index]);
  } else if (folder) {
    start_scan(*folder);
  }
}

void ViewerApp::rerender_svg(Clock::time_point now) {
  if (!svg_rerender_due) return;
  if (now < *svg_rerender_due) {
    context->request_repaint_after(
        std::chrono::duration_cast<std::chrono::nanoseconds>(*svg_rerender_due - now));
    return;
  }
  svg_rerender_due.reset();
  if (current_index >= files.size()) return;
  // The picture on screen, its size, the error text and the view stay until the new raster
  // arrives and replaces the texture's content in place.
  browser::DisplayRequest display;
  display.profile = context->display_profile();
  auto load = browser::spawn_decode(files[current_index], repaint_handle(), view.zoom,
                                    max_texture_side(), std::move(display));
  cancel_pending_load();
  pending_load.emplace(std::move(load));
}

bool ViewerApp::lists_opened_file(const browser::FolderListing& listing) const {
  if (!opened_file_load || !pending_load) return false;
  if (listing.current_index >= listing.files.size()) return false;
  const std::filesystem::path name = opened_file_load->filename();
  // A folder opened by a name that looks like a picture's is listed as that folder; its first
  // entry is not the opened path.
  if (name.empty() || listing.folder.filename() == name) return false;
  return listing.files[listing.current_index] == listing.folder / name;
}

void ViewerApp::poll_scan() {
  if (!scan_receiver) return;
  auto received = scan_receiver->try_recv();
  if (received.status == browser::RecvStatus::Closed) {
    // The scan thread ended without a result: say so instead of staying in the scanning state.
    scan_receiver.reset();
    move_after_listing.reset();
    files.clear();
    error_text = browser::TEXT_SCAN_INTERNAL_FAILURE;
    return;
  }
  if (received.status != browser::RecvStatus::Value || !received.value) return;
  scan_receiver.reset();
  std::visit(
      [&](auto& message) {
        using Message = std::decay_t<decltype(message)>;
        if constexpr (std::is_same_v<Message, browser::ScanListed>) {
          const bool opened_file_is_current = lists_opened_file(message.listing);
          folder = std::move(message.listing.folder);
          files = std::move(message.listing.files);
          current_index = message.listing.current_index;
          opened_file_load.reset();
          const std::optional<ListingMove> move = std::exchange(move_after_listing, std::nullopt);
          size_t target = current_index;
          if (move && files.size() >= 2) {
            target = move->to_first  ? 0
                     : move->to_last ? files.size() - 1
                                     : stepped_index(current_index, move->delta, files.size());
          }
          // Otherwise (or when the move lands on it) the decode of the opened file already runs,
          // or its picture is on screen.
          if (target != current_index || !opened_file_is_current) {
            current_index = target;
            load_current();
          }
        } else {
          // Nothing of a picture whose folder cannot be listed stays.
          move_after_listing.reset();
          cancel_pending_load();
          forget_picture();
          next_frame_due.reset();
          source_size = SourceSize{};
          files.clear();
          error_text = std::move(message.text);
        }
      },
      *received.value);
}

}  // namespace orvane::app
