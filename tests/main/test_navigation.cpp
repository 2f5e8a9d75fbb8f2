// Opening, stepping with wrap-around, rescanning and dropping, through the headless shell with the
// real scan and decode threads on PNG files written into a temp folder.
#include <gtest/gtest.h>

#include <thread>

#include "browser/channel.hpp"
#include "browser/messages.hpp"
#include "browser/texts.hpp"
#include "main/support_pictures.hpp"
#include "main/support_viewer_harness.hpp"
#include "main/texts.hpp"

namespace orvane::app {
namespace {

using testing::press;
using testing::Rgba;

// Folder with img1, img2, Img3, img10 (natural order) in four colours; the red byte tells them
// apart.
struct Folder {
  // The red byte rises with the natural order: 10, 20, 30 and 100 for indexes 0 to 3. Tests can
  // therefore check the index and the picture on screen separately.
  testing::TempFolder temp;
  // Written out of order, so a correct listing cannot come from the order of creation. Plain byte
  // order would fail too: it puts Img3 before the lower-case names and img10 before img2.
  std::vector<std::string> names = {"img10.png", "img2.png", "Img3.png", "img1.png"};
  Folder() {
    for (const std::string& name : names)
      temp.write(name, testing::solid_png(3, 2, colour_of(name)));
  }
  // A name other than the first three gets 100, which in this folder means img10.png.
  static Rgba colour_of(const std::string& name) {
    const uint8_t red = name == "img1.png"   ? 10
                        : name == "img2.png" ? 20
                        : name == "Img3.png" ? 30
                                             : 100;
    return Rgba{red, 0, 0, 255};
  }
};

// Red byte of the picture on screen, or -1 without one.
int shown_red(ViewerApp& app) {
  // -1 lies outside the range of a byte, so having no picture cannot be mistaken for a red value
  // of 0. The emptiness check must come before the first byte is read.
  if (!app.texture || app.texture->headless_pixels().empty()) return -1;
  // The test pictures are filled with one colour, so the first byte stands for the whole picture.
  return app.texture->headless_pixels()[0];
}

// Sends one press in one frame and returns without waiting for a load. Callers can thus look at
// the state right after the key, and call settle_picture when they need the decoded picture.
void key(testing::ViewerHarness& harness, shell::KeyPress p) {
  shell::ScriptedFrame f;
  f.key_presses = {p};
  harness.frame(f);
}

TEST(Navigation, OpensAFolderAtItsFirstPictureAndStepsWithWrapAround) {
  Folder folder;
  testing::ViewerHarness harness(folder.temp.path());
  // Listing and decoding happen on other threads, so the file list and the picture can be read
  // only after this wait.
  ASSERT_TRUE(harness.settle_picture());
  ViewerApp& app = harness.app();
  ASSERT_EQ(app.files.size(), 4u);
  EXPECT_EQ(app.folder, folder.temp.path());
  EXPECT_EQ(shown_red(app), 10) << "img1 first";
  EXPECT_EQ(app.source_size.width, 3u);

  struct Step {
    shell::KeyPress key;
    int red;
    size_t index;
  };
  // The rows form one walk, each starting where the last ended: 0 to 3, to 0, to 1, to 2. Adding
  // or moving a row changes what the later ones must expect.
  const std::vector<Step> steps = {
      {press(shell::Key::Left), 100, 3},        // previous from the first: the last
      {press(shell::Key::Right), 10, 0},        // next from the last: the first
      {press(shell::Key::Right, true), 20, 1},  // Ctrl+Right is Right
      {press(shell::Key::Right, false, false, false, true), 30, 2},  // auto-repeat steps too
  };
  for (const Step& s : steps) {
    // The next three checks look at the gap between the key and the decoded picture, so they must
    // come before settle_picture.
    key(harness, s.key);
    EXPECT_EQ(app.current_index, s.index);
    EXPECT_FALSE(app.texture.has_value()) << "the old picture goes at once";
    EXPECT_EQ(app.placeholder_text(), TEXT_LOADING);
    ASSERT_TRUE(harness.settle_picture());
    EXPECT_EQ(shown_red(app), s.red);
  }
}

// The two steps cancel out whichever goes first: 1, 0, 1 or 1, 2, 1. The index alone therefore
// says little; the red byte shows that the picture of the first step, 10 or 30, does not end up on
// screen.
TEST(Navigation, BothArrowKeysInOneFrameKeepTheSecondLoad) {
  Folder folder;
  // Given a picture instead of a folder, the viewer still lists the whole folder and selects that
  // picture, here index 1.
  testing::ViewerHarness harness(folder.temp.path() / "img2.png");
  ASSERT_TRUE(harness.settle_picture());
  EXPECT_EQ(harness.app().current_index, 1u) << "an opened picture is selected";
  shell::ScriptedFrame both;
  both.key_presses = {press(shell::Key::Right), press(shell::Key::Left)};
  harness.frame(both);
  EXPECT_EQ(harness.app().current_index, 1u);
  ASSERT_TRUE(harness.settle_picture());
  EXPECT_EQ(shown_red(harness.app()), 20);
}

TEST(Navigation, HomeEndSpaceBackspaceAndPageKeysInAFolderOfFiveWrapAsTheArrowsDo) {
  // p1.png ... p5.png, 2 x 2, red byte 1 ... 5.
  testing::TempFolder temp;
  for (uint8_t i = 1; i <= 5; ++i) {
    // The red byte is the index plus one, so p1.png at index 0 has red 1. The checks below rely on
    // this.
    temp.write("p" + std::to_string(i) + ".png", testing::solid_png(2, 2, Rgba{i, 0, 0, 255}));
  }
  testing::ViewerHarness harness(temp.path());
  ASSERT_TRUE(harness.settle_picture());
  ViewerApp& app = harness.app();
  ASSERT_EQ(app.files.size(), 5u);
  struct Step {
    shell::KeyPress key;
    size_t index;
    const char* what;
  };
  // One continuous walk from index 0, so each row depends on the one before. The wrapping rows
  // need their start at the first or last picture: Backspace at 0 must give 4, and Space at 4 must
  // give 0.
  const std::vector<Step> steps = {
      {press(shell::Key::End), 4, "End"},
      {press(shell::Key::Home), 0, "Home"},
      {press(shell::Key::Backspace), 4, "Backspace from the first wraps to the last"},
      {press(shell::Key::Space), 0, "Space from the last wraps to the first"},
      {press(shell::Key::PageDown), 1, "Page Down"},
      {press(shell::Key::Space, true, false, true), 2, "Ctrl+Alt+Space is Space"},
      {press(shell::Key::PageUp), 1, "Page Up"},
      {press(shell::Key::Backspace, false, false, false, true), 0, "Backspace repeating"},
      {press(shell::Key::PageUp), 4, "Page Up from the first wraps to the last"},
      {press(shell::Key::PageDown), 0, "Page Down from the last wraps to the first"},
      {press(shell::Key::End, false, true), 4, "Shift+End is End"},
  };
  for (const Step& s : steps) {
    key(harness, s.key);
    EXPECT_EQ(app.current_index, s.index) << s.what;
    ASSERT_TRUE(harness.settle_picture()) << s.what;
    EXPECT_EQ(shown_red(app), static_cast<int>(s.index) + 1) << s.what;
  }

  // End on the last and Home on the first picture leave it on screen as it is.
  const ImTextureID last = app.texture->id();
  key(harness, press(shell::Key::End));
  // Checked straight after the key, without settling: a reload drops the old texture at once, so
  // one frame is enough to see it. Comparing the id also rules out a new texture with the same
  // picture.
  ASSERT_TRUE(app.texture.has_value()) << "End on the last";
  EXPECT_EQ(app.texture->id(), last);
  key(harness, press(shell::Key::Home));
  // Home from the last picture is a real load, so it has to finish before its texture id can be
  // noted.
  ASSERT_TRUE(harness.settle_picture());
  const ImTextureID first = app.texture->id();
  key(harness, press(shell::Key::Home));
  ASSERT_TRUE(app.texture.has_value()) << "Home on the first";
  EXPECT_EQ(app.texture->id(), first);

  // Each acts on the state the one before left: Space then Home in one frame ends on the first,
  // End and Backspace on the last (Backspace goes before End).
  shell::ScriptedFrame both;
  both.key_presses = {press(shell::Key::Space), press(shell::Key::Home)};
  // Moves to index 1 first, so that in the next frame Space goes to 2 and Home brings it back to
  // 0. Home before Space would end on 1.
  key(harness, press(shell::Key::Right));
  harness.frame(both);
  EXPECT_EQ(app.current_index, 0u);
  // From index 0, Backspace wraps to 4 and End stays there. With End first, Backspace would go on
  // to 3, so the 4 below proves the order, although End is listed first here.
  both.key_presses = {press(shell::Key::End), press(shell::Key::Backspace)};
  harness.frame(both);
  EXPECT_EQ(app.current_index, 4u);
  // Several loads were started in a row without waiting. What arrives must belong to the last one.
  ASSERT_TRUE(harness.settle_picture());
  EXPECT_EQ(shown_red(app), 5);
}

// Steps (and Home and End) asked for while the folder is being listed wait for the listing and are
// applied to it; of several, the last one asked for wins (as of two keys in one frame, the later).
// The listing here comes through a channel the test holds, so the steps surely come before it.
TEST(Navigation, AStepAskedForWhileTheFolderIsListedIsAppliedToTheListing) {
  Folder folder;
  // One run: keys pressed while no listing is there, then the outcome of the scan, then where the
  // viewer must end up.
  struct Case {
    const char* what;
    std::vector<std::vector<shell::KeyPress>> frames;  // the keys of each frame before the listing
    bool listed;                                       // the listing arrives (else the scan fails)
    // Checked only when the listing arrives; a failing scan leaves the loop body before index and
    // red are compared.
    size_t index;
    int red;
  };
  // All rows start on img2.png, index 1. Right then Left must give 0, not 1: the later request
  // replaces the earlier one instead of adding to it, so Left alone is applied to index 1.
  const std::vector<Case> cases = {
      {"Right", {{press(shell::Key::Right)}}, true, 2, 30},
      {"Right, then Left", {{press(shell::Key::Right)}, {press(shell::Key::Left)}}, true, 0, 10},
      {"Left and Right in one frame",
       {{press(shell::Key::Left), press(shell::Key::Right)}},
       true,
       2,
       30},
      {"End", {{press(shell::Key::End)}}, true, 3, 100},
      {"Right, then Home", {{press(shell::Key::Right)}, {press(shell::Key::Home)}}, true, 0, 10},
      {"Right, then the scan fails", {{press(shell::Key::Right)}}, false, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ViewerHarness harness(folder.temp.path() / "img2.png");
    ASSERT_TRUE(harness.settle_picture());
    ViewerApp& app = harness.app();
    // Put together before refresh(), which empties app.files. The 1 is the index of img2.png, the
    // place the waiting steps count from.
    const browser::FolderListing listing{folder.temp.path(), app.files, 1};
    ASSERT_EQ(listing.files.size(), 4u);
    // A listing under way after F5, whose result the test sends in place of the scan's.
    app.refresh();
    auto [sender, receiver] = browser::make_channel<browser::ScanMessage>(1);
    // Replaces the receiver of the scan that refresh() started, so that scan's own result cannot
    // reach the viewer and end the wait early.
    app.scan_receiver.emplace(std::move(receiver));
    for (const auto& keys : c.frames) {
      shell::ScriptedFrame f;
      f.key_presses = keys;
      harness.frame(f);
      // Nothing has been sent yet, so the list must still be empty. This confirms that the key
      // really came before the listing.
      EXPECT_TRUE(app.files.empty());
    }
    browser::ScanMessage message = browser::ScanListed{listing};
    if (!c.listed) message = browser::ScanFailed{"the folder went away"};
    ASSERT_EQ(sender.try_send(message), browser::SendStatus::Sent);
    // Lets the viewer take the message from the channel before the test waits for the picture that
    // follows from it.
    harness.frame();
    ASSERT_TRUE(harness.settle_picture());
    // With a failed scan there is no list to step through: the waiting step must have no effect,
    // and the scan's own text is shown.
    if (!c.listed) {
      EXPECT_TRUE(app.files.empty());
      EXPECT_EQ(app.placeholder_text(), "the folder went away");
      continue;
    }
    EXPECT_EQ(app.current_index, c.index);
    EXPECT_EQ(shown_red(app), c.red);
  }
}

// With one file, each step wraps from index 0 back to 0. The viewer must see that the target is
// already on screen and not load it again.
TEST(Navigation, ASinglePictureIsNotDecodedAgain) {
  testing::TempFolder temp;
  temp.write("only.png", testing::solid_png(2, 2, Rgba{7, 7, 7, 255}));
  testing::ViewerHarness harness(temp.path());
  ASSERT_TRUE(harness.settle_picture());
  ViewerApp& app = harness.app();
  const ImTextureID id = app.texture->id();
  for (const shell::Key k :
       {shell::Key::Right, shell::Key::Left, shell::Key::Home, shell::Key::End, shell::Key::Space,
        shell::Key::Backspace, shell::Key::PageUp, shell::Key::PageDown}) {
    // No wait between the keys, since none of them should start a load. A reload would drop the
    // texture and fail the check after the loop.
    key(harness, press(k));
  }
  ASSERT_TRUE(app.texture.has_value());
  EXPECT_EQ(app.texture->id(), id);
  // The id alone would not show new pixels put into the same texture; the upload count does.
  EXPECT_EQ(app.texture->upload_count(), 1u);
}

// Covers three ways a scan can end without a list: a folder with no pictures, a file of a kind the
// viewer does not open, and a path that does not exist.
TEST(Navigation, ScanOutcomesShowTheirTexts) {
  testing::TempFolder temp;
  const auto empty = temp.path() / "empty";
  std::filesystem::create_directory(empty);
  const auto notes = temp.write("notes.txt", {'h', 'i'});
  struct Case {
    std::filesystem::path path;
    // Compared as a prefix, so a text may carry further details after the fixed part.
    std::string expected_prefix;
  };
  const std::vector<Case> cases = {
      {empty, TEXT_NO_PICTURES},
      {notes, browser::TEXT_UNSUPPORTED_FORMAT},
      {temp.path() / "missing.png", browser::TEXT_CANNOT_OPEN_PATH},
  };
  for (const Case& c : cases) {
    testing::ViewerHarness harness(c.path);
    // Must be read before settling, while the result of the scan has not been taken in yet.
    EXPECT_EQ(harness.app().placeholder_text(), TEXT_LOADING) << "while scanning";
    ASSERT_TRUE(harness.settle_picture());
    const auto text = harness.app().placeholder_text();
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->starts_with(c.expected_prefix)) << *text;
    EXPECT_TRUE(harness.app().files.empty());
    // Stepping with nothing listed does nothing and keeps the text.
    key(harness, press(shell::Key::Right));
    EXPECT_EQ(harness.app().placeholder_text(), text);
  }
}

// img0.png sorts before img1.png and pushes img2.png from index 1 to 2. Keeping the old index
// would show img1.png with red 10, so the picture has to be found again by its path.
TEST(Navigation, RefreshFindsTheSamePictureAtItsNewPosition) {
  Folder folder;
  testing::ViewerHarness harness(folder.temp.path() / "img2.png");
  ASSERT_TRUE(harness.settle_picture());
  folder.temp.write("img0.png", testing::solid_png(1, 1, Rgba{1, 0, 0, 255}));
  key(harness, press(shell::Key::F5));
  // Looks at the state right after F5, before settling, while the new scan is still pending.
  EXPECT_TRUE(harness.app().scan_receiver.has_value());
  EXPECT_TRUE(harness.app().files.empty()) << "a scan forgets the listing until it ends";
  ASSERT_TRUE(harness.settle_picture());
  EXPECT_EQ(harness.app().files.size(), 5u);
  EXPECT_EQ(harness.app().current_index, 2u);
  EXPECT_EQ(shown_red(harness.app()), 20);
}

// The harness starts without a path, so F5 has nothing to list: neither a scan nor a load may
// begin, and the opening text stays.
TEST(Navigation, RefreshWithNothingOpenDoesNothing) {
  testing::ViewerHarness harness;
  key(harness, press(shell::Key::F5));
  EXPECT_FALSE(harness.app().scan_receiver.has_value());
  EXPECT_FALSE(harness.app().pending_load.has_value());
  EXPECT_EQ(harness.app().placeholder_text(), TEXT_OPEN_OR_DROP);
}

// It takes two presses of F5. The first asks for the vanished picture again and ends in an error;
// the second lists the folder instead and shows its first picture.
TEST(Navigation, RefreshAfterTheCurrentFileVanishedFallsBackToTheFolder) {
  Folder folder;
  testing::ViewerHarness harness(folder.temp.path() / "img2.png");
  ASSERT_TRUE(harness.settle_picture());
  std::filesystem::remove(folder.temp.path() / "img2.png");
  key(harness, press(shell::Key::F5));
  ASSERT_TRUE(harness.settle_picture());
  ASSERT_TRUE(harness.app().placeholder_text().has_value());
  EXPECT_TRUE(harness.app().placeholder_text()->starts_with(browser::TEXT_CANNOT_OPEN_PATH));
  key(harness, press(shell::Key::F5));
  ASSERT_TRUE(harness.settle_picture());
  // Three of the four pictures remain, and red 10 is img1.png, the first of them.
  EXPECT_EQ(harness.app().files.size(), 3u);
  EXPECT_EQ(shown_red(harness.app()), 10);
}

TEST(Navigation, OnlyTheFirstDroppedItemOpens) {
  Folder folder;
  testing::TempFolder other;
  other.write("x.png", testing::solid_png(1, 1, Rgba{200, 0, 0, 255}));
  testing::ViewerHarness harness;
  harness.frame();
  shell::ScriptedFrame drop;
  // The first item lies in the folder of four and the others lead to a folder with one picture.
  // Opening either of those would give a list of 1 and red 200 instead of 4 and red 30.
  drop.dropped = {shell::DroppedItem{folder.temp.path() / "Img3.png"},
                  shell::DroppedItem{other.path() / "x.png"}, shell::DroppedItem{other.path()}};
  harness.frame(drop);
  ASSERT_TRUE(harness.settle_picture());
  EXPECT_EQ(harness.app().files.size(), 4u);
  EXPECT_EQ(harness.app().current_index, 2u);
  EXPECT_EQ(shown_red(harness.app()), 30);

  shell::ScriptedFrame pathless;
  // The second item has a path but must not move up to take the place of the first: what counts is
  // the first item dropped, not the first that could be opened.
  pathless.dropped = {shell::DroppedItem{std::nullopt}, shell::DroppedItem{other.path()}};
  harness.frame(pathless);
  EXPECT_FALSE(harness.app().scan_receiver.has_value()) << "an item without a path is ignored";
  EXPECT_EQ(shown_red(harness.app()), 30);
}

// With no answer set, the harness acts as a user who cancels. Setting folder_answer or file_answer
// makes the next dialog of that kind return the path.
TEST(Navigation, DialogsOpenTheChosenPathAndCancellingKeepsEverything) {
  Folder folder;
  testing::TempFolder other;
  other.write("x.png", testing::solid_png(1, 1, Rgba{200, 0, 0, 255}));
  testing::ViewerHarness harness(folder.temp.path());
  ASSERT_TRUE(harness.settle_picture());
  // Gives the view a pan that differs from its reset value, so a reload after a cancelled dialog
  // would show up as a lost pan.
  harness.app().pan_by(Vec2{4, 5});

  key(harness, press(shell::Key::O, true));
  key(harness, press(shell::Key::O, true, true));
  EXPECT_EQ(harness.file_dialogs, 1);
  EXPECT_EQ(harness.folder_dialogs, 1);
  EXPECT_EQ(shown_red(harness.app()), 10) << "cancelled: nothing changes";
  EXPECT_FLOAT_EQ(harness.app().view.pan.x, 4.0f);
  EXPECT_EQ(harness.app().files.size(), 4u);

  harness.folder_answer = other.path();
  key(harness, press(shell::Key::O, true, true));
  ASSERT_TRUE(harness.settle_picture());
  EXPECT_EQ(harness.app().folder, other.path());
  EXPECT_EQ(shown_red(harness.app()), 200);

  // A chosen file behaves like a picture opened at the start: its folder is listed and the file
  // selected, here img10.png at index 3.
  harness.file_answer = folder.temp.path() / "img10.png";
  key(harness, press(shell::Key::O, true));
  ASSERT_TRUE(harness.settle_picture());
  EXPECT_EQ(harness.app().current_index, 3u);
  EXPECT_EQ(shown_red(harness.app()), 100);
}

TEST(Navigation, ANewPictureIsFittedWithoutPan) {
  testing::TempFolder temp;
  // Wide enough that fitting must shrink it below half size, while b.png below is small enough to
  // fit as it is. The two give clearly different zooms.
  temp.write("a.png", testing::solid_png(4000, 10, Rgba{1, 2, 3, 255}));
  temp.write("b.png", testing::solid_png(20, 10, Rgba{4, 5, 6, 255}));
  testing::ViewerHarness harness(temp.path());
  ASSERT_TRUE(harness.settle_picture());
  harness.frame();
  EXPECT_LT(harness.app().view.zoom, 0.5f);
  // Zooms and pans by hand first, so both the fit mode and the pan have something to be reset
  // from.
  harness.app().zoom_step(ZOOM_STEP, Clock::now());
  harness.app().pan_by(Vec2{50, 60});
  key(harness, press(shell::Key::Right));
  // Read before the new picture arrives: the view is reset by the step itself, not when the decode
  // ends.
  EXPECT_TRUE(harness.app().view.fit);
  EXPECT_FLOAT_EQ(harness.app().view.pan.x, 0.0f);
  ASSERT_TRUE(harness.settle_picture());
  harness.frame();
  // Fitting does not enlarge: a 20 x 10 picture stays at 100 % although the window has room for
  // more.
  EXPECT_FLOAT_EQ(harness.app().view.zoom, 1.0f);
}

TEST(Navigation, SteppingDuringAnAnimationShowsNoOldFrameAfterwards) {
  testing::TempFolder temp;
  // 2 x 2, four frames of 500 ms, repeating forever.
  temp.write("a.gif", testing::four_colour_animation(50));
  // 5 pixels wide against 2 for the animation, so the width alone tells which file a texture came
  // from.
  temp.write("b.png", testing::solid_png(5, 5, Rgba{77, 0, 0, 255}));
  testing::ViewerHarness harness(temp.path());
  ASSERT_TRUE(harness.settle_picture());
  ASSERT_TRUE(harness.app().texture.has_value()) << harness.app().error_text.value_or("");
  EXPECT_EQ(harness.app().texture->width(), 2u);
  EXPECT_TRUE(harness.app().next_frame_due.has_value()) << "an animation is timed";

  key(harness, press(shell::Key::Right));
  // The frame timer must go in the same frame as the step; left standing, it would still call for
  // a frame of the animation that is no longer shown.
  EXPECT_FALSE(harness.app().next_frame_due.has_value());
  // Three times the 500 ms a frame lasts, so a leftover animation would have several chances to
  // show itself.
  const auto deadline = Clock::now() + std::chrono::milliseconds(1500);
  bool shown = false;
  while (Clock::now() < deadline) {
    harness.frame();
    // There may be no texture while b.png is still loading, so the checks run on the frames that
    // have one.
    if (harness.app().texture) {
      shown = true;
      EXPECT_EQ(harness.app().texture->width(), 5u);
      EXPECT_EQ(shown_red(harness.app()), 77);
      EXPECT_FALSE(harness.app().error_text.has_value());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Without this the loop would also pass if no picture had ever appeared.
  EXPECT_TRUE(shown);
}

TEST(Navigation, AStillPictureLeavesTheViewerIdle) {
  Folder folder;
  testing::ViewerHarness harness(folder.temp.path());
  ASSERT_TRUE(harness.settle_picture());
  // The scan and decode threads make their last repaint request before their channels close:
  // once both are seen closed, nothing but the viewer itself can ask for a frame.
  ViewerApp& app = harness.app();
  // A thread that does not end makes the test fail after 30 seconds instead of hanging.
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  // An empty scan_receiver or pending_load counts as done. The loop waits without running frames,
  // so the viewer's state stays still while the threads finish.
  while ((app.scan_receiver && !app.scan_receiver->finished()) ||
         (app.pending_load && !app.pending_load->receiver.finished())) {
    ASSERT_LT(Clock::now(), deadline) << "a worker thread never ended";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One frame uses up what the threads had asked for, and then the counters are cleared. In the
  // other order, their last requests could be counted against the viewer.
  harness.frame();
  harness.shell().reset_repaint_counters();
  // If drawing a still picture asked for another frame, the viewer would keep redrawing without
  // end. After five frames there must be no frame timer, no delayed repaint and no immediate one.
  for (int i = 0; i < 5; ++i) harness.frame();
  EXPECT_FALSE(harness.app().next_frame_due.has_value());
  EXPECT_FALSE(harness.shell().last_repaint_after().has_value());
  EXPECT_EQ(harness.shell().immediate_repaints(), 0u);
}

}  // namespace
}  // namespace orvane::app
