/*
 * Runs the viewer inside the headless shell, wrapped in an app that copies ImGui's layout and
 * hover state into the harness after each update. Scripted input goes the other way: clicks and
 * pointer sweeps are built as frames and handed to the shell. The probe window and label are
 * shared state, set before a sweep and resolved to an ImGui id during each frame of it. What the
 * harness reports about layout is therefore that of the last frame run, and is empty before the
 * first.
 */
#include "main/support_viewer_harness.hpp"

#include "browser/threads.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace orvane::app::testing {

// Runs the viewer's update, then reads what ImGui decided in that frame.
class ProbeApp : public shell::App {
 public:
  ProbeApp(std::unique_ptr<ViewerApp> viewer, ViewerHarness& harness)
      : viewer_(std::move(viewer)), harness_(harness) {}
  void update(shell::Context& context) override {
    viewer_->update(context);
    ImGuiContext& g = *ImGui::GetCurrentContext();
    harness_.hovered_id_ = g.HoveredId;
    if (ImGuiWindow* central = ImGui::FindWindowByName("##central_panel")) {
      constexpr float margin = 8.0f;
      harness_.view_area_ = shell::Rect{ImVec2(central->Pos.x + margin, central->Pos.y + margin),
                                        ImVec2(central->Pos.x + central->Size.x - margin,
                                               central->Pos.y + central->Size.y - margin)};
    }
    if (ImGuiWindow* bottom = ImGui::FindWindowByName("bottom_panel")) {
      // CursorMaxPos is the furthest point the items reached, so it can lie beyond the panel's
      // right edge when the content overflows.
      harness_.status_panel_ = ViewerHarness::StatusPanel{
          bottom->Pos.y, bottom->Size.y, bottom->Pos.x + bottom->Size.x, bottom->DC.CursorMaxPos.x};
    }
    if (harness_.probe_window_ != nullptr) {
      ImGuiWindow* window = ImGui::FindWindowByName(harness_.probe_window_);
      // The id is hashed from the label and the top of the window's id stack, which is back at its
      // root after the update: a label submitted inside a PushID does not match.
      harness_.probe_id_ = window ? window->GetIDNoKeepAlive(
                                        harness_.probe_label_.data(),
                                        harness_.probe_label_.data() + harness_.probe_label_.size())
                                  : 0;
    }
  }
  ViewerApp& viewer() { return *viewer_; }

 private:
  std::unique_ptr<ViewerApp> viewer_;
  ViewerHarness& harness_;
};

ViewerHarness::ViewerHarness(std::optional<std::filesystem::path> first_argument, float width,
                             float height) {
  shell_ = std::make_unique<shell::HeadlessShell>(
      [this, first_argument](shell::CreationContext& creation) -> std::unique_ptr<shell::App> {
        auto viewer = ViewerApp::create(creation, first_argument);
        // Moving the unique_ptr below leaves the object where it is, so this plain pointer holds
        // until the shell is destroyed.
        viewer_ = viewer.get();
        viewer_->file_dialog = [this](std::string_view filter,
                                      std::span<const std::string_view> extensions) {
          ++file_dialogs;
          last_filter_name = std::string(filter);
          // Copied into strings, since the views need not outlive the call.
          last_extensions.assign(extensions.begin(), extensions.end());
          return file_answer;
        };
        viewer_->folder_dialog = [this] {
          ++folder_dialogs;
          return folder_answer;
        };
        return std::make_unique<ProbeApp>(std::move(viewer), *this);
      },
      width, height);
}

ViewerHarness::~ViewerHarness() {
  // The viewer cancels its loads as it goes; their threads end soon after. None may outlive the
  // test: one still running while the process exits can crash it on Windows.
  shell_.reset();
  viewer_ = nullptr;
  EXPECT_TRUE(browser::wait_for_background_threads(std::chrono::steady_clock::now() +
                                                   std::chrono::seconds(60)))
      << browser::background_threads() << " scan or decode threads still run after the viewer";
}

void ViewerHarness::frame(const shell::ScriptedFrame& input) { shell_->frame(input); }

bool ViewerHarness::run_until(const std::function<bool()>& pred,
                              std::chrono::milliseconds timeout) {
  return shell_->run_until(pred, timeout);
}

bool ViewerHarness::settle_picture() {
  // The opened picture may be on screen before its folder's listing supplies its position.
  return run_until([this] {
    // With neither a picture nor an error, this runs to the time-out and gives false.
    return !viewer_->scan_receiver &&
           (viewer_->texture.has_value() || viewer_->error_text.has_value());
  });
}

std::optional<shell::Point> ViewerHarness::find_item(const char* window, std::string_view label,
                                                     float y_from, float y_to) {
  probe_window_ = window;
  probe_label_ = label;
  std::optional<shell::Point> found;
  // Equal bounds sweep one row. An item narrower than 6 or lower than 4 points can fall between
  // the samples.
  for (float y = y_from; y <= y_to && !found; y += 4.0f) {
    for (float x = 2.0f; x < 1100.0f && !found; x += 6.0f) {
      shell::ScriptedFrame hover;
      hover.pointer = shell::Point{x, y};
      frame(hover);
      // Zero means both "nothing hovered" and "no such window", so it must not count as a match.
      // An item starting at x = 100 is missed at 98 and hit at 104, which gives 107, half a step
      // further in.
      if (probe_id_ != 0 && hovered_id_ == probe_id_) found = shell::Point{x + 3.0f, y};
    }
  }
  // The label is only a view of the caller's text, so later frames must not look it up.
  probe_window_ = nullptr;
  probe_label_ = {};
  return found;
}

void ViewerHarness::click(shell::Point at, std::vector<shell::KeyPress> keys_on_release) {
  shell::ScriptedFrame hover;
  hover.pointer = at;
  frame(hover);
  shell::ScriptedFrame down = hover;
  down.primary_down = true;
  frame(down);
  // Copied from the hover frame, so the button is up at the same point.
  shell::ScriptedFrame release = hover;
  release.key_presses = std::move(keys_on_release);
  frame(release);
}

shell::KeyPress press(shell::Key key, bool ctrl, bool shift, bool alt, bool repeat) {
  shell::KeyPress p;
  p.key = key;
  p.modifiers = shell::Modifiers{ctrl, shift, alt};
  p.repeat = repeat;
  return p;
}

}  // namespace orvane::app::testing
