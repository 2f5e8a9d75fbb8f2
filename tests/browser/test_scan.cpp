// Folder scans on real temporary folders: canonical paths, the picture filter, the order and the
// opened picture's index, and the error texts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/os_error.hpp"
#include "base/path.hpp"
#include "browser/scan.hpp"
#include "browser/texts.hpp"
#include "support_temp_folder.hpp"
#ifndef _WIN32
#include "common/ordinary_user_child.hpp"
#endif

namespace orvane::browser {
namespace {

using testing::TempFolder;

std::vector<std::string> names_of(const FolderListing& listing) {
  std::vector<std::string> names;
  for (const auto& file : listing.files) {
    EXPECT_EQ(file.parent_path(), listing.folder);
    names.push_back(path_to_utf8(file.filename()));
  }
  return names;
}

// On Windows a name is UTF-16, so the byte that is not UTF-8 on Linux cannot be written: the
// name there holds U+FFFD in its place. Wine makes no symbolic links, so there are none there.
#ifdef _WIN32
constexpr const char* kOddName = "caf\xEF\xBF\xBD.jpg";
constexpr bool kHasLinks = false;
#else
constexpr const char* kOddName = "caf\xe9.jpg";
constexpr bool kHasLinks = true;
#endif

class ScanFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"img10.png", "img2.png", "Img3.png", "img1.png", "b.JPG", kOddName,
                             "notes.txt", "noext", ".png", "x.jpg/inner.png"}) {
      temp.write(std::string("pics/") + name, "not really a picture");
    }
    if (kHasLinks) {
      temp.link("pics/gone.png", "missing.png");   // dangling
      temp.link("pics/link.png", "img1.png");      // a link to a picture is a picture
      temp.link("pics/folder-link.png", "x.jpg");  // a link to a folder is not
      temp.link("shortcut.jpg", "pics/img2.png");  // opened directly: its target is selected
      expected_names.push_back("link.png");
    }
    pics = temp.path() / "pics";
  }

  TempFolder temp;
  std::filesystem::path pics;
  std::vector<std::string> expected_names = {"b.JPG",    kOddName,   "img1.png",
                                             "img2.png", "Img3.png", "img10.png"};
};

TEST_F(ScanFolderTest, ListsRegularPicturesInNaturalOrder) {
  auto listing = scan_folder(pics);
  ASSERT_TRUE(listing.ok()) << listing.error();
  EXPECT_EQ(listing->folder, pics);
  EXPECT_EQ(names_of(*listing), expected_names);
  EXPECT_EQ(listing->current_index, 0u);
}

TEST_F(ScanFolderTest, SelectsTheOpenedPictureHoweverThePathIsSpelled) {
#ifdef _WIN32
  // A relative path never crosses drives: the test works from the temp folder's drive.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(temp.path());
  struct Restore {
    std::filesystem::path path;
    ~Restore() { std::filesystem::current_path(path); }
  } restore{previous};
#endif
  const std::filesystem::path relative =
      std::filesystem::relative(pics / "img2.png", std::filesystem::current_path());
  ASSERT_TRUE(relative.is_relative());
  struct Case {
    std::filesystem::path opened;
    std::string selected;
  };
  std::vector<Case> cases = {
      {pics / "img2.png", "img2.png"},
      {pics / "." / "img2.png", "img2.png"},
      {pics / "x.jpg" / ".." / "img2.png", "img2.png"},
      {relative, "img2.png"},
      {pics / path_from_utf8(kOddName), kOddName},  // not UTF-8 on Linux, U+FFFD on Windows
      {pics / "img10.png", "img10.png"},
  };
  if (kHasLinks) {
    cases.push_back({temp.path() / "shortcut.jpg", "img2.png"});  // the target, in its folder
    cases.push_back({pics / "link.png", "img1.png"});  // resolved, so the target is selected
  }
  for (const Case& c : cases) {
    auto listing = scan_folder(c.opened);
    ASSERT_TRUE(listing.ok()) << c.opened << ": " << listing.error();
    EXPECT_EQ(listing->folder, pics) << c.opened;
    ASSERT_EQ(names_of(*listing), expected_names) << c.opened;
    EXPECT_EQ(path_to_utf8(listing->files[listing->current_index].filename()), c.selected)
        << c.opened;
  }
}

TEST_F(ScanFolderTest, FolderNamedLikeAPictureIsListedAsAFolder) {
  temp.write("holiday.png/b.gif");
  temp.write("holiday.png/a.png");
  auto listing = scan_folder(temp.path() / "holiday.png");
  ASSERT_TRUE(listing.ok()) << listing.error();
  EXPECT_EQ(listing->folder, temp.path() / "holiday.png");
  EXPECT_EQ(names_of(*listing), (std::vector<std::string>{"a.png", "b.gif"}));
  EXPECT_EQ(listing->current_index, 0u);
}

