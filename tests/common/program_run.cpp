/*
 * Runs a program to its end with nothing on standard input and returns both output streams and the
 * exit code. The Windows and POSIX versions take the same path: make two pipes, start the child on
 * their write ends, close those ends here, read until end of file, then collect the exit code.
 * Reading comes before waiting because a child that has filled a pipe blocks until somebody
 * empties it. When a pipe cannot be made, the result goes back early, before any child exists.
 */
#include "common/program_run.hpp"

#include "base/path.hpp"
#include "common/build_paths.hpp"

#ifdef _WIN32
#include <windows.h>

#include <thread>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace orvane::test_support {

std::filesystem::path built_program(const char* name) {
  std::string file = name;
#ifdef _WIN32
  file += ".exe";
#endif
  return bin_dir() / path_from_utf8(file);
}

#ifdef _WIN32

namespace {

// One argument as CommandLineToArgvW reads it back: quoted, backslashes doubled before a quote.
void append_quoted(std::wstring& line, const std::wstring& argument) {
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // A run of n backslashes becomes 2n + 1 before a quote, the last one escaping the quote, and
    // stays as it is before any other character: a\"b is written a\\\"b, while C:\dir is
    // unchanged.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// Ends when ReadFile fails, which is how an anonymous pipe reports that its last write handle has
// been closed.
void read_all(HANDLE pipe, std::string& into) {
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) into.append(buffer, got);
}

}  // namespace

ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args) {
  ProgramRun run;
  std::wstring line;
  append_quoted(line, program.wstring());
  for (const auto& arg : args) {
    line += L' ';
    append_quoted(line, path_from_utf8(arg).wstring());
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  if (!CreatePipe(&out_read, &out_write, &inherit, 0)) return run;
  if (!CreatePipe(&err_read, &err_write, &inherit, 0)) {
    CloseHandle(out_read);
    CloseHandle(out_write);
    return run;
  }
  // CreatePipe made both ends inheritable; the child needs the write ends alone.
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  HANDLE in_null = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);

  // Only the three standard handles are inherited.
  HANDLE inherited[3] = {in_null, out_write, err_write};
  SIZE_T size = 0;
  // This first call only reports the size of the buffer the list needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  // The list keeps a pointer to the inherited array, not a copy, so the array must live until the
  // list is deleted.
  const bool listed = InitializeProcThreadAttributeList(attributes, 1, 0, &size) &&
                      UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                inherited, sizeof inherited, nullptr, nullptr);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in_null;
  startup.StartupInfo.hStdOutput = out_write;
  startup.StartupInfo.hStdError = err_write;
  // If the list could not be set up, the child still starts, without the extended flag and with
  // ordinary handle inheritance.
  startup.lpAttributeList = listed ? attributes : nullptr;
  PROCESS_INFORMATION process{};
  const std::wstring application = program.wstring();
  // CreateProcessW may modify the command line in place, so it gets the writable buffer.
  run.started = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                               CREATE_NO_WINDOW | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0),
                               nullptr, nullptr, &startup.StartupInfo, &process) != 0;
  if (listed) DeleteProcThreadAttributeList(attributes);
  // The child holds its own copies by now. These must be closed before reading, or the pipes would
  // never report their end.
  CloseHandle(out_write);
  CloseHandle(err_write);
  if (in_null != INVALID_HANDLE_VALUE) CloseHandle(in_null);
  if (run.started) {
    // Both pipes at once, so neither can fill while the other is read.
    std::thread err_reader([&] { read_all(err_read, run.err); });
    read_all(out_read, run.out);
    // The thread writes into run.err, so it has to finish before err_read is closed and run is
    // returned.
    err_reader.join();
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code)) run.exit_code = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(out_read);
  CloseHandle(err_read);
  return run;
}

#else

ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args) {
  ProgramRun run;
  const std::string name = program.string();
  std::vector<char*> argv;
  // argv holds pointers into name and args, which therefore have to outlive the spawn call.
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int out_fds[2];
  int err_fds[2];
  // Close-on-exec keeps the original pipe descriptors out of the started program; the copies dup2
  // puts on descriptors 1 and 2 do not carry the flag.
  if (pipe2(out_fds, O_CLOEXEC) != 0) return run;
  if (pipe2(err_fds, O_CLOEXEC) != 0) {
    close(out_fds[0]);
    close(out_fds[1]);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_fds[1], STDERR_FILENO);
  pid_t pid = 0;
  run.started = posix_spawn(&pid, name.c_str(), &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // As long as a write end is open here, the reads below cannot reach end of file.
  close(out_fds[1]);
  close(err_fds[1]);
  if (run.started) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(out_fds[0], buffer, sizeof buffer)) > 0) {
      run.out.append(buffer, static_cast<size_t>(n));
    }
    // Small enough to wait in its pipe while standard output is read.
    while ((n = read(err_fds[0], buffer, sizeof buffer)) > 0) {
      run.err.append(buffer, static_cast<size_t>(n));
    }
    int status = 0;
    // Only a normal exit sets exit_code; after a death by signal it keeps its initial value, with
    // started still true.
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  }
  close(out_fds[0]);
  close(err_fds[0]);
  return run;
}

#endif

}  // namespace orvane::test_support
