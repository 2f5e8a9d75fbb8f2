// The SVG helper's CPU bound is one document's, for an ordinary user too: the soft RLIMIT_CPU is
// moved past the CPU already used before each document and the hard limit is never raised, so a
// helper serving many documents never dies of its whole life's CPU time; an inherited finite
// hard limit makes the helper hand over to a fresh one between documents. And the viewer's side
// signals no process id that it has not just reaped or still owns.
//
// The per-document budget is lowered to one second here (the viewer sends it with each document),
// so "many documents" takes seconds instead of minutes; the code path is the same.
#include <gtest/gtest.h>

#ifndef _WIN32  // RLIMIT_CPU, fork, setuid and pidfd: the POSIX helper
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>  // waitpid of the helper
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <variant>

#include "common/ordinary_user_child.hpp"
#include "common/process_cpu.hpp"
#include "decode/formats/svg/svg_renderer_process.hpp"

// Every signal this program sends goes through these two, so the test can see them; they pass
// each call on to the kernel unchanged.
namespace {
std::atomic<int> g_signals_sent{0};
}  // namespace

extern "C" int kill(pid_t pid, int signal_number) {
  g_signals_sent.fetch_add(1);
  return static_cast<int>(syscall(SYS_kill, pid, signal_number));
}

extern "C" int pidfd_send_signal(int pidfd, int signal_number, siginfo_t* info,
                                 unsigned int flags) {
  g_signals_sent.fetch_add(1);
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal_number, info, flags));
}