TEST_F(ScanFolderTest, LinkToAFolderListsTheTargetFolder) {
  if (!kHasLinks) GTEST_SKIP() << "Wine makes no symbolic links (CreateSymbolicLinkW fails)";
  temp.link("album", "pics");
  auto listing = scan_folder(temp.path() / "album");
  ASSERT_TRUE(listing.ok()) << listing.error();
  EXPECT_EQ(listing->folder, pics);
  EXPECT_EQ(names_of(*listing), expected_names);
  EXPECT_EQ(listing->current_index, 0u);
}

TEST_F(ScanFolderTest, EmptyFolderIsAnEmptyListing) {
  const auto empty = temp.make_folder("empty");
  temp.write("empty/readme.txt");
  auto listing = scan_folder(empty);
  ASSERT_TRUE(listing.ok()) << listing.error();
  EXPECT_EQ(listing->folder, empty);
  EXPECT_TRUE(listing->files.empty());
  EXPECT_EQ(listing->current_index, 0u);
}

TEST_F(ScanFolderTest, NamesEqualButForCaseListUpperCaseFirst) {
  temp.write("case/photo.png");
  temp.write("case/Photo.png");
  auto listing = scan_folder(temp.path() / "case" / "photo.png");
  ASSERT_TRUE(listing.ok()) << listing.error();
#ifdef _WIN32
  // Windows names ignore case: the second write reached the first file, whose name stays.
  EXPECT_EQ(names_of(*listing), (std::vector<std::string>{"photo.png"}));
  EXPECT_EQ(listing->current_index, 0u);
#else
  EXPECT_EQ(names_of(*listing), (std::vector<std::string>{"Photo.png", "photo.png"}));
  EXPECT_EQ(listing->current_index, 1u);  // byte-exact match, no case folding
#endif
}

TEST_F(ScanFolderTest, FailuresGiveTheirTexts) {
  struct Case {
    std::filesystem::path opened;
    std::string text;
  };
#ifdef _WIN32
  // Win32 codes: ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND for a file used as a folder and for
  // the empty path, ERROR_INVALID_NAME for a NUL inside the name.
  const std::string open_failed = TEXT_CANNOT_OPEN_PATH;
  const std::vector<Case> cases = {
      {pics / "notes.txt", TEXT_UNSUPPORTED_FORMAT},
      {pics / "noext", TEXT_UNSUPPORTED_FORMAT},
      {pics / "absent.png", open_failed + win32_error_text(2)},
      {pics / "img1.png" / "sub.png", open_failed + win32_error_text(3)},
      {"", open_failed + win32_error_text(3)},
      {std::wstring(L"pics\0.png", 9), open_failed + win32_error_text(123)},
  };
#else
  const std::string open_failed = TEXT_CANNOT_OPEN_PATH;
  const std::vector<Case> cases = {
      {pics / "notes.txt", TEXT_UNSUPPORTED_FORMAT},
      {pics / "noext", TEXT_UNSUPPORTED_FORMAT},
      {pics / "absent.png", open_failed + "No such file or directory (os error 2)"},
      {pics / "gone.png", open_failed + "No such file or directory (os error 2)"},
      {pics / "img1.png" / "sub.png", open_failed + "Not a directory (os error 20)"},
      {"", open_failed + "No such file or directory (os error 2)"},
      {std::string("pics\0.png", 9), open_failed + "Invalid argument (os error 22)"},
  };
#endif
  for (const Case& c : cases) {
    auto listing = scan_folder(c.opened);
    ASSERT_FALSE(listing.ok()) << c.opened;
    EXPECT_EQ(listing.error(), c.text) << c.opened;
  }
}

#ifndef _WIN32
// Runs scans as an unprivileged user in a child process (the tests may run as root, which may
// read anything) and returns their texts, one per line.
std::string scan_texts_as_nobody(const std::vector<std::filesystem::path>& paths) {
  return test_support::run_as_ordinary_user([&] {
           std::string out;
           for (const auto& path : paths) {
             auto listing = scan_folder(path);
             out += listing.ok() ? std::string("listed") : listing.error();
             out += '\n';
           }
           return out;
         })
      .value_or("child failed");
}

TEST_F(ScanFolderTest, UnreadableFolderAndUnreachablePath) {
  ASSERT_EQ(chmod(temp.path().c_str(), 0755), 0);
  const auto locked = temp.make_folder("locked");
  temp.write("locked/a.png");
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  EXPECT_EQ(scan_texts_as_nobody({locked, locked / "a.png", pics}),
            std::string(TEXT_CANNOT_READ_FOLDER) + "Permission denied (os error 13)\n" +
                TEXT_CANNOT_OPEN_PATH + "Permission denied (os error 13)\n" + "listed\n");
}
#else
TEST_F(ScanFolderTest, UnreadableFolderAndUnreachablePath) {
  GTEST_SKIP() << "Wine keeps no access control lists: a folder cannot be made unreadable to "
                  "the user who owns it";
}
#endif

}  // namespace
}  // namespace orvane::browser
