// ViewerApp: creation (look, fonts, first argument), the per-frame update in its fixed order, and
// the shutdown order of its state.
#include "main/viewer_app.hpp"

#include <cmath>
#include <utility>

#include "browser/formats.hpp"
#include "browser/threads.hpp"
#include "main/texts.hpp"
#include "shell/embedded.hpp"

ORVANE_DECLARE_EMBEDDED(orvane_cjk_font)

namespace orvane::app {
namespace {

// Background threads see the shell's context only as something that repaints the window.
class ContextRepaint final : public browser::RepaintRequester {
 public:
  explicit ContextRepaint(std::shared_ptr<shell::Context> context) : context_(std::move(context)) {}
  void request_repaint() override {
    if (context_) context_->request_repaint();
  }

 private:
  std::shared_ptr<shell::Context> context_;
};

void apply_look() {
  ImGui::StyleColorsDark();
  ImGuiStyle& style = ImGui::GetStyle();
  style.ItemSpacing = ImVec2(10.0f, 8.0f);
  style.FramePadding = ImVec2(12.0f, 8.0f);  // the space inside buttons around their text
}

}  // namespace

shell::FontDefinitions viewer_fonts() {
  shell::FontDefinitions fonts = shell::FontDefinitions::defaults();
  fonts.fonts["chinese"] = shell::FontData{orvane_cjk_font(), 0, 1.0f, 0.0f};
  // Last in the proportional family: the fallback for every glyph the Latin font lacks.
  fonts.families[shell::FontFamily::Proportional].push_back("chinese");
  return fonts;
}

void DeferredRepaint::request_repaint() {
  browser::RepaintHandle target;
  {
    std::lock_guard lock(mutex_);
    target = target_;
  }
  if (target) target->request_repaint();
}

void DeferredRepaint::forward_to(browser::RepaintHandle target) {
  std::lock_guard lock(mutex_);
  target_ = std::move(target);
}

std::optional<EarlyStart> start_early(const std::filesystem::path& path,
                                      decode::PixelSize window_pixels) {
  if (!browser::is_supported_image(path)) return std::nullopt;
  EarlyStart early;
  early.path = path;
  early.repaint = std::make_shared<DeferredRepaint>();
  early.max_texture_side = decode::MAX_SENT_SIDE;
  early.live_view = std::make_shared<std::atomic<uint64_t>>(0);
  browser::DisplayRequest display;
  display.target = decode::DisplayTarget{decode::DisplayTarget::Rule::FitInto, window_pixels.width,
                                         window_pixels.height, early.live_view};
  early.load.emplace(
      browser::spawn_decode(path, early.repaint, 1.0f, early.max_texture_side, display));
  early.scan.emplace(browser::spawn_scan(path, early.repaint));
  return early;
}

std::unique_ptr<ViewerApp> ViewerApp::create(shell::CreationContext& creation,
                                             std::optional<std::filesystem::path> first_argument,
                                             std::optional<EarlyStart> early) {
  apply_look();
  creation.context.set_fonts(viewer_fonts());
  for (const std::string_view text : FIXED_TEXTS) creation.context.ensure_glyphs(text);
  auto app = std::make_unique<ViewerApp>(creation.shared_context);
  // Until the first layout, the whole window stands in for the view area.
  if (creation.window_pixel_width > 0 && creation.window_pixel_height > 0) {
    app->view_pixels = decode::PixelSize{creation.window_pixel_width, creation.window_pixel_height};
  }
  // The early decode assumed the largest side ever delivered and an sRGB display (it starts
  // before the window, whose display profile it cannot know); a smaller texture limit or a
  // display with a profile of its own starts over.
  if (early && early->scan && early->load &&
      decode::effective_max_side(app->max_texture_side()) ==
          decode::effective_max_side(early->max_texture_side) &&
      !creation.context.display_profile()) {
    early->repaint->forward_to(app->repaint_handle());
    app->live_view = std::move(early->live_view);
    app->reset_view_for_new_picture();
    app->scan_receiver = std::move(early->scan);
    app->pending_load = std::move(early->load);
    app->opened_file_load = std::move(early->path);
    return app;
  }
  early.reset();
  if (first_argument) app->start_scan(std::move(*first_argument));
  return app;
}

ViewerApp::ViewerApp(std::shared_ptr<shell::Context> shared_context)
    : context(std::move(shared_context)),
      followed_profile(context ? context->display_profile() : nullptr),
      repaint_(std::make_shared<ContextRepaint>(context)) {}

ViewerApp::~ViewerApp() {
  // A scan still running then finds its channel closed and drops its result; the texture goes
  // before the GL context; the pending load raises its cancel flag on release.
  scan_receiver.reset();
  folder.reset();
  files.clear();
  forget_picture();
  painted_texture_.reset();
  cancel_pending_load();
  error_text.reset();
}

browser::RepaintHandle ViewerApp::repaint_handle() const { return repaint_; }

uint64_t ViewerApp::max_texture_side() const { return context->max_texture_side(); }

void ViewerApp::toggle_full_screen() {
  context->set_full_screen(!context->full_screen());
  full_screen_toggled_ = true;
}

void ViewerApp::leave_full_screen() { context->set_full_screen(false); }

void ViewerApp::update(shell::Context& frame_context) {
  // The previous frame has been rendered: what it painted need not outlive the textures it was.
  painted_texture_.reset();
  const float scale = frame_context.pixels_per_point();
  pixels_per_point = std::isfinite(scale) && scale > 0.0f ? scale : 1.0f;
  poll_scan();
  const Clock::time_point now = Clock::now();
  follow_display_profile();
  rerender_svg(now);
  request_display_copy(now);
  poll_load(now);

  const shell::InputSnapshot& input = frame_context.input();
  // Only the first dropped item counts; one without a file-system path is ignored.
  if (!input.dropped.empty() && input.dropped.front().path) {
    start_scan(*input.dropped.front().path);
  }

  KeyFlags flags = read_key_flags(input);
  if (flags.previous) step(-1);
  if (flags.next) step(+1);
  if (flags.first) show_first();
  if (flags.last) show_last();
  if (flags.refresh) refresh();
  full_screen_toggled_ = false;
  if (flags.toggle_full_screen) toggle_full_screen();
  if (flags.leave_full_screen) leave_full_screen();

  ImFont* body = frame_context.font(shell::FontFamily::Proportional, BODY_TEXT_SIZE);
  if (body) ImGui::PushFont(body);

  shell::top_panel(frame_context, "top_panel",
                   [&](const shell::Rect&) { top_panel_content(flags, now); });

  // Both requests in one frame: the file dialog first, the folder dialog after it closed.
  if (flags.open_file && file_dialog) {
    if (auto chosen = file_dialog(TEXT_PICTURE_FILTER, browser::SUPPORTED_EXTENSIONS))
      start_scan(std::move(*chosen));
  }
  if (flags.open_folder && folder_dialog) {
    if (auto chosen = folder_dialog()) start_scan(std::move(*chosen));
  }

  // The status line is one line of body text: the first frame's view has its settled size, so a
  // picture decoded before the window appeared gets its display copy at that size.
  shell::bottom_panel(
      frame_context, "bottom_panel",
      [&](const shell::Rect& status_area) {
        // The status line shows the zoom the picture is drawn with in this same frame: a picture
        // that has just arrived is fitted here already, to the area the central panel is about to
        // get.
        if (texture) {
          const shell::Rect area = shell::central_area(frame_context);
          apply_fit(area.width(), area.height(), now);
        }
        const TextWidth width_of = [](std::string_view text) {
          return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
        };
        shell::label(frame_context, status_line_within(status_area.width(), width_of));
      },
      ImGui::GetTextLineHeight());
  shell::central_panel(frame_context,
                       [&](const shell::Rect& area) { central_panel_content(area, now); });

  if (body) ImGui::PopFont();
}

}  // namespace orvane::app
