// Drives the real ViewerApp through the headless shell, with scripted dialogs and a way to find
// where ImGui laid out an item (by hovering over it, as a user would).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/viewer_app.hpp"
#include "shell/headless.hpp"

namespace orvane::app::testing {

class ViewerHarness {
 public:
  explicit ViewerHarness(std::optional<std::filesystem::path> first_argument = std::nullopt,
                         float width = 1100.0f, float height = 760.0f);
  ~ViewerHarness();
  ViewerHarness(const ViewerHarness&) = delete;
  ViewerHarness& operator=(const ViewerHarness&) = delete;

  ViewerApp& app() { return *viewer_; }
  shell::HeadlessShell& shell() { return *shell_; }

  void frame(const shell::ScriptedFrame& input = {});
  // Idle frames until pred holds; false on time-out. The default limit only guards against a
  // hang: a large picture's decode, display copy and upload in strips take about 10 s under
  // ThreadSanitizer on a machine whose every core is busy.
  bool run_until(const std::function<bool()>& pred,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(120000));
  // Idle frames until the current picture's first frame is on screen or an error is shown.
  bool settle_picture();

  // Scripted dialogs: each call is counted and answers with the given path (or cancels).
  int file_dialogs = 0;
  int folder_dialogs = 0;
  std::optional<std::filesystem::path> file_answer;
  std::optional<std::filesystem::path> folder_answer;
  std::string last_filter_name;
  std::vector<std::string> last_extensions;

  // The central panel's view area (content rectangle) of the last frame.
  shell::Rect view_area() const { return view_area_; }
  // The bottom panel of the last frame: where it is, and how far right its content reached.
  struct StatusPanel {
    float top = 0;
    float height = 0;
    float right = 0;
    float content_right = 0;
  };
  StatusPanel status_panel() const { return status_panel_; }
  // Where the item with this label in this ImGui window lies: a point that hovers it, found by
  // sweeping the pointer over the given rows. Absent when no point hovers it.
  std::optional<shell::Point> find_item(const char* window, std::string_view label, float y_from,
                                        float y_to);
  // Hover, press and release at a point (three frames); ImGui reports the click in the release
  // frame, which also carries the given keys.
  void click(shell::Point at, std::vector<shell::KeyPress> keys_on_release = {});

 private:
  std::unique_ptr<shell::HeadlessShell> shell_;
  ViewerApp* viewer_ = nullptr;
  shell::Rect view_area_;
  StatusPanel status_panel_;
  unsigned hovered_id_ = 0;
  const char* probe_window_ = nullptr;
  std::string_view probe_label_;
  unsigned probe_id_ = 0;
  friend class ProbeApp;
};

// A key press with modifiers, for tables.
shell::KeyPress press(shell::Key key, bool ctrl = false, bool shift = false, bool alt = false,
                      bool repeat = false);

}  // namespace orvane::app::testing
