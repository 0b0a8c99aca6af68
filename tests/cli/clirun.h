#pragma once
// Running the varnel-cli binary from the command-line tests: a scratch folder
// per test, the program started without a shell (posix_spawn, CreateProcessW
// on Windows) with its standard input, output and error redirected to files,
// and what it wrote and its exit code read back.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scratchfolder.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace varnel::clitest {

using test::ReadBytes;
using test::TScratchFolder;

// `arg` as one word of a POSIX shell (for the few tools the tests start through one).
inline std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct TRun {
  int exitCode = -1;  // -1: not started, or ended by a signal
  std::string out;
  std::string err;
};

#ifdef _WIN32
inline std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

// `arg` as one argument of a Windows command line, read back by the C
// runtime's rules: inside quotes, backslashes are literal except before a
// quote, where 2n backslashes stand for n and 2n+1 for n and the quote.
inline std::wstring QuoteWindowsArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') ++i, ++backslashes;
    if (i == arg.size()) {
      quoted.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    quoted += arg[i];
  }
  return quoted + L"\"";
}
#endif

// Runs `program` with `args`, in the folder `cwd` (empty: this one), its
// standard input from the file `input` (empty: an empty input).
inline TRun RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd = {},
                       const std::string& input = {}) {
  TScratchFolder scratch;
  const std::string outPath = scratch.File("stdout");
  const std::string errPath = scratch.File("stderr");
  TRun run;
#ifdef _WIN32
  std::wstring commandLine = QuoteWindowsArgument(Wide(program));
  for (const std::string& arg : args) commandLine += L" " + QuoteWindowsArgument(Wide(arg));
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const auto open = [&inherit](const std::string& path, bool write) {
    return ::CreateFileW(Wide(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE in = open(input.empty() ? std::string("NUL") : input, false);
  HANDLE out = open(outPath, true);
  HANDLE err = open(errPath, true);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const std::wstring folder = Wide(cwd);
  bool started = false;
  DWORD error = ERROR_INVALID_HANDLE;
  if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE) {
    // Wine now and then fails to start a process with ERROR_INTERNAL_ERROR
    // while other tests start theirs (seen about once per run of the suite);
    // nothing of the program ran then, so it is started again.
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
      if (attempt > 0) {
        if (error != ERROR_INTERNAL_ERROR) break;
        ::Sleep(200);
      }
      started = ::CreateProcessW(Wide(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 folder.empty() ? nullptr : folder.c_str(), &startup, &process) != FALSE;
      if (!started) error = ::GetLastError();
    }
  }
  for (HANDLE h : {in, out, err})
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  if (!started) {
    run.err = "could not start " + program + " (error " + std::to_string(error) + ")";
    return run;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  if (::GetExitCodeProcess(process.hProcess, &code)) run.exitCode = static_cast<int>(code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
#else
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // After the opens, so that relative paths of them are this folder's.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return run;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  run.out = ReadBytes(outPath);
  run.err = ReadBytes(errPath);
#ifdef _WIN32
  // varnel-cli writes standard output as bytes, but its messages go to
  // standard error in text mode, where a line ends in CR LF on Windows. What
  // the tests compare is the message: its line ends are made LF, and a CR of
  // any other kind stays to be seen.
  std::string message;
  for (size_t i = 0; i < run.err.size(); ++i)
    if (!(run.err[i] == '\r' && i + 1 < run.err.size() && run.err[i + 1] == '\n')) message += run.err[i];
  run.err = std::move(message);
#endif
  return run;
}

#ifdef VARNEL_CLI_PATH
// Runs varnel-cli with `args` and a settings file of its own (none beside the
// program counts), in `cwd`.
inline TRun RunCliAlone(std::vector<std::string> args, const std::string& cwd = {}) {
  TScratchFolder scratch;
  std::ofstream(scratch.File("empty.ini")).flush();
  args.insert(args.begin(), {"--settings", scratch.File("empty.ini")});
  return RunProgram(VARNEL_CLI_PATH, args, cwd);
}
#endif

// The lines of a program's output.
inline std::vector<std::string> OutputLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace varnel::clitest
