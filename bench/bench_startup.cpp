// Start-up to the first presented frame: bin/orvane (with ORVANE_EXIT_AFTER_FIRST_FRAME=1, which
// makes the shell return right after its first SDL_GL_SwapWindow) against a bare SDL2 + OpenGL
// window program doing the same, both timed from spawn to exit in the same run. Needs DISPLAY.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/build_paths.hpp"

extern char** environ;

namespace {

const std::string kViewer = (orvane::test_support::bin_dir() / "orvane").string();
const std::string kMinimal = (orvane::test_support::bin_dir() / "orvane-minimal-window").string();

// Seconds from spawn to exit, or a negative value when the program failed.
double run_once(const std::string& program) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
  env_strings.emplace_back("ORVANE_EXIT_AFTER_FIRST_FRAME=1");
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1.0;
  int status = 0;
  waitpid(pid, &status, 0);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
  return elapsed.count();
}

bool have_display(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("needs an X display (DISPLAY), e.g. Xvfb :91");
    return false;
  }
  return true;
}

void time_program(benchmark::State& state, const std::string& program) {
  if (!have_display(state)) return;
  for (auto _ : state) {
    const double seconds = run_once(program);
    if (seconds < 0) {
      state.SkipWithError(("failed to run " + program).c_str());
      return;
    }
    state.SetIterationTime(seconds);
  }
}

void BM_StartupMinimalWindow(benchmark::State& state) { time_program(state, kMinimal); }
void BM_StartupOrvane(benchmark::State& state) { time_program(state, kViewer); }

// Both programs alternately, so load changes hit both; reports the mean times and their ratio.
void BM_StartupRatio(benchmark::State& state) {
  if (!have_display(state)) return;
  double minimal = 0;
  double viewer = 0;
  for (auto _ : state) {
    const double a = run_once(kMinimal);
    const double b = run_once(kViewer);
    if (a < 0 || b < 0) {
      state.SkipWithError("a program failed to start");
      return;
    }
    minimal += a;
    viewer += b;
    state.SetIterationTime(a + b);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["minimal_ms"] = minimal / n * 1e3;
  state.counters["orvane_ms"] = viewer / n * 1e3;
  state.counters["ratio"] = viewer / minimal;
}

BENCHMARK(BM_StartupMinimalWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StartupOrvane)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StartupRatio)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
