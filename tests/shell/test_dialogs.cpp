// Open dialogs against a real dbus-daemon with a fake FileChooser portal, and against fake
// zenity/kdialog programs on PATH.
#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "shell/dialog_requests.hpp"
#include "shell/dialogs.hpp"
#include "support_private_bus.hpp"

namespace orvane::shell {
namespace {

using testing::FakePortal;
using testing::PrivateBus;
using testing::ScopedEnv;
using testing::TempDir;

// The order matters: the portal patterns and zenity's filter text are compared with kGlobs element
// by element, so both lists must change together and stay in step.
constexpr std::array<std::string_view, 10> kExtensions = {"jpg", "jpeg", "png",  "gif", "bmp",
                                                          "tif", "tiff", "webp", "ico", "svg"};

// One glob per entry of kExtensions, with a two-case bracket for each letter so that matching
// ignores case: "jpg" becomes "*.[jJ][pP][gG]", which also matches "JPG" and "Jpg".
const std::vector<std::string> kGlobs = {
    "*.[jJ][pP][gG]", "*.[jJ][pP][eE][gG]", "*.[pP][nN][gG]",     "*.[gG][iI][fF]",
    "*.[bB][mM][pP]", "*.[tT][iI][fF]",     "*.[tT][iI][fF][fF]", "*.[wW][eE][bB][pP]",
    "*.[iI][cC][oO]", "*.[sS][vV][gG]"};

// Puts single spaces between the parts and none at the ends, since the separator is added only
// once out holds text: "a", "b" gives "a b". An empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : " ") + p;
  return out;
}

// Every test gets a bin folder first on PATH (fake helpers go there) and nothing else on it, so
// real dialogs installed on the machine never run.
class DialogTest : public ::testing::Test {
 protected:
  // Must stay declared before path, whose initializer reads this folder's name; members are built
  // in declaration order.
  TempDir bin;
  ScopedEnv path{"PATH", bin.path().string()};
  // GDBus can look for a socket in this folder when no session address is set, so the value from
  // the machine running the tests must not show through.
  ScopedEnv runtime{"XDG_RUNTIME_DIR", std::nullopt};

  std::optional<std::filesystem::path> pick_picture() {
    return pick_file("图片", std::span<const std::string_view>(kExtensions));
  }
};

class PortalDialog : public DialogTest {
 protected:
  // Declared before address because that initializer needs the daemon's address. The base class's
  // overrides are already in place by the time the daemon is started.
  PrivateBus bus;
  ScopedEnv address{"DBUS_SESSION_BUS_ADDRESS", bus.address()};
};

TEST_F(PortalDialog, FileChosenThroughResponseWithFilter) {
  // Response code 0 means success. The URI checks percent-decoding: %E5%9B%BE is the UTF-8 form of
  // 图 and %20 is a space, while the upper-case ending must survive unchanged.
  FakePortal portal(bus.address(), 0, "file:///tmp/%E5%9B%BE%20one.PNG");
  // A decoy: if zenity ran, its arguments would be recorded and the last check would fail.
  testing::write_fake_helper(bin.path(), "zenity", "/wrong", 0);

  EXPECT_EQ(pick_picture(), std::filesystem::path("/tmp/图 one.PNG"));

  const auto calls = portal.calls();
  ASSERT_EQ(calls.size(), 1u);
  const FakePortal::Call& call = calls[0];
  EXPECT_EQ(call.parent_window, "");
  EXPECT_EQ(call.title, "");
  EXPECT_FALSE(call.handle_token.empty());
  // A caller can listen for the Response before it sends the request only if it can work out the
  // request path from its own bus name and the token, so the two must agree.
  EXPECT_EQ(call.request_path, call.expected_path);
  // For a file the option is left out altogether, not sent as false.
  EXPECT_FALSE(call.directory.has_value());
  EXPECT_EQ(call.filter_count, 1u);
  EXPECT_EQ(call.filter_name, "图片");
  std::vector<std::string> patterns;
  for (const auto& [kind, pattern] : call.filter_patterns) {
    EXPECT_EQ(kind, 0u);  // glob
    patterns.push_back(pattern);
  }
  EXPECT_EQ(patterns, kGlobs);
  EXPECT_FALSE(testing::fake_helper_arguments(bin.path(), "zenity").has_value());
}

TEST_F(PortalDialog, FolderChosenWithDirectoryOption) {
  FakePortal portal(bus.address(), 0, "file:///srv/pictures/2024");
  EXPECT_EQ(pick_folder(), std::filesystem::path("/srv/pictures/2024"));
  const auto calls = portal.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].directory, true);
  EXPECT_EQ(calls[0].filter_count, 0u);
}

