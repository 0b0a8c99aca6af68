#include "parallel.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "definitionset.h"
#include "memorypolicy.h"

namespace varnel::cli {

namespace fs = std::filesystem;

namespace {

thread_local std::ostream* tNotes = nullptr;

bool WriteOut(std::string_view bytes) {
  return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
}

// The outputs of the inputs, written in input order: the first input not yet
// written (the head) writes straight through, the others into their buffers
// until they become the head. No input is worked on `window` or more places
// ahead of the head, so `window` places serve all inputs in turn.
class TOrderedOutput {
 public:
  TOrderedOutput(size_t count, size_t window) : items_(std::max<size_t>(1, std::min(count, window))), count_(count) {}

  // The next input to work on; false when there is none or the run stops.
  bool Next(size_t& index) {
    std::unique_lock lock(mutex_);
    if (stop_ || next_ >= count_) return false;
    index = next_++;
    // Inputs far ahead of the head wait, so that buffers stay few.
    changed_.wait(lock, [&] { return stop_ || index < head_ + items_.size(); });
    return !stop_;
  }

  bool Write(size_t index, std::string_view bytes) {
    const std::lock_guard lock(mutex_);
    if (index != head_) {
      std::string& out = Item(index).out;
      if (out.capacity() == 0 && !spare_.empty()) {
        out = std::move(spare_.back());
        spare_.pop_back();
      }
      out.append(bytes);
      return true;
    }
    Pass(bytes);
    return true;
  }

  void Done(size_t index, std::string notes, std::exception_ptr error) {
    const std::lock_guard lock(mutex_);
    TItem& item = Item(index);
    item.notes = std::move(notes);
    item.error = std::move(error);
    item.done = true;
    while (!stop_ && head_ < count_ && Item(head_).done) {
      TItem& head = Item(head_);
      if (!head.notes.empty()) {
        // A file's notes follow the output of the files before it.
        PassOn();
        std::cerr << head.notes << std::flush;
      }
      Pass(head.out);
      Recycle(head.out);
      if (head.error) {
        error_ = head.error;
        stop_ = true;
        PassOn();
        break;
      }
      // The place serves the input one window further on.
      head.notes = std::string();
      head.done = false;
      ++head_;
      // The new head's output so far, before it writes straight through.
      if (head_ < count_) {
        Pass(Item(head_).out);
        Recycle(Item(head_).out);
      }
    }
    changed_.notify_all();
  }

  // Writes what the head files gave and is not written yet.
  void Finish() {
    const std::lock_guard lock(mutex_);
    PassOn();
  }

  // A worker that could not start (its definitions did not load) stops the run.
  void Fail(std::exception_ptr error) {
    const std::lock_guard lock(mutex_);
    if (!error_) error_ = std::move(error);
    stop_ = true;
    changed_.notify_all();
  }

  [[nodiscard]] std::exception_ptr Error() const { return error_; }
  [[nodiscard]] bool Failed() const { return failed_; }

