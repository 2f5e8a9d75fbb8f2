// Running a piece of a test in a forked child process as an ordinary user (POSIX only). Tests
// that need file permissions or process limits to hold run there: the tests may run as root,
// whom neither stops.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

namespace orvane::test_support {

// Forks; in the child, when it runs as root, becomes the user nobody (uid and gid 65534, no
// supplementary groups), runs `work` and sends its text back through a pipe. `work` runs in the
// child alone, so it may change the child's limits, and ends the child with _exit(status) (status
// above 2) when it cannot go on. The text, or nothing (with the reason as a test failure) when the
// child could not be started, could not become nobody or did not exit with status 0.
inline std::optional<std::string> run_as_ordinary_user(const std::function<std::string()>& work) {
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe: " << errno;
    return std::nullopt;
  }
  const pid_t child = fork();
  if (child < 0) {
    ADD_FAILURE() << "fork: " << errno;
    close(fds[0]);
    close(fds[1]);
    return std::nullopt;
  }
  if (child == 0) {
    close(fds[0]);
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(1);
    }
    const std::string text = work();
    const ssize_t written = write(fds[1], text.data(), text.size());
    _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 2);
  }
  close(fds[1]);
  std::string text;
  char buffer[512];
  for (;;) {
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "child status " << status
                  << (WIFEXITED(status) && WEXITSTATUS(status) == 1 ? " (could not become nobody)"
                                                                    : "");
    return std::nullopt;
  }
  return text;
}

}  // namespace orvane::test_support
