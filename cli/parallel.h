#pragma once
// Several input files at once (-j N): each worker thread reads its files
// against its own copy of the definition set (a read adds generic definitions
// to the set it reads with, dropped again after each file), and what each
// file writes reaches standard output in the order of the inputs, the same
// bytes as one file after the other.
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "commands.h"
#include "formatcmds.h"

namespace CLI {
class App;
}

namespace varnel::cli {

struct TParallelOptions {
  int Jobs = 0;  // 0: the number of cores
  bool Recursive = false;
};
// Adds -j/--jobs and -r/--recursive to a command that takes several inputs.
void AddParallelOptions(CLI::App& command, TParallelOptions& options);
// The number of files worked on at once: Jobs, else the number of cores.
[[nodiscard]] int JobCount(const TParallelOptions& options);

// The files `arguments` name, in their order: a file as it is, a folder as
// the ordinary files in it sorted by name (with `recursive` those of its
// sub-folders too, by path). Throws TCliError for a folder that holds none.
// `relative`, when given, receives each file's path below the folder it came
// from (its own name for a file named directly).
[[nodiscard]] std::vector<std::string> ExpandInputs(const std::vector<std::string>& arguments, bool recursive,
                                                    std::vector<std::string>* relative = nullptr);

// The conversions of several inputs into the folder `options.Out` (made when
// missing): each to its name below its folder (`names`, see ExpandInputs),
// with the extension .xml or .json for those formats. Throws TCliError for
// standard input among them and for two inputs that would give one file.
[[nodiscard]] std::vector<TConvertOptions> ConvertsToFolder(const TConvertOptions& options,
                                                            const std::vector<std::string>& inputs,
                                                            const std::vector<std::string>& names);

// Where notes to the user go: standard error, or while a worker works on a
// file, that file's notes, which are written before its output in input order.
[[nodiscard]] std::ostream& Notices();
// Notes of this thread go to `notes` while it lives.
class TNoticeCapture {
 public:
  explicit TNoticeCapture(std::ostream& notes);
  ~TNoticeCapture();
  TNoticeCapture(const TNoticeCapture&) = delete;
  TNoticeCapture& operator=(const TNoticeCapture&) = delete;

 private:
  std::ostream* previous_;
};

// Runs `check` for every file, `jobs` at once; the first file in order whose
// check throws passes its exception out, as checking them one by one would.
void CheckEach(const std::vector<std::string>& files, int jobs, void (*check)(const std::string&));

// Runs `work` for each of `count` inputs on up to `jobs` threads. `out` takes
// what input `index` writes to standard output; `defs` is `main` for the first
// worker and a copy of it, made on the worker's own thread before any input is
// read, for each other one. When the work of an input throws, the output of
// the inputs before it and its own output so far are written, later inputs are
// dropped and the exception passes out, as when they ran one after the other.
using TInputWork = std::function<void(size_t index, TOutput& out, TDefinitions& defs)>;
void RunInOrder(size_t count, int jobs, TDefinitions& main, const TInputWork& work);

}  // namespace varnel::cli
