/*
 * Starts Xvfb with a pipe as its descriptor 3, blocks until the server reports its display number
 * there, and makes the name from it (7 becomes :7). A positive pid_ marks a child still to be
 * ended and reaped, which end() does for callers and destructor alike.
 */
#include "common/private_x_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace orvane::test_support {

PrivateXServer::PrivateXServer(const std::string& screen) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);  // dup2 clears close-on-exec
  std::vector<std::string> args = {"Xvfb", "-displayfd", "3",         "-screen",
                                   "0",    screen,       "-nolisten", "tcp"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With this copy of the write end open, the read below would never see end of file if the server
  // exited without writing.
  close(fds[1]);
  if (rc != 0) {
    pid_ = -1;
    close(fds[0]);
    return;
  }
  // The server writes its display number and a newline once it accepts connections.
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (!number.empty()) name_ = ":" + number;
}

PrivateXServer::~PrivateXServer() { end(); }

void PrivateXServer::end() {
  // kill with -1 would signal every process this one is allowed to signal. Resetting pid_
  // afterwards makes a second call, such as the destructor's, do nothing.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

}  // namespace orvane::test_support
