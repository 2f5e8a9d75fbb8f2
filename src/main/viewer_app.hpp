// ViewerApp: the one application object. Touched only by the UI thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "browser/messages.hpp"
#include "browser/threads.hpp"
#include "main/texts.hpp"  // FIXED_TEXTS, asked for by the creation step
#include "main/view_state.hpp"
#include "shell/context.hpp"
#include "shell/dialogs.hpp"
#include "shell/panels.hpp"
#include "shell/shell.hpp"
#include "shell/strip_pacer.hpp"

namespace orvane::app {

using Clock = std::chrono::steady_clock;

struct SourceSize {
  uint64_t width = 0;
  uint64_t height = 0;
};

// Per-frame flags from the keyboard (and, for the two requests, the toolbar).
struct KeyFlags {
  bool previous = false;
  bool next = false;
  bool open_file = false;
  bool open_folder = false;
  bool refresh = false;
  bool fit = false;
  bool actual_size = false;
  bool zoom_in = false;
  bool zoom_out = false;
  bool first = false;               // Home
  bool last = false;                // End
  bool toggle_full_screen = false;  // F11 (a double-click on the picture does the same)
  bool leave_full_screen = false;   // Escape
};

KeyFlags read_key_flags(const shell::InputSnapshot& input);

// The width of a text as it will be drawn, in points.
using TextWidth = std::function<float(std::string_view)>;

// A file name as the status line shows it: ill-formed UTF-8 and every character that would break
// the line or draw as nothing (C0 and C1 controls, DEL, U+2028, U+2029) as U+FFFD.
std::string status_name(const std::filesystem::path& file_name);
// The text itself when it fits into max_width; otherwise as many of its first and last code
// points as fit around "…" (empty when not even "…" fits).
std::string shorten_in_the_middle(std::string_view text, float max_width,
                                  const TextWidth& width_of);

// What the status line shows: the listing, the position in it, the picture's size and the zoom.
struct StatusLineState {
  std::span<const std::filesystem::path> files;
  size_t current_index = 0;
  SourceSize source_size;
  float zoom = 1.0f;
};
// The status line: the name of the file at current_index (empty outside the listing), four
// spaces, the size, the zoom percentage and the position. The second form fits it into a width:
// a name too long for the room the other pieces leave is shortened in its middle with "…".
std::string status_line_of(const StatusLineState& state);
std::string status_line_of(const StatusLineState& state, float max_width,
                           const TextWidth& width_of);

// The time each frame gives a large picture's way to the GPU while it is uploaded in strips.
inline constexpr std::chrono::microseconds UPLOAD_TIME_PER_FRAME{4000};

// Text sizes of the creation step, in points, proportional family.
inline constexpr float BODY_TEXT_SIZE = 16.0f;
inline constexpr float PLACEHOLDER_TEXT_SIZE = 20.0f;

// The native open dialogs, replaceable so headless tests can script and count them.
using FileDialog = std::function<std::optional<std::filesystem::path>(
    std::string_view filter_name, std::span<const std::string_view> extensions)>;
using FolderDialog = std::function<std::optional<std::filesystem::path>()>;

// Wakes the window for threads started before it exists; requests made before the window is
// there are dropped (its first frames poll the channels anyway).
class DeferredRepaint final : public browser::RepaintRequester {
 public:
  void request_repaint() override;
  void forward_to(browser::RepaintHandle target);

 private:
  std::mutex mutex_;
  browser::RepaintHandle target_;
};

// The viewer's fonts: the Latin sans font, then the CJK font for every glyph it lacks. The app sets
// them (and asks for the glyphs of FIXED_TEXTS) when it is made; the shell may build them ahead.
shell::FontDefinitions viewer_fonts();

// The folder scan and the decode of a command-line picture, started while the window and its GL
// context are still being created; the creation step adopts them.
struct EarlyStart {
  std::filesystem::path path;
  std::shared_ptr<DeferredRepaint> repaint;
  std::optional<browser::Receiver<browser::ScanMessage>> scan;
  std::optional<browser::PendingLoad> load;
  uint64_t max_texture_side = 0;
  std::shared_ptr<std::atomic<uint64_t>> live_view;
};
// Starts both for a path with a picture's extension (nothing for others): the decode assumes the
// largest texture side delivered at all and a view of window_pixels.
std::optional<EarlyStart> start_early(const std::filesystem::path& path,
                                      decode::PixelSize window_pixels);

class ViewerApp : public shell::App {
 public:
  // The creation step: look, fonts, fresh state, the first command-line argument (whose scan and
  // decode may already run).
  static std::unique_ptr<ViewerApp> create(shell::CreationContext& creation,
                                           std::optional<std::filesystem::path> first_argument,
                                           std::optional<EarlyStart> early = std::nullopt);
  explicit ViewerApp(std::shared_ptr<shell::Context> context);
  ~ViewerApp() override;

  void update(shell::Context& context) override;

  // Navigation and load scheduling (src/main/navigation.cpp).
  void start_scan(std::filesystem::path path);
  void load_current();
  void step(int delta);
  // The first (last) picture of the listing; nothing with fewer than two or when it is shown.
  void show_first();
  void show_last();
  // Full screen belongs to the shell; the view keeps its zoom mode, so a fitted picture refits.
  void toggle_full_screen();
  void leave_full_screen();
  void refresh();
  void rerender_svg(Clock::time_point now);
  void cancel_pending_load();
  void poll_scan();
  // Decodes the current picture again when the display profile changed (display_colours.cpp).
  void follow_display_profile();
  // Drops every texture, upload and display copy of the current picture.
  void forget_picture();
  browser::DisplayRequest display_request_for_load() const;
  bool lists_opened_file(const browser::FolderListing& listing) const;

