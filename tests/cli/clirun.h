#pragma once
// Running the varnel-cli binary from the command-line tests: a scratch folder
// per test, the program run through the shell with its output and exit code.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace varnel::clitest {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// `arg` as one word of the shell.
inline std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A folder of its own, removed with the object.
class TScratch {
 public:
  TScratch() {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("varnel_cli_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
    std::filesystem::create_directories(path_);
  }
  ~TScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;
  [[nodiscard]] std::string Path(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

struct TRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs `program` with `args`, in the folder `cwd` (empty: this one), its
// standard input from the file `input` (empty: none).
inline TRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::string& cwd = {}, const std::string& input = {}) {
  TScratch scratch;
  std::string command = cwd.empty() ? std::string() : "cd " + Quote(cwd) + " && ";
  command.append(Quote(program));
  for (const std::string& arg : args) command.append(" ").append(Quote(arg));
  command.append(" 2>").append(Quote(scratch.Path("stderr")));
  if (!input.empty()) command.append(" <").append(Quote(input));
  TRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = ::pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = ReadFile(scratch.Path("stderr"));
  return run;
}

}  // namespace varnel::clitest