// Response code 1 is the person's cancel. It counts as an answer, so zenity must not open a second
// dialog, unlike code 2 in the next test.
TEST_F(PortalDialog, CancelGivesNothingAndNoFallback) {
  FakePortal portal(bus.address(), 1, "");
  testing::write_fake_helper(bin.path(), "zenity", "/wrong", 0);
  EXPECT_EQ(pick_picture(), std::nullopt);
  EXPECT_EQ(portal.calls().size(), 1u);
  EXPECT_FALSE(testing::fake_helper_arguments(bin.path(), "zenity").has_value());
}

// Code 2 means the dialog ended in some other way than a choice or a cancel, so the request moves
// on to the helper and its output becomes the result.
TEST_F(PortalDialog, PortalFailureFallsBackToZenity) {
  FakePortal portal(bus.address(), 2, "");
  testing::write_fake_helper(bin.path(), "zenity", "/from/zenity.gif", 0);
  EXPECT_EQ(pick_picture(), std::filesystem::path("/from/zenity.gif"));
  EXPECT_EQ(portal.calls().size(), 1u);
}

// The portal reports success, yet an https URI names no local file, so no path comes back.
TEST_F(PortalDialog, NonFileUriGivesNothing) {
  FakePortal portal(bus.address(), 0, "https://example.org/a.png");
  EXPECT_EQ(pick_picture(), std::nullopt);
}

// The bus is real but nobody owns the portal's name, and the daemon has no service activation that
// could start an owner. The recorded arguments leave out the program name, and the whole filter is
// one argument despite its spaces.
TEST_F(PortalDialog, NoPortalOnTheBusFallsBackToZenityWithArgumentVector) {
  testing::write_fake_helper(bin.path(), "zenity", "/home/u/Pictures/a b.jpg", 0);
  EXPECT_EQ(pick_picture(), std::filesystem::path("/home/u/Pictures/a b.jpg"));
  const auto args = testing::fake_helper_arguments(bin.path(), "zenity");
  ASSERT_TRUE(args.has_value());
  EXPECT_EQ(*args, (std::vector<std::string>{"--file-selection",
                                             "--file-filter=图片 | " + joined(kGlobs)}));
}

// One row of the helper table. The status is shared by whichever helpers are present, and expected
// is empty when nothing may be chosen.
struct HelperCase {
  const char* name;
  bool zenity_present;
  bool kdialog_present;
  int status;
  bool folder;
  std::optional<std::string> expected;
  const char* program_run;  // whose arguments were recorded (nullptr: none)
};

class HelperDialog : public DialogTest, public ::testing::WithParamInterface<HelperCase> {
 protected:
  // An address is set but no socket exists there, so connecting fails and the choice falls to the
  // helpers.
  ScopedEnv no_bus{"DBUS_SESSION_BUS_ADDRESS", std::string("unix:path=/nonexistent/bus")};
};

TEST_P(HelperDialog, OrderAndOutcome) {
  const HelperCase c = GetParam();
  // The two helpers print different paths, so the result alone tells which one answered. In
  // zenity_cancel the path is still printed, but status 1 makes the result empty and kdialog stays
  // unrun.
  if (c.zenity_present) testing::write_fake_helper(bin.path(), "zenity", "/z/picked", c.status);
  if (c.kdialog_present) testing::write_fake_helper(bin.path(), "kdialog", "/k/picked", c.status);
  const auto result = c.folder ? pick_folder() : pick_picture();
  if (c.expected) {
    EXPECT_EQ(result, std::filesystem::path(*c.expected));
  } else {
    EXPECT_EQ(result, std::nullopt);
  }
  for (const char* program : {"zenity", "kdialog"}) {
    const bool ran = testing::fake_helper_arguments(bin.path(), program).has_value();
    // The null check must come first, because building a std::string from a null pointer is
    // undefined.
    EXPECT_EQ(ran, c.program_run != nullptr && std::string(c.program_run) == program) << program;
  }
}