 private:
  // The head's output is gathered and written in pieces of some 64 KB: a
  // folder of thousands of small files would otherwise make a write, under the
  // lock that the other workers wait on, for every file. Larger pieces save
  // few writes and cost memory touched for the first time; a piece that large
  // by itself is written as it is.
  static constexpr size_t kPassAt = 64 << 10;
  void Pass(std::string_view bytes) {
    if (!pending_.empty() && pending_.size() + bytes.size() > kPassAt) PassOn();
    if (bytes.size() >= kPassAt) {
      if (!WriteOut(bytes)) failed_ = true;
      return;
    }
    pending_.append(bytes);
  }
  // An output buffer passed on is kept for the next input that waits, rather
  // than a buffer made anew for every input.
  void Recycle(std::string& out) {
    if (out.capacity() > 0 && spare_.size() < items_.size()) {
      out.clear();
      spare_.push_back(std::move(out));
    }
    out = std::string();
  }
  void PassOn() {
    if (!WriteOut(pending_) || std::fflush(stdout) != 0) failed_ = true;
    pending_.clear();
  }
  struct TItem {
    std::string out;
    std::string notes;
    std::exception_ptr error;
    bool done = false;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  TItem& Item(size_t index) { return items_[index % items_.size()]; }
  std::vector<TItem> items_;
  size_t count_;
  std::string pending_;
  std::vector<std::string> spare_;
  size_t next_ = 0;
  size_t head_ = 0;
  bool stop_ = false;
  bool failed_ = false;
  std::exception_ptr error_;
};

// Waits until `count` others have counted down.
class TCountDown {
 public:
  explicit TCountDown(size_t count) : left_(count) {}
  void CountDown() {
    const std::lock_guard lock(mutex_);
    if (left_ > 0 && --left_ == 0) done_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return left_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  size_t left_;
};

void Work(TOrderedOutput& ordered, TDefinitions& defs, const TInputWork& work) {
  // One output and one notes buffer per worker, reused from file to file: a
  // folder of thousands of small files makes each one's share of the cost.
  size_t index = 0;
  std::ostringstream notes;
  const TNoticeCapture capture(notes);
  TOutput out([&ordered, &index](std::string_view bytes) { return ordered.Write(index, bytes); });
  while (ordered.Next(index)) {
    notes.str(std::string());
    std::exception_ptr error;
    try {
      const TInputDefinitions scope(*defs.Set);
      work(index, out, defs);
    } catch (...) {
      error = std::current_exception();
    }
    // The file's last bytes reach it before it is done (the sink itself never fails).
    (void)out.Finish();
    ordered.Done(index, notes.str(), error);
  }
}

}  // namespace

void AddParallelOptions(CLI::App& command, TParallelOptions& options) {
  command.add_option("-j,--jobs", options.Jobs, "Files worked on at once (default: the number of cores)")
      ->type_name("N")
      ->check(CLI::Range(1, 1024));
  command.add_flag("-r,--recursive", options.Recursive, "A folder means the files of its sub-folders too");
}

int JobCount(const TParallelOptions& options) {
  if (options.Jobs > 0) return options.Jobs;
  return static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
}

std::vector<std::string> ExpandInputs(const std::vector<std::string>& arguments, bool recursive,
                                      std::vector<std::string>* relative) {
  std::vector<std::string> files;
  for (const std::string& argument : arguments) {
    std::error_code error;
    if (argument == "-" || !fs::is_directory(argument, error)) {
      files.push_back(argument);
      if (relative) relative->push_back(fs::path(argument).filename().string());
      continue;
    }
    // The files' full paths; without `recursive` their names alone, which sort
    // as the full paths do and take little memory for a folder of thousands.
    std::vector<fs::path> found;
    if (recursive) {
      for (fs::recursive_directory_iterator it(argument, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (it->is_regular_file(ignored)) found.push_back(it->path());
      }
    } else {
      for (fs::directory_iterator it(argument, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (it->is_regular_file(ignored)) found.push_back(it->path().filename());
      }
    }
    if (error) throw TCliError("Cannot read folder " + argument + ": " + error.message());
    if (found.empty())
      throw TCliError("Cannot read " + argument + ": the folder holds no files" +
                      (recursive ? "" : " (-r reads its sub-folders)"));
    std::sort(found.begin(), found.end());
    // Named as the folder was given, then '/' and the path below it: the same
    // name as when the file is named by hand, on Windows too.
    const bool separated = argument.back() == '/' || argument.back() == '\\';
    for (const fs::path& path : found) {
      const std::string below = (recursive ? path.lexically_relative(argument) : path).generic_string();
      files.push_back(argument + (separated ? "" : "/") + below);
      if (relative) relative->push_back(below);
    }
  }
  return files;
}

std::vector<TConvertOptions> ConvertsToFolder(const TConvertOptions& options, const std::vector<std::string>& inputs,
                                              const std::vector<std::string>& names) {
  if (options.Out == "-") throw TCliError("Several inputs are converted into a folder, not to standard output");
  std::error_code error;
  if (fs::exists(options.Out, error) && !fs::is_directory(options.Out, error))
    throw TCliError("Cannot convert several inputs into " + options.Out + ": it is a file, not a folder");
  std::vector<TConvertOptions> each;
  std::unordered_map<std::string, std::string> from;  // output -> input
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i] == "-") throw TCliError("Standard input (-) is converted alone, not among several inputs");
    fs::path out = fs::path(options.Out) / names[i];
    if (options.To == "xml" || options.To == "json") out.replace_extension(options.To);
    TConvertOptions one = options;
    one.In = inputs[i];
    one.Out = out.string();
    if (const auto [at, added] = from.emplace(one.Out, one.In); !added)
      throw TCliError("Both " + at->second + " and " + one.In + " would be written to " + one.Out);
    each.push_back(std::move(one));
  }
  for (const TConvertOptions& one : each) {
    fs::create_directories(fs::path(one.Out).parent_path(), error);
    if (error) throw TCliError("Cannot make folder " + fs::path(one.Out).parent_path().string() + ": " + error.message());
  }
  return each;
}

TNoticeCapture::TNoticeCapture(std::ostream& notes) : previous_(tNotes) { tNotes = &notes; }
TNoticeCapture::~TNoticeCapture() { tNotes = previous_; }

std::ostream& Notices() { return tNotes ? static_cast<std::ostream&>(*tNotes) : std::cerr; }

void CheckEach(const std::vector<std::string>& files, int jobs, void (*check)(const std::string&)) {
  const size_t workers = std::min(files.size(), static_cast<size_t>(std::max(jobs, 1)));
  std::atomic<size_t> next{0};
  std::atomic<size_t> firstFailed{files.size()};
  std::vector<std::exception_ptr> errors(files.size());
  const auto run = [&] {
    for (size_t i = next++; i < files.size() && i < firstFailed; i = next++) {
      try {
        check(files[i]);
      } catch (...) {
        errors[i] = std::current_exception();
        for (size_t seen = firstFailed; i < seen && !firstFailed.compare_exchange_weak(seen, i);) {
        }
      }
    }
  };
  std::vector<std::thread> threads;
  for (size_t w = 1; w < workers; ++w) threads.emplace_back(run);
  run();
  for (std::thread& thread : threads) thread.join();
  if (firstFailed < files.size()) std::rethrow_exception(errors[firstFailed]);
}

void RunInOrder(size_t count, int jobs, TDefinitions& main, const TInputWork& work) {
  const size_t workers = std::min(count, static_cast<size_t>(std::max(jobs, 1)));
  platform::KeepFreedMemory();
  TOrderedOutput ordered(count, 4 * workers + 16);
  std::fflush(stdout);
  // The other workers copy the main set, each on its own thread (its memory
  // first touched there), before the main worker's reads add to it.
  // (Counted under a mutex: std::latch of the Windows build's C++ library
  // could miss the last count and leave the main worker waiting for ever.)
  TCountDown copied(workers > 1 ? workers - 1 : 0);
  std::vector<std::thread> threads;
  for (size_t w = 1; w < workers; ++w) {
    threads.emplace_back([&ordered, &work, &main, &copied] {
      std::optional<TDefinitions> own;
      try {
        own.emplace(TDefinitions{CopyDefinitionSet(*main.Set), main.Indicator});
      } catch (...) {
        // The run stops before the main worker takes an input.
        ordered.Fail(std::current_exception());
        copied.CountDown();
        return;
      }
      copied.CountDown();
      Work(ordered, *own, work);
    });
  }
  copied.Wait();
  Work(ordered, main, work);
  for (std::thread& thread : threads) thread.join();
  ordered.Finish();
  if (ordered.Error()) std::rethrow_exception(ordered.Error());
  if (ordered.Failed() || std::fflush(stdout) != 0)
    throw TCliError(std::string("Cannot write to standard output: ") + std::strerror(errno));
}

}  // namespace varnel::cli
