// Paths, the file-system calls and the system error texts behind one interface for both systems.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/file_system.hpp"
#include "base/os_error.hpp"
#include "base/path.hpp"
#include "common/temp_folder.hpp"

namespace orvane {
namespace {

using test_support::TempFolder;

// "<message> (os error N)": the message non-empty and without trailing white space.
void expect_os_error_form(const std::string& text, int code) {
  const std::string suffix = " (os error " + std::to_string(code) + ")";
  // Strictly longer means the message is not empty, and it keeps the subtractions below from
  // wrapping around. A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_GT(text.size(), suffix.size()) << text;
  EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix) << text;
  // The character just before the suffix, which brings its own leading space: for "No such file or
  // directory (os error 2)" it is the "y".
  const char last = text[text.size() - suffix.size() - 1];
  EXPECT_NE(last, ' ');
  EXPECT_NE(last, '\n');
  EXPECT_NE(last, '\r');
}

TEST(OsErrorText, SystemMessageThenCode) {
#ifdef _WIN32
  // errno values are told with the Win32 code the system gives for the same condition.
  expect_os_error_form(os_error_text(ENOENT), 2);
  // 5 is ERROR_ACCESS_DENIED, while EACCES itself is 13, so a code passed through untranslated
  // fails here.
  expect_os_error_form(os_error_text(EACCES), 5);
  expect_os_error_form(win32_error_text(2), 2);
  EXPECT_EQ(os_error_text(ENOENT), win32_error_text(2));
#else
  expect_os_error_form(os_error_text(ENOENT), ENOENT);
  // Pins the C library's English wording as well as the form.
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  expect_os_error_form(os_error_text(EACCES), EACCES);
#endif
}

TEST(Paths, Utf8TextRoundTripsThroughAPath) {
  // The name is spelled as UTF-8 bytes, so it does not depend on the compiler's source character
  // set. The space after \x9F also ends that escape; a digit directly behind it would be read as
  // part of it.
  const std::string name = "\xE5\x81\x87\xE6\x9C\x9F 01.png";  // 假期 01.png
  const std::filesystem::path path = path_from_utf8(name);
  EXPECT_EQ(path_to_utf8(path), name);
  EXPECT_EQ(path_display_text(path), name);
#ifdef _WIN32
  const std::string separator = "\\";
#else
  const std::string separator = "/";
#endif
  EXPECT_EQ(path_to_utf8(path_join_name(path_from_utf8("dir"), name)), "dir" + separator + name);
}

TEST(FileSystem, CanonicalPathResolvesDotsAndReportsMissingFiles) {
  TempFolder temp;
  const std::string name = "\xE5\x9B\xBE.png";  // 图.png
  // The folder has to exist, as the path below goes through "sub/.." and the system looks up each
  // part on disk.
  temp.make_folder("sub");
  const std::filesystem::path file = path_join_name(temp.path(), name);
  std::ofstream(file) << "x";

  const auto canonical = canonical_path(path_join_name(path_join_name(temp.path(), "sub"), "..") /
                                        path_from_utf8(name));
  ASSERT_TRUE(canonical) << canonical.error();
  // The expected path is made canonical too, since the temporary folder may itself be reached
  // through a symbolic link.
  const auto expected = canonical_path(file);
  ASSERT_TRUE(expected);
  EXPECT_EQ(path_to_utf8(*canonical), path_to_utf8(*expected));
  EXPECT_TRUE(canonical->is_absolute());
  EXPECT_EQ(path_to_utf8(canonical->filename()), name);

  const auto missing = canonical_path(path_join_name(temp.path(), "missing.png"));
  ASSERT_FALSE(missing);
#ifdef _WIN32
  expect_os_error_form(missing.error(), 2);  // ERROR_FILE_NOT_FOUND
#else
  expect_os_error_form(missing.error(), ENOENT);
#endif
}

TEST(FileSystem, MetadataTellsFilesFromFolders) {
  TempFolder temp;
  const auto file = temp.write("a.png", "12345");
  const auto metadata = file_metadata(file);
  ASSERT_TRUE(metadata) << metadata.error();
  EXPECT_EQ(metadata->kind, FileKind::Regular);
  EXPECT_EQ(metadata->size, 5u);
  const auto folder = file_metadata(temp.path());
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->kind, FileKind::Directory);
  EXPECT_FALSE(file_metadata(path_join_name(temp.path(), "none")));
}

