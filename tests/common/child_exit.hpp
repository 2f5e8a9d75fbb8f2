// A statement run in a child process through gtest's death-test machinery (fork and exec on Linux,
// the test program started again on Windows), its exit code kept for the test to judge: several
// outcomes can then be told apart, where EXPECT_EXIT accepts one.
#pragma once

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace orvane::test_support {

// The exit code in what a death test's predicate receives; -1 when a signal ended it.
inline int exit_code_of(int exit_status) {
#ifdef _WIN32
  return exit_status;
#else
  return WIFEXITED(exit_status) ? WEXITSTATUS(exit_status) : -1;
#endif
}

}  // namespace orvane::test_support

// Runs `statement` (which must end the process) in a child; `code` receives its exit code.
#define ORVANE_RUN_IN_CHILD(statement, code)                      \
  EXPECT_EXIT(                                                    \
      statement,                                                  \
      [&code](int exit_status) {                                  \
        code = ::orvane::test_support::exit_code_of(exit_status); \
        return true;                                              \
      },                                                          \
      "")