namespace orvane::decode {
namespace {

// About half a second of CPU in librsvg 2.54: a turbulence filter over a 700 x 700 raster.
const std::string COSTLY =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="700" height="700">)"
    R"(<filter id="a"><feTurbulence baseFrequency="0.01" numOctaves="4"/></filter>)"
    R"svg(<rect width="700" height="700" filter="url(#a)"/></svg>)svg";
const std::string SMALL = R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">)"
                          R"(<rect width="8" height="8" fill="teal"/></svg>)";

constexpr uint32_t BUDGET_SECONDS = 1;

namespace fs = std::filesystem;

// The helper copied into a fresh folder of the system's temporary folder, for the child that runs
// as nobody: the build's own helper may lie in a checkout that only its owner can enter (a home
// folder of mode 0700). Removed at the end. Empty when no folder every user can reach could be
// made; `why` says what stood in the way.
class HelperCopyForEveryone {
 public:
  HelperCopyForEveryone() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    const fs::path built = self.parent_path() / "orvane-svg-render";
    std::string pattern = (fs::temp_directory_path(error) / "orvane-helper-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      why = "no temporary folder could be made";
      return;
    }
    dir_ = pattern;
    fs::permissions(dir_, fs::perms(0755), error);
    for (fs::path at = dir_; !at.empty(); at = at.parent_path()) {
      struct stat info {};
      if (stat(at.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
        why = at.string() + " cannot be entered by other users";
        return;
      }
      if (at == at.root_path()) break;
    }
    const fs::path copy = dir_ / "orvane-svg-render";
    if (!fs::copy_file(built, copy, error)) {
      why = "cannot copy " + built.string() + ": " + error.message();
      return;
    }
    fs::permissions(copy, fs::perms(0755), error);
    program = copy;
  }
  ~HelperCopyForEveryone() {
    std::error_code error;
    if (!dir_.empty()) fs::remove_all(dir_, error);
  }
  HelperCopyForEveryone(const HelperCopyForEveryone&) = delete;
  HelperCopyForEveryone& operator=(const HelperCopyForEveryone&) = delete;

  fs::path program;
  std::string why;

 private:
  fs::path dir_;
};

SvgRenderOutcome render(const std::string& document) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(document.data());
  return render_svg_in_helper({bytes, document.size()}, 1.0f, 16384, [] { return false; });
}

struct LongRun {
  int rendered = 0;
  int failed = 0;
  std::string first_failure;
  int helpers = 0;             // distinct helper processes seen
  double most_cpu_of_one = 0;  // the most CPU one helper had used at its last document
  bool ordinary_user = false;
};

// In a forked child, as the user nobody: renders COSTLY until the helpers together have used
// `total_cpu` seconds (at most 60 documents), optionally under an inherited hard CPU limit.
LongRun render_for_long(const fs::path& helper_program, double total_cpu,
                        std::optional<rlim_t> hard_cpu_limit) {
  const std::optional<std::string> text = test_support::run_as_ordinary_user([&] {
    set_svg_helper_program(helper_program);
    if (hard_cpu_limit) {
      const rlimit limit{*hard_cpu_limit, *hard_cpu_limit};
      if (setrlimit(RLIMIT_CPU, &limit) != 0) _exit(4);
    }
    LongRun run;
    run.ordinary_user = geteuid() != 0 && getuid() != 0;
    set_svg_document_cpu_seconds(BUDGET_SECONDS);
    pid_t helper = -1;
    double finished_helpers_cpu = 0;
    double current_cpu = 0;
    for (int i = 0; i < 60 && finished_helpers_cpu + current_cpu < total_cpu; ++i) {
      const SvgRenderOutcome outcome = render(COSTLY);
      if (std::holds_alternative<SvgRaster>(outcome)) {
        ++run.rendered;
      } else {
        ++run.failed;
        if (run.first_failure.empty() && std::holds_alternative<Error>(outcome)) {
          run.first_failure = std::get<Error>(outcome).text;
        }
      }
      const pid_t now = svg_renderer_pid();
      if (now != helper) {
        finished_helpers_cpu += current_cpu;
        current_cpu = 0;
        if (now > 0) ++run.helpers;
        helper = now;
      }
      if (helper > 0) current_cpu = test_support::cpu_seconds_of(helper).value_or(0.0);
      run.most_cpu_of_one = std::max(run.most_cpu_of_one, current_cpu);
    }
    std::ostringstream out;
    out << run.rendered << ' ' << run.failed << ' ' << run.helpers << ' ' << run.most_cpu_of_one
        << ' ' << run.ordinary_user << '\n'
        << run.first_failure << '\n';
    return out.str();
  });
  LongRun run;
  std::istringstream in(text.value_or(""));
  in >> run.rendered >> run.failed >> run.helpers >> run.most_cpu_of_one >> run.ordinary_user;
  in.ignore(1);
  std::getline(in, run.first_failure);
  return run;
}

TEST(SvgHelperCpuLimit, ManyDocumentsOutlastTheHelpersWholeLifeBudget) {
  const HelperCopyForEveryone helper;
  if (helper.program.empty()) GTEST_SKIP() << "the helper cannot be run as nobody: " << helper.why;
  // Four budgets of CPU in one helper; a helper limited over its whole life is killed within
  // the second one.
  const LongRun run = render_for_long(helper.program, 4.0 * BUDGET_SECONDS, std::nullopt);
  EXPECT_TRUE(run.ordinary_user);
  EXPECT_EQ(run.failed, 0) << run.first_failure;
  EXPECT_GE(run.rendered, 4);
  EXPECT_EQ(run.helpers, 1) << "one helper served every document";
  // The helpers' CPU is read in clock ticks, so the run may end at exactly four budgets; three
  // are already a budget past where a whole-life limit would have ended the helper.
  EXPECT_GE(run.most_cpu_of_one, 3.0 * BUDGET_SECONDS);
}

TEST(SvgHelperCpuLimit, AnInheritedHardLimitHandsOverToAFreshHelperWithoutLosingARender) {
  const HelperCopyForEveryone helper;
  if (helper.program.empty()) GTEST_SKIP() << "the helper cannot be run as nobody: " << helper.why;
  // Four CPU seconds for each helper process, whatever it does; each hands over after about two.
  const LongRun run = render_for_long(helper.program, 5.0, rlim_t{4});
  EXPECT_TRUE(run.ordinary_user);
  EXPECT_EQ(run.failed, 0) << run.first_failure;
  EXPECT_GE(run.helpers, 2);
  EXPECT_LE(run.most_cpu_of_one, 4.0);
}

TEST(SvgHelperProcess, AHelperReapedElsewhereIsForgottenWithoutASignal) {
  // The viewer's own watcher reaps a helper that ends while idle, so the two race for it: the
  // scene is played until this test has been the one to reap it, and the next document sends no
  // signal whoever reaped. The test waits in waitpid before the helper is killed, so the kernel
  // reaps for it as the helper exits, while the watcher has yet to wake, lock and ask (killing
  // first and then waiting lost to the watcher 40 times in a row on two busy cores).
  int reaped_here = 0;
  for (int attempt = 0; attempt < 40 && reaped_here == 0; ++attempt) {
    ASSERT_TRUE(std::holds_alternative<SvgRaster>(render(SMALL)));
    const pid_t helper = svg_renderer_pid();
    ASSERT_GT(helper, 0);
    // Something else in the process ends and reaps it (a library's waitpid(-1), say): its id is
    // free now and may name any process.
    long killed = -1;
    std::thread killer([helper, &killed] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      killed = syscall(SYS_kill, helper, SIGKILL);
    });
    const pid_t reaped = waitpid(helper, nullptr, 0);
    const int wait_error = errno;
    killer.join();
    ASSERT_EQ(killed, 0);
    ASSERT_TRUE(reaped == helper || (reaped < 0 && wait_error == ECHILD));
    if (reaped == helper) ++reaped_here;

    g_signals_sent = 0;
    const SvgRenderOutcome outcome = render(SMALL);
    EXPECT_TRUE(std::holds_alternative<SvgRaster>(outcome));
    EXPECT_EQ(g_signals_sent.load(), 0) << "a signal went to a process id that is not ours";
    const pid_t fresh = svg_renderer_pid();
    EXPECT_GT(fresh, 0);
    EXPECT_NE(fresh, helper);
  }
  EXPECT_GT(reaped_here, 0) << "the test never reaped the helper before the viewer did";
}

TEST(SvgHelperProcess, StoppingAHelperSignalsOnlyThatHelper) {
  // A cancelled load stops the helper: one signal, to the helper it started, which is then gone.
  ASSERT_TRUE(std::holds_alternative<SvgRaster>(render(SMALL)));
  const pid_t helper = svg_renderer_pid();
  ASSERT_GT(helper, 0);
  g_signals_sent = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(COSTLY.data());
  const SvgRenderOutcome outcome =
      render_svg_in_helper({bytes, COSTLY.size()}, 1.0f, 16384, [] { return true; });
  EXPECT_TRUE(std::holds_alternative<SvgRenderCancelled>(outcome));
  EXPECT_EQ(g_signals_sent.load(), 1);
  EXPECT_EQ(svg_renderer_pid(), -1);
  EXPECT_NE(syscall(SYS_kill, helper, 0), 0) << "the helper is gone and reaped";
}

}  // namespace
}  // namespace orvane::decode

#endif  // _WIN32
