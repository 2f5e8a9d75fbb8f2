// orvane-probe, run as a program on temporary folders and small PNG fixtures.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "support_png.hpp"
#include "support_temp_folder.hpp"

extern char** environ;

namespace orvane::browser {
namespace {

struct ProbeRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

ProbeRun run_probe(const std::vector<std::string>& args) {
  const std::string program = std::string(ORVANE_BIN_DIR) + "/orvane-probe";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  int err_fds[2];
  if (pipe(fds) != 0) return {};
  if (pipe(err_fds) != 0) {
    close(fds[0]);
    close(fds[1]);
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, err_fds[0]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  close(err_fds[1]);
  ProbeRun run;
  if (spawned != 0) {
    close(fds[0]);
    close(err_fds[0]);
    ADD_FAILURE() << "cannot start " << program << " (build the orvane-probe target)";
    return run;
  }
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  // Small enough to wait in the pipe while standard output is read.
  while ((n = read(err_fds[0], buffer, sizeof buffer)) > 0) run.err.append(buffer, static_cast<size_t>(n));
  close(err_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string fnv1a64_hex(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, hash);
  return text;
}

TEST(ProbeTest, ScanPrintsFolderIndexAndFiles) {
  testing::TempFolder temp;
  temp.write("img10.png");
  temp.write("img2.png");
  temp.write("notes.txt");
  const std::string folder = temp.path().string();
  const ProbeRun run = run_probe({"scan", folder + "/img10.png"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "folder\t" + folder + "\nindex\t1\nfile\t" + folder + "/img2.png\nfile\t" +
                         folder + "/img10.png\n");
}

TEST(ProbeTest, ScanFailuresPrintTheTextAndExitOne) {
  testing::TempFolder temp;
  temp.write("notes.txt");
  const ProbeRun unsupported = run_probe({"scan", (temp.path() / "notes.txt").string()});
  EXPECT_EQ(unsupported.exit_code, 1);
  EXPECT_EQ(unsupported.out, "error\t不支持此文件格式\n");
  const ProbeRun missing = run_probe({"scan", (temp.path() / "gone").string()});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "error\t无法打开路径：No such file or directory (os error 2)\n");
}

TEST(ProbeTest, DecodePrintsOneLinePerFrameAndDumpsIt) {
  testing::TempFolder temp;
  const auto pixels = testing::pattern_pixels(7, 3, 5);
  const auto png = temp.write("still.png", testing::encode_png(7, 3, pixels));
  const std::string expected_line = "frame\t7\t3\t0\t7\t3\t" + fnv1a64_hex(pixels) + "\n";

  const ProbeRun plain = run_probe({"decode", png.string()});
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_EQ(plain.out, expected_line);
  EXPECT_EQ(plain.err, "");

  const auto dump = temp.make_folder("dump");
  const ProbeRun dumped = run_probe({"decode", png.string(), "--dump", dump.string()});
  EXPECT_EQ(dumped.out, expected_line);
  const ProbeRun again = run_probe({"decode", (dump / "frame-0000.png").string()});
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.out, expected_line);  // the dump holds the very same pixels
}

TEST(ProbeTest, DecodeOptionsLimitSizeAndFrames) {
  testing::TempFolder temp;
  const auto png = temp.write("wide.png", testing::encode_png(8, 2, testing::pattern_pixels(8, 2, 9)));
  const ProbeRun reduced = run_probe({"decode", png.string(), "--max-side", "4"});
  EXPECT_EQ(reduced.exit_code, 0);
  EXPECT_EQ(reduced.out.rfind("frame\t4\t1\t0\t8\t2\t", 0), 0u) << reduced.out;
  const ProbeRun none = run_probe({"decode", png.string(), "--max-frames", "0"});
  EXPECT_EQ(none.exit_code, 0);  // stopped like a cancelled load: no frame, no error
  EXPECT_EQ(none.out, "");
}

TEST(ProbeTest, DecodeFailurePrintsTheTextAndExitsOne) {
  testing::TempFolder temp;
  const ProbeRun run = run_probe({"decode", (temp.path() / "gone.png").string()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out.rfind("error\t", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("(os error 2)\n"), std::string::npos) << run.out;
}

TEST(ProbeTest, BadArgumentsPrintUsageOnlyToStandardError) {
  const ProbeRun run = run_probe({"decode", "x.png", "--max-side", "many"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("usage: orvane-probe", 0), 0u) << run.err;
}

}  // namespace
}  // namespace orvane::browser
