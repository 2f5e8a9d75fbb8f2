// orvane-probe, run as a program on temporary folders and small PNG fixtures.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "base/path.hpp"
#include "browser/texts.hpp"
#include "common/program_run.hpp"
#include "common/system_texts.hpp"
#include "support_png.hpp"
#include "support_temp_folder.hpp"

namespace orvane::browser {
namespace {

using test_support::ProgramRun;

// Runs orvane-probe as a separate program and compares its exit code and output with values worked
// out in the test. Results are tab-separated lines on standard output, and so are scan and decode
// errors, which exit with 1; bad arguments exit with 2 and write only to standard error. If the
// program cannot start, the helper records a failure but still returns the run, so the calling
// test carries on.
ProgramRun run_probe(const std::vector<std::string>& args) {
  const auto program = test_support::built_program("orvane-probe");
  ProgramRun run = test_support::run_program(program, args);
  if (!run.started)
    ADD_FAILURE() << "cannot start " << program << " (build the orvane-probe target)";
  return run;
}

// Path text as the probe prints it.
std::string text(const std::filesystem::path& path) { return path_to_utf8(path); }

// FNV-1a: each byte is XORed in before the multiplication, which wraps modulo 2^64 as unsigned
// arithmetic does. The order matters, since multiplying first gives a different hash. Empty input
// returns the starting value.
std::string fnv1a64_hex(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3ull;
  // Sixteen hex digits and the terminating zero; the zero padding keeps the width fixed for small
  // hashes.
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, hash);
  return text;
}

TEST(ProbeTest, ScanPrintsFolderIndexAndFiles) {
  testing::TempFolder temp;
  temp.write("img10.png");
  temp.write("img2.png");
  temp.write("notes.txt");
  // The index counts from zero in natural order: img2.png comes before img10.png because 2 is less
  // than 10, so the scanned file is at 1. notes.txt is not listed.
  const ProgramRun run = run_probe({"scan", text(temp / "img10.png")});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "folder\t" + text(temp.path()) + "\nindex\t1\nfile\t" +
                         text(temp / "img2.png") + "\nfile\t" + text(temp / "img10.png") + "\n");
}

TEST(ProbeTest, ScanFailuresPrintTheTextAndExitOne) {
  testing::TempFolder temp;
  temp.write("notes.txt");
  const auto error_line = [](const std::string& text) { return "error\t" + text + "\n"; };
  const ProgramRun unsupported = run_probe({"scan", text(temp / "notes.txt")});
  EXPECT_EQ(unsupported.exit_code, 1);
  EXPECT_EQ(unsupported.out, error_line(TEXT_UNSUPPORTED_FORMAT));
  // This name has no picture extension either, yet the missing file is what must be reported, not
  // the unsupported format.
  const ProgramRun missing = run_probe({"scan", text(temp / "gone")});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, error_line(TEXT_CANNOT_OPEN_PATH + test_support::text_file_not_found()));
}

TEST(ProbeTest, DecodePrintsOneLinePerFrameAndDumpsIt) {
  testing::TempFolder temp;
  const auto pixels = testing::pattern_pixels(7, 3, 5);
  const auto png = temp.write("still.png", testing::encode_png(7, 3, pixels));
  const std::string expected_line = "frame\t7\t3\t0\t7\t3\t" + fnv1a64_hex(pixels) + "\n";

  const ProgramRun plain = run_probe({"decode", text(png)});
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_EQ(plain.out, expected_line);
  EXPECT_EQ(plain.err, "");

  const auto dump = temp.make_folder("dump");
  const ProgramRun dumped = run_probe({"decode", text(png), "--dump", text(dump)});
  EXPECT_EQ(dumped.out, expected_line);
  // Decoding the dump again compares size and pixel hash, so the PNG may be compressed differently
  // from the fixture.
  const ProgramRun again = run_probe({"decode", text(dump / "frame-0000.png")});
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.out, expected_line);  // the dump holds the very same pixels
}

TEST(ProbeTest, DecodeOptionsLimitSizeAndFrames) {
  testing::TempFolder temp;
  const auto png =
      temp.write("wide.png", testing::encode_png(8, 2, testing::pattern_pixels(8, 2, 9)));
  const ProgramRun reduced = run_probe({"decode", text(png), "--max-side", "4"});
  EXPECT_EQ(reduced.exit_code, 0);
  // The longer side shrinks from 8 to 4, so the other goes from 2 to 1, and the original 8 by 2 is
  // still printed. Only the start of the line is compared, because the hash depends on how the
  // pixels were reduced.
  EXPECT_EQ(reduced.out.rfind("frame\t4\t1\t0\t8\t2\t", 0), 0u) << reduced.out;
  const ProgramRun none = run_probe({"decode", text(png), "--max-frames", "0"});
  EXPECT_EQ(none.exit_code, 0);  // stopped like a cancelled load: no frame, no error
  EXPECT_EQ(none.out, "");
}

TEST(ProbeTest, DecodeFailurePrintsTheTextAndExitsOne) {
  testing::TempFolder temp;
  const ProgramRun run = run_probe({"decode", text(temp / "gone.png")});
  EXPECT_EQ(run.exit_code, 1);
  // The system's wording in the middle varies, so only the prefix and the error number are
  // checked; 2 means file not found on both Windows and Linux.
  EXPECT_EQ(run.out.rfind("error\t", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("(os error 2)\n"), std::string::npos) << run.out;
}

TEST(ProbeTest, BadArgumentsPrintUsageOnlyToStandardError) {
  // "many" is not a number, so this is a usage error with code 2, not the 1 of a failed decode.
  const ProgramRun run = run_probe({"decode", "x.png", "--max-side", "many"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("usage: orvane-probe", 0), 0u) << run.err;
}

}  // namespace
}  // namespace orvane::browser
