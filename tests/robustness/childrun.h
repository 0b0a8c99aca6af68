#pragma once
// Runs a piece of code or a program in a child process, so that a crash, a
// hang or a memory blow-up is seen as such instead of taking the test with it:
// the child gets a time limit (then it is killed) and, outside sanitizer
// builds, a limit on its address space; its peak memory comes from wait4.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "scratchfolder.h"

namespace varnel::robust {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

struct TChildResult {
  bool timedOut = false;
  int exitCode = -1;  // -1 when the child ended by a signal
  int signal = 0;
  long maxRssKb = 0;
  std::string out;  // what the child wrote to standard output
  std::string err;  // and to standard error
};

using test::ReadBytes;
using test::TScratchFolder;

// Exit code of a child that could not give up its rights.
inline constexpr int kNoUnprivilegedUser = 77;

// Runs `body` in a child; its return value is the exit code. Standard output and
// error go to files in `scratch`. `addressLimitMb` 0: no limit. `unprivileged`:
// a child of root runs as the user nobody, whom permission bits bind.
inline TChildResult RunChild(const TScratchFolder& scratch, const std::function<int()>& body, int timeoutSeconds,
                             long addressLimitMb, bool unprivileged = false) {
  static int counter = 0;
  const std::string outPath = scratch.File("child" + std::to_string(++counter) + ".out");
  const std::string errPath = scratch.File("child" + std::to_string(counter) + ".err");
  TChildResult result;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    if (addressLimitMb > 0 && !kSanitized) {
      const rlimit limit{static_cast<rlim_t>(addressLimitMb) << 20, static_cast<rlim_t>(addressLimitMb) << 20};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (unprivileged && geteuid() == 0) {
      constexpr uid_t kNobody = 65534;
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(kNoUnprivilegedUser);
    }
    int code = 99;
    try {
      code = body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "uncaught exception: %s\n", e.what());
      code = 98;
    }
    std::fflush(nullptr);
    _exit(code);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  rusage usage{};
  while (true) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      result.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.maxRssKb = usage.ru_maxrss;
  result.out = ReadBytes(outPath);
  result.err = ReadBytes(errPath);
  return result;
}

// Runs the program `argv[0]` with its arguments in a child.
inline TChildResult RunProgram(const TScratchFolder& scratch, const std::vector<std::string>& argv, int timeoutSeconds,
                               long addressLimitMb, bool unprivileged = false) {
  return RunChild(
      scratch,
      [&argv] {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        std::perror("execv");
        return 127;
      },
      timeoutSeconds, addressLimitMb, unprivileged);
}

}  // namespace varnel::robust