// The last argument turns each row's name into part of the test name, so names must be unique and
// use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Helpers, HelperDialog,
    ::testing::Values(HelperCase{"zenity_file", true, true, 0, false, "/z/picked", "zenity"},
                      HelperCase{"zenity_cancel", true, true, 1, false, std::nullopt, "zenity"},
                      HelperCase{"kdialog_file", false, true, 0, false, "/k/picked", "kdialog"},
                      HelperCase{"kdialog_folder", false, true, 0, true, "/k/picked", "kdialog"},
                      HelperCase{"kdialog_cancel", false, true, 1, true, std::nullopt, "kdialog"},
                      HelperCase{"nothing", false, false, 0, false, std::nullopt, nullptr}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(HelperArguments, ExactVectors) {
  dialogs::FileRequest file;
  file.filter_name = "图片";
  file.extensions = {"jpg", "svg"};
  // Element 0 is the program to run. Zenity gets the two-case globs, while kdialog below gets
  // plain ones such as "*.jpg" in parentheses after the name, and "." as its start folder.
  EXPECT_EQ(dialogs::zenity_arguments(file),
            (std::vector<std::string>{"zenity", "--file-selection",
                                      "--file-filter=图片 | *.[jJ][pP][gG] *.[sS][vV][gG]"}));
  EXPECT_EQ(dialogs::kdialog_arguments(file),
            (std::vector<std::string>{"kdialog", "--getopenfilename", ".", "图片 (*.jpg *.svg)"}));
  // With folder set and no extensions, neither program gets a filter argument.
  dialogs::FileRequest folder;
  folder.folder = true;
  EXPECT_EQ(dialogs::zenity_arguments(folder),
            (std::vector<std::string>{"zenity", "--file-selection", "--directory"}));
  EXPECT_EQ(dialogs::kdialog_arguments(folder),
            (std::vector<std::string>{"kdialog", "--getexistingdirectory"}));
}

TEST(HelperArguments, ShellCharactersStayOneArgument) {
  // The argument vector never passes through a shell: quotes and semicolons arrive unchanged.
  TempDir bin;
  ScopedEnv path{"PATH", bin.path().string()};
  testing::write_fake_helper(bin.path(), "zenity", "/x", 0);
  dialogs::FileRequest file;
  file.filter_name = "a'; rm -rf / #";
  file.extensions = {"png"};
  const auto answer = dialogs::helper_pick(dialogs::zenity_arguments(file));
  EXPECT_EQ(answer.outcome, dialogs::Outcome::Chosen);
  const auto args = testing::fake_helper_arguments(bin.path(), "zenity");
  ASSERT_TRUE(args.has_value());
  // Index 1 is the filter because the program name is not recorded: index 0 is "--file-selection".
  EXPECT_EQ(args->at(1), "--file-filter=a'; rm -rf / # | *.[pP][nN][gG]");
}

TEST(NoDialog, NoBusAndNoHelpersGiveNothing) {
  TempDir bin;
  ScopedEnv path{"PATH", bin.path().string()};
  ScopedEnv address{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
  // With no session address this folder is the place left to look for a bus. It exists but is
  // empty, as is PATH's only entry, so both kinds of request run out of ways and return nothing.
  ScopedEnv runtime{"XDG_RUNTIME_DIR", bin.path().string()};  // no bus socket in it
  EXPECT_EQ(pick_folder(), std::nullopt);
  EXPECT_EQ(pick_file("图片", std::span<const std::string_view>(kExtensions)), std::nullopt);
}

}  // namespace
}  // namespace orvane::shell