  // Frame intake (frame_intake.cpp).
  void poll_load(Clock::time_point now);
  void continue_texture_upload();
  void show_texture_failure(const shell::TextureFailure& failure);
  // Display copies: a reduction of the picture to the size it is drawn at, made once the zoom has
  // settled, and the choice of texture to paint.
  void request_display_copy(Clock::time_point now);
  void schedule_display_copy(float drawn_width, float drawn_height, Clock::time_point now);
  const shell::TextureHandle* texture_to_paint(float drawn_width, float drawn_height) const;

  // View geometry (view_geometry.cpp).
  void apply_fit(float area_width, float area_height, Clock::time_point now);
  void pan_by(Vec2 delta);
  void zoom_at(float wheel, std::optional<Vec2> anchor, Vec2 area_centre, Clock::time_point now);
  void zoom_step(float factor, Clock::time_point now);
  void fit_to_window();
  void show_actual_size();
  void reset_view_for_new_picture();
  ViewRect picture_rect(const ViewRect& area) const;
  void schedule_svg_rerender(Clock::time_point now);

  // Panels (top_bottom_panels.cpp, central_panel.cpp).
  void top_panel_content(KeyFlags& flags, Clock::time_point now);
  // The status line of this state (status_line_of), and the same fitted into a width.
  std::string status_line() const;
  std::string status_line_within(float max_width, const TextWidth& width_of) const;
  void central_panel_content(const shell::Rect& area, Clock::time_point now);
  // The line the central area shows in place of a picture; absent while a texture exists.
  std::optional<std::string_view> placeholder_text() const;

  // Fields. The destructor releases them in the order the shutdown needs: scan_receiver, folder,
  // files, texture (before the GL context goes), pending_load (raising its cancel flag),
  // error_text.
  std::shared_ptr<shell::Context> context;  // handle handed to threads for repaints
  std::optional<browser::Receiver<browser::ScanMessage>> scan_receiver;
  std::optional<std::filesystem::path> folder;
  std::vector<std::filesystem::path> files;
  std::optional<shell::TextureHandle> texture;
  std::optional<browser::PendingLoad> pending_load;
  std::optional<std::string> error_text;
  std::optional<Clock::time_point> svg_rerender_due;
  std::optional<Clock::time_point> next_frame_due;
  size_t current_index = 0;
  SourceSize source_size;
  ViewState view;
  // Device pixels per point of the frame being laid out (the context's, taken by update()).
  float pixels_per_point = 1.0f;

  // The picture area-averaged to the size it is drawn at (texture "image-display"), shown instead
  // of `texture` while the picture is drawn at about that size.
  std::optional<shell::TextureHandle> display_texture;
  // The full picture on its way to `texture`, strips of it per frame, and the strip size and count
  // that keep a frame short on this machine (learnt from the strips so far).
  std::optional<shell::TextureUpload> texture_upload;
  shell::StripPacer upload_pacer{UPLOAD_TIME_PER_FRAME};
  bool upload_yielded = false;  // the last update left its strips to the next, for input
  // The load of a display copy for a settled zoom, and when to start it, for which size.
  std::optional<browser::PendingLoad> pending_display_copy;
  std::optional<Clock::time_point> display_copy_due;
  std::optional<decode::PixelSize> display_copy_wanted;
  // The view area in device pixels as last laid out, and the window's before the first layout;
  // the same, laid out, for decodes under way (decode::DisplayTarget::live_view).
  std::optional<decode::PixelSize> view_pixels;
  std::shared_ptr<std::atomic<uint64_t>> live_view = std::make_shared<std::atomic<uint64_t>>(0);
  // Set while pending_load decodes the opened file ahead of its folder's listing.
  std::optional<std::filesystem::path> opened_file_load;
  // The display profile the picture on screen was asked for (null: sRGB), and whether the display
  // copy on screen is in the colours of an earlier one (it goes when the new picture arrives).
  std::shared_ptr<const std::vector<uint8_t>> followed_profile;
  bool display_copy_stale = false;
  // A move asked for while the folder was still being listed, applied to the listing: a step by
  // delta, or to the first or the last picture.
  struct ListingMove {
    int delta = 0;
    bool to_first = false;
    bool to_last = false;
  };
  std::optional<ListingMove> move_after_listing;

  // The shell context as seen by background threads.
  browser::RepaintHandle repaint_handle() const;
  uint64_t max_texture_side() const;

  FileDialog file_dialog = &shell::pick_file;
  FolderDialog folder_dialog = &shell::pick_folder;

 private:
  // Full screen was toggled in this frame (by F11): a double-click in the same frame is the same
  // request, not a second one.
  bool full_screen_toggled_ = false;
  // The primary button is held since a press that completed a double-click: that press toggles
  // full screen and neither pans nor clicks an arrow.
  bool double_click_held_ = false;
  bool double_click_is_second_press_ = false;  // ImGui saw the pair's first press on its own

  browser::RepaintHandle repaint_;
  // The texture painted in the current frame stays alive until that frame has been rendered, even
  // when an arrow click drops `texture` after painting.
  std::optional<shell::TextureHandle> painted_texture_;
  // The pointer of the previous frame's central panel (a drag moves the picture by the difference).
  std::optional<shell::Point> previous_pointer_;
};

}  // namespace orvane::app