TEST(FileSystem, FolderReaderListsEveryEntryWithItsKind) {
  TempFolder temp;
  temp.write("b.png");
  // A folder with an image's extension shows that the kind comes from the file system and not from
  // the name.
  temp.make_folder("c.png");
  const std::string cjk = "\xE5\x81\x87\xE6\x9C\x9F.jpg";
  std::ofstream(path_join_name(temp.path(), cjk)) << "x";

  auto reader = FolderReader::open(temp.path());
  ASSERT_TRUE(reader) << reader.error();
  std::vector<std::pair<std::string, FileKind>> seen;
  for (;;) {
    const FolderReader::Step step = reader->next();
    // Checked before the name is used; a failed step also ends the test here, so the loop cannot
    // go on after an error.
    ASSERT_NE(step, FolderReader::Step::Failed) << reader->error();
    if (step == FolderReader::Step::End) break;
    seen.emplace_back(std::string(reader->name()), reader->kind());
  }
  // Folders are listed in no fixed order. Sorting compares bytes as unsigned values, so the name
  // starting with 0xE5 comes after "b.png" and "c.png", as in the expected list.
  std::sort(seen.begin(), seen.end());
  const std::vector<std::pair<std::string, FileKind>> expected = {
      {"b.png", FileKind::Regular}, {"c.png", FileKind::Directory}, {cjk, FileKind::Regular}};
  EXPECT_EQ(seen, expected);
}

TEST(FileSystem, FolderReaderRefusesMissingFoldersAndFiles) {
  TempFolder temp;
  const auto missing = FolderReader::open(path_join_name(temp.path(), "none"));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("(os error "), std::string::npos) << missing.error();
  // An existing regular file must be refused when it is opened, not at the first next(). Only the
  // form of the error is checked, not its code.
  const auto file = FolderReader::open(temp.write("f.png"));
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().find("(os error "), std::string::npos) << file.error();
}

// A path longer than MAX_PATH (260 UTF-16 units, the classic Win32 limit): six nested folders of
// 60 letters and a 5-byte file in the test's folder, made here (on Windows through the \\?\ form,
// which every Windows accepts), then reached by its plain name through every call.
TEST(FileSystem, PathsLongerThanMaxPathWork) {
  TempFolder temp;
  std::filesystem::path folder = temp.path();
  // Runs from 'a' to 'f'. Each level adds a separator and 60 letters, 366 characters in all, and
  // "/long.png" adds 9, so the path passes 300 however short the temporary folder's own path is.
  for (char letter = 'a'; letter < 'g'; ++letter) {
    folder = path_join_name(folder, std::string(60, letter));
  }
  const std::filesystem::path file = path_join_name(folder, "long.png");
  ASSERT_GT(file.native().size(), 300u);
#ifdef _WIN32
  const auto made = [](const std::filesystem::path& path) {
    return std::filesystem::path(L"\\\\?\\" + path.native());
  };
#else
  const auto made = [](const std::filesystem::path& path) { return path; };
#endif
  std::error_code error;
  ASSERT_TRUE(std::filesystem::create_directories(made(folder), error)) << error.message();
  std::ofstream(made(file), std::ios::binary) << "12345";
  // Confirms the setup by the same form that made it, so that a failure further down points at the
  // calls under test.
  ASSERT_TRUE(std::filesystem::is_regular_file(made(file)));

  const auto metadata = file_metadata(file);
  ASSERT_TRUE(metadata) << metadata.error();
  EXPECT_EQ(metadata->kind, FileKind::Regular);
  EXPECT_EQ(metadata->size, 5u);
  const auto folder_metadata = file_metadata(folder);
  ASSERT_TRUE(folder_metadata) << folder_metadata.error();
  EXPECT_EQ(folder_metadata->kind, FileKind::Directory);

  auto reader = FolderReader::open(folder);
  ASSERT_TRUE(reader) << reader.error();
  std::vector<std::string> names;
  while (reader->next() == FolderReader::Step::Entry) names.emplace_back(reader->name());
  // The loop ends on Failed as well as on End, so the reader's error is printed when the names
  // differ.
  EXPECT_EQ(names, std::vector<std::string>{"long.png"}) << reader->error();

  std::FILE* stream = open_stdio_file(file, "rb");
  ASSERT_NE(stream, nullptr);
  char bytes[8] = {};
  // Asks for 8 bytes and gets 5, which shows that the file ends where it should and not only that
  // it starts with the right bytes.
  EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, stream), 5u);
  // Closed before the clean-up below, as Windows can refuse to delete a file that is still open.
  std::fclose(stream);
  EXPECT_EQ(std::string(bytes, 5), "12345");

  const auto canonical = canonical_path(file);
  ASSERT_TRUE(canonical) << canonical.error();
  EXPECT_EQ(path_to_utf8(*canonical), path_to_utf8(file));

  // The folder chain goes by the form that made it, or else by its plain name (Wine's C runtime
  // walks no \\?\ folder); the temporary folder's own clean-up takes whatever is left.
  const std::filesystem::path chain = path_join_name(temp.path(), std::string(60, 'a'));
  // The chain's first folder holds all the others, so removing it takes everything. remove_all
  // gives 0 when nothing exists by that name and sets error when it fails; both lead to the second
  // try.
  if (std::filesystem::remove_all(made(chain), error) == 0 || error) {
    std::filesystem::remove_all(chain, error);
  }
}

}  // namespace
}  // namespace orvane
