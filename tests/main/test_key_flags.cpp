// The key flags, and the open dialogs they and the toolbar raise, through the headless shell.
#include <gtest/gtest.h>

#include "browser/formats.hpp"
#include "main/support_viewer_harness.hpp"
#include "main/texts.hpp"

namespace orvane::app {
namespace {

using shell::Key;
using testing::press;

// One row of the table: the presses of a single frame and the flags they must give together. The
// name is printed when the row fails.
struct FlagCase {
  const char* name;
  // The rows build presses with press(key, Ctrl, Shift, Alt, repeat), with trailing arguments left
  // out when false. So press(Key::O, true, false, true) is Ctrl+Alt+O, and a fifth true marks an
  // auto-repeat.
  std::vector<shell::KeyPress> presses;
  KeyFlags expected;
};

// Starts from default KeyFlags, so a flag the lambda does not touch is expected at its default.
// The parameter is a plain function pointer, so the lambdas passed here must not capture anything.
KeyFlags flags_with(void (*set)(KeyFlags&)) {
  KeyFlags f;
  set(f);
  return f;
}

// Compares field by field. A flag added to KeyFlags must be added here too, or the table below
// will not notice when it is wrongly set or missing.
bool same(const KeyFlags& a, const KeyFlags& b) {
  return a.previous == b.previous && a.next == b.next && a.open_file == b.open_file &&
         a.open_folder == b.open_folder && a.refresh == b.refresh && a.fit == b.fit &&
         a.actual_size == b.actual_size && a.zoom_in == b.zoom_in && a.zoom_out == b.zoom_out &&
         a.first == b.first && a.last == b.last && a.toggle_full_screen == b.toggle_full_screen &&
         a.leave_full_screen == b.leave_full_screen;
}

// Calls read_key_flags directly on a snapshot, without the harness, so a row tests how keys map to
// flags and not what the viewer then does with them. Rows share no state and can be added in any
// order.
TEST(KeyFlags, TableOfPresses) {
  const std::vector<FlagCase> cases = {
      {"nothing", {}, KeyFlags{}},
      {"Ctrl+O opens a file", {press(Key::O, true)}, flags_with([](KeyFlags& f) {
         f.open_file = true;
       })},
      {"Ctrl+Shift+O opens a folder", {press(Key::O, true, true)}, flags_with([](KeyFlags& f) {
         f.open_folder = true;
       })},
      {"Ctrl+Alt+O opens a file", {press(Key::O, true, false, true)}, flags_with([](KeyFlags& f) {
         f.open_file = true;
       })},
      {"O alone does nothing", {press(Key::O)}, KeyFlags{}},
      {"Shift+O alone does nothing", {press(Key::O, false, true)}, KeyFlags{}},
      {"Ctrl+Right is Right", {press(Key::Right, true)}, flags_with([](KeyFlags& f) {
         f.next = true;
       })},
      {"Shift+Alt+Left is Left", {press(Key::Left, false, true, true)}, flags_with([](KeyFlags& f) {
         f.previous = true;
       })},
      {"Shift+= arrives as Plus", {press(Key::Plus, false, true)}, flags_with([](KeyFlags& f) {
         f.zoom_in = true;
       })},
      {"Minus", {press(Key::Minus)}, flags_with([](KeyFlags& f) { f.zoom_out = true; })},
      {"0 with Ctrl fits", {press(Key::Num0, true)}, flags_with([](KeyFlags& f) { f.fit = true; })},
      {"1", {press(Key::Num1)}, flags_with([](KeyFlags& f) { f.actual_size = true; })},
      {"F5", {press(Key::F5)}, flags_with([](KeyFlags& f) { f.refresh = true; })},
      {"auto-repeat counts",
       {press(Key::Right, false, false, false, true)},
       flags_with([](KeyFlags& f) { f.next = true; })},
      {"unknown keys are ignored", {press(Key::Other, true, true)}, KeyFlags{}},
      {"Space is next", {press(Key::Space)}, flags_with([](KeyFlags& f) { f.next = true; })},
      {"Page Down is next", {press(Key::PageDown)}, flags_with([](KeyFlags& f) { f.next = true; })},
      {"Backspace is previous", {press(Key::Backspace)}, flags_with([](KeyFlags& f) {
         f.previous = true;
       })},
      {"Page Up is previous", {press(Key::PageUp)}, flags_with([](KeyFlags& f) {
         f.previous = true;
       })},
      {"Ctrl+Shift+Space is Space", {press(Key::Space, true, true)}, flags_with([](KeyFlags& f) {
         f.next = true;
       })},
      {"held Page Up repeats",
       {press(Key::PageUp, false, false, false, true)},
       flags_with([](KeyFlags& f) { f.previous = true; })},
      {"Home", {press(Key::Home)}, flags_with([](KeyFlags& f) { f.first = true; })},
      {"Ctrl+End is End", {press(Key::End, true)}, flags_with([](KeyFlags& f) { f.last = true; })},
      {"F11 toggles full screen", {press(Key::F11)}, flags_with([](KeyFlags& f) {
         f.toggle_full_screen = true;
       })},
      {"Alt+F11 is F11", {press(Key::F11, false, false, true)}, flags_with([](KeyFlags& f) {
         f.toggle_full_screen = true;
       })},
      {"Escape leaves full screen", {press(Key::Escape)}, flags_with([](KeyFlags& f) {
         f.leave_full_screen = true;
       })},
      {"Right, Space and Page Down in one frame are one next",
       {press(Key::Right), press(Key::Space), press(Key::PageDown, false, false, false, true)},
       flags_with([](KeyFlags& f) { f.next = true; })},
      {"F11 pressed and repeating in one frame is one toggle",
       {press(Key::F11), press(Key::F11, false, false, false, true)},
       flags_with([](KeyFlags& f) { f.toggle_full_screen = true; })},
      {"several presses give one flag each",
       {press(Key::Right), press(Key::Right, false, false, false, true), press(Key::Left),
        press(Key::O, true), press(Key::O, true, true)},
       flags_with([](KeyFlags& f) {
         // Five presses give four flags: Right and its repeat fold into one next. Left does not
         // cancel Right, and Ctrl+O and Ctrl+Shift+O each keep their own flag, so opposite
         // requests reach the caller side by side.
         f.next = true;
         f.previous = true;
         f.open_file = true;
         f.open_folder = true;
       })},
  };
  for (const FlagCase& c : cases) {
    shell::InputSnapshot input;
    input.key_presses = c.presses;
    // same() yields just true or false, so the row's name is what identifies a failure. EXPECT
    // lets the remaining rows run.
    EXPECT_TRUE(same(read_key_flags(input), c.expected)) << c.name;
  }
}

// The two numbers are the dialogs counted after the frame with the presses. They are totals since
// the harness was made.
struct DialogCase {
  const char* name;
  std::vector<shell::KeyPress> presses;
  int file_dialogs;
  int folder_dialogs;
};

// Follows the presses one stage further than the flag table: from the scripted frame through the
// viewer to the dialog callbacks that the harness counts.
TEST(OpenDialogs, KeysRaiseTheRightDialog) {
  const std::vector<DialogCase> cases = {
      {"Ctrl+O", {press(Key::O, true)}, 1, 0},
      {"Ctrl+Shift+O", {press(Key::O, true, true)}, 0, 1},
      {"Ctrl+Alt+O", {press(Key::O, true, false, true)}, 1, 0},
      {"O alone", {press(Key::O)}, 0, 0},
      {"held Ctrl+O repeating in one frame",
       {press(Key::O, true), press(Key::O, true, false, false, true)},
       1,
       0},
      {"both in one frame", {press(Key::O, true), press(Key::O, true, true)}, 1, 1},
  };
  for (const DialogCase& c : cases) {
    // A new harness for each row, so the counters start at zero and one row's dialogs do not add
    // to the next one's.
    testing::ViewerHarness harness;
    harness.frame();
    shell::ScriptedFrame keys;
    keys.key_presses = c.presses;
    harness.frame(keys);
    EXPECT_EQ(harness.file_dialogs, c.file_dialogs) << c.name;
    EXPECT_EQ(harness.folder_dialogs, c.folder_dialogs) << c.name;
    // A frame without keys. A request left standing after its dialog was shown would open a second
    // one here and raise the count.
    harness.frame();
    EXPECT_EQ(harness.file_dialogs, c.file_dialogs) << c.name << ": nothing in the next frame";
  }
}

// Compares whole vectors, so a missing, extra or moved extension fails. The entries are lower case
// and have no leading dot.
TEST(OpenDialogs, FileDialogFiltersOnTheTenExtensionsInOrder) {
  testing::ViewerHarness harness;
  harness.frame();
  shell::ScriptedFrame keys;
  keys.key_presses = {press(Key::O, true)};
  harness.frame(keys);
  // The recorded filter means something only once a dialog has been raised, so the test stops here
  // if none was.
  ASSERT_EQ(harness.file_dialogs, 1);
  EXPECT_EQ(harness.last_filter_name, TEXT_PICTURE_FILTER);
  const std::vector<std::string> expected = {"jpg", "jpeg", "png",  "gif", "bmp",
                                             "tif", "tiff", "webp", "ico", "svg"};
  EXPECT_EQ(harness.last_extensions, expected);
}

// The button and the shortcut ask for the same action, and a frame that has both must carry it out
// once. The counters keep growing through the test, so each check is against the running total.
TEST(OpenDialogs, KeyAndButtonInOneFrameOpenOneDialog) {
  testing::ViewerHarness harness;
  harness.frame();
  const auto open_file = harness.find_item("top_panel", TEXT_OPEN_PICTURE, 6.0f, 40.0f);
  ASSERT_TRUE(open_file.has_value());
  harness.click(*open_file);
  EXPECT_EQ(harness.file_dialogs, 1) << "the button alone";
  harness.click(*open_file, {press(Key::O, true)});
  // One from the first click plus one from this frame. If the click and Ctrl+O each raised a
  // dialog, the total would be 3.
  EXPECT_EQ(harness.file_dialogs, 2) << "button and Ctrl+O together";
  EXPECT_EQ(harness.folder_dialogs, 0);

  const auto open_folder = harness.find_item("top_panel", TEXT_OPEN_FOLDER, 6.0f, 40.0f);
  ASSERT_TRUE(open_folder.has_value());
  harness.click(*open_folder, {press(Key::O, true, true)});
  EXPECT_EQ(harness.folder_dialogs, 1);
  // Still 2 from the earlier clicks: opening a folder by button and key together must not raise a
  // file dialog as well.
  EXPECT_EQ(harness.file_dialogs, 2);
}

// Walks through the four zoom controls in turn. Each part goes on from the zoom and pan the one
// before left, so their order matters.
TEST(Toolbar, PlusKeyAndButtonInOneFrameZoomOnce) {
  testing::ViewerHarness harness;
  harness.frame();
  const auto plus = harness.find_item("top_panel", "+", 6.0f, 40.0f);
  ASSERT_TRUE(plus.has_value());
  harness.click(*plus, {press(Key::Plus)});
  // One step from 1.0. If key and button each zoomed, the result would be 1.2 * 1.2 = 1.44.
  EXPECT_FLOAT_EQ(harness.app().view.zoom, 1.2f);
  EXPECT_FALSE(harness.app().view.fit);

  // The label is the minus sign U+2212, not the ASCII hyphen, so a search for "-" would be a
  // search for another text.
  const auto minus = harness.find_item("top_panel", "\u2212", 6.0f, 40.0f);
  ASSERT_TRUE(minus.has_value());
  harness.click(*minus);
  EXPECT_FLOAT_EQ(harness.app().view.zoom, 1.2f * ZOOM_STEP_OUT);

  const auto actual = harness.find_item("top_panel", TEXT_ACTUAL_SIZE, 6.0f, 40.0f);
  ASSERT_TRUE(actual.has_value());
  // Moves the picture off centre first; with the pan already at zero, the check that the button
  // resets it would prove nothing.
  harness.app().pan_by(Vec2{5, 5});
  harness.click(*actual);
  EXPECT_FLOAT_EQ(harness.app().view.zoom, 1.0f);
  EXPECT_FLOAT_EQ(harness.app().view.pan.x, 0.0f);

  const auto fit = harness.find_item("top_panel", TEXT_FIT, 6.0f, 40.0f);
  ASSERT_TRUE(fit.has_value());
  harness.app().pan_by(Vec2{5, 5});
  harness.click(*fit);
  EXPECT_TRUE(harness.app().view.fit);
  EXPECT_FLOAT_EQ(harness.app().view.pan.y, 0.0f);
}

// Away from the limits, the two factors give the same product in either order. Starting just above
// the smallest zoom makes the clamp cut in, so the order shows in the result.
TEST(Toolbar, PlusAndMinusInOneFrameApplyMinusFirst) {
  testing::ViewerHarness harness;
  harness.frame();
  harness.app().zoom_step(0.0101f, Clock::now());  // from 100 %
  shell::ScriptedFrame keys;
  // Plus is listed first on purpose: the order comes from how the viewer handles its flags, not
  // from the order of the presses.
  keys.key_presses = {press(Key::Plus), press(Key::Minus)};
  harness.frame(keys);
  // Out first: 0.0101 * 0.8333333 clamps to 0.01, then * 1.2; the other order would give 0.0101.
  EXPECT_FLOAT_EQ(harness.app().view.zoom, MIN_ZOOM * ZOOM_STEP);
}

}  // namespace
}  // namespace orvane::app
