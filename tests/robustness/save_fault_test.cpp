// Faults while a document is saved: a full disk (a size-limited file, a full
// tmpfs where one can be mounted), the target or its folder removed or made
// read-only while the save runs. The writer must report the failure and leave
// the original file as it was, with no temporary file behind; varnel-cli's
// convert must say so and exit with an error.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "childrun.h"
#include "sapdef.h"

namespace varnel::robust {
namespace {

namespace fs = std::filesystem;

const std::string kOriginal = "the original file, which a failed save must leave as it is\n";

// A control record and `records` data records of 1063 characters each.
std::unique_ptr<TIDoc> MakeDocument(int records) {
  auto doc = TIDoc::Create();
  auto control = std::make_unique<TIDocRecord>("EDI_DC40", false);
  control->AddField(std::make_unique<TIDocField>("TABNAM", 10)).SetValue("EDI_DC40");
  control->AddField(std::make_unique<TIDocField>("REST", 514)).SetValue("800");
  doc->AddRecord(std::move(control));
  for (int i = 0; i < records; ++i) {
    auto record = std::make_unique<TIDocRecord>("Z1TEST", true);
    record->AddField(std::make_unique<TIDocField>("SDATA", 1000)).SetValue("record " + std::to_string(i));
    doc->AddRecord(std::move(record));
  }
  return doc;
}

std::string WrittenBytes(int records) {
  const std::string path = fs::temp_directory_path() / ("varnel-expected-" + std::to_string(getpid()));
  if (!MakeDocument(records)->WriteIDocFile(path)) return {};
  std::string bytes = ReadBytes(path);
  fs::remove(path);
  return bytes;
}

// Files in `folder` other than `keep`: what a save left behind.
int Leftovers(const std::string& folder, const std::string& keep) {
  std::error_code ec;
  int n = 0;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.path().filename() != keep) ++n;
  return n;
}

// Gives the child a tmpfs of 64 KiB at `folder`, in a mount namespace of its
// own so that nothing outlives the child. False where mounting is not allowed.
bool MountSmallTmpfs(const std::string& folder) {
  if (unshare(CLONE_NEWNS) != 0) return false;
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0;
}

void LimitFileSize(rlim_t bytes) {
  signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit then fails with EFBIG
  const rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}

enum class TTarget { Original, New, Absent, Folder };

struct TSaveFault {
  const char* title;
  // Runs in the child before the original is written; false: not possible here.
  std::function<bool(const std::string& folder, const std::string& target)> setUp;
  // Runs in the child from the progress of the tenth record on.
  std::function<void(const std::string& folder, const std::string& target)> midSave;
  bool result;
  TTarget target;
};

const char* Name(TTarget t) {
  switch (t) {
    case TTarget::Original:
      return "original";
    case TTarget::New:
      return "new";
    case TTarget::Absent:
      return "absent";
    case TTarget::Folder:
      return "folder";
  }
  return "?";
}

constexpr int kRecords = 200;  // about 210 KB: more than the limits below

std::vector<TSaveFault> Faults() {
  const auto none = [](const std::string&, const std::string&) { return true; };
  return {
      {"file size limit (disk full)",
       [](const std::string&, const std::string&) { return LimitFileSize(64 << 10), true; }, nullptr, false,
       TTarget::Original},
      {"full tmpfs", [](const std::string& folder, const std::string&) { return MountSmallTmpfs(folder); }, nullptr,
       false, TTarget::Original},
      {"target removed mid-save", none, [](const std::string&, const std::string& target) { unlink(target.c_str()); },
       true, TTarget::New},
      {"folder removed mid-save", none,
       [](const std::string& folder, const std::string&) {
         std::error_code ignored;
         fs::remove_all(folder, ignored);
       },
       false, TTarget::Absent},
      {"target is a folder", [](const std::string&, const std::string& target) { return fs::create_directory(target); },
       nullptr, false, TTarget::Folder},
  };
}

// A read-only file must not be replaced: the rename that puts the new file in
// place ignores the target's own permissions, so the writer has to check them.
// Disabled until the writer does; run with --gtest_also_run_disabled_tests.
std::vector<TSaveFault> ReadOnlyFaults() {
  const auto none = [](const std::string&, const std::string&) { return true; };
  return {
      {"target made read-only mid-save", none,
       [](const std::string&, const std::string& target) { chmod(target.c_str(), 0444); }, false, TTarget::Original},
      {"read-only target",
       [](const std::string&, const std::string& target) {
         std::FILE* f = std::fopen(target.c_str(), "wb");
         if (!f) return false;
         std::fputs(kOriginal.c_str(), f);
         std::fclose(f);
         return chmod(target.c_str(), 0444) == 0;
       },
       nullptr, false, TTarget::Original},
  };
}

void PrintTo(const TSaveFault& c, std::ostream* os) { *os << c.title; }

class SaveFault : public ::testing::TestWithParam<TSaveFault> {};

TEST_P(SaveFault, LeavesTheOriginalAndReportsIt) {
  const TSaveFault& c = GetParam();
  TScratchFolder scratch;
  const std::string folder = scratch.File("saves");
  const std::string target = folder + "/target.idoc";
  fs::create_directory(folder);
  const std::string expected = WrittenBytes(kRecords);
  ASSERT_FALSE(expected.empty());

  const TChildResult r = RunChild(
      scratch,
      [&] {
        if (!c.setUp(folder, target)) return 77;
        if (!fs::exists(target)) {
          std::FILE* f = std::fopen(target.c_str(), "wb");
          if (!f) return 78;
          std::fputs(kOriginal.c_str(), f);
          std::fclose(f);
        }
        auto doc = MakeDocument(kRecords);
        int done = 0;
        doc->SetOnWriteProgress([&](int64_t step, int64_t) {
          if (step > 0 && ++done == 10 && c.midSave) c.midSave(folder, target);
        });
        const bool result = doc->WriteIDocFile(target);
        TTarget state = TTarget::Absent;
        if (fs::is_directory(target)) {
          state = TTarget::Folder;
        } else if (fs::exists(target)) {
          const std::string now = ReadBytes(target);
          state = now == kOriginal ? TTarget::Original : now == expected ? TTarget::New : TTarget::Absent;
          if (state == TTarget::Absent) std::printf("target holds %zu other bytes; ", now.size());
        }
        std::printf("result %d target %s leftovers %d\n", result ? 1 : 0, Name(state),
                    fs::is_directory(folder) ? Leftovers(folder, "target.idoc") : 0);
        return 0;
      },
      60, 0);
  if (r.exitCode == 77) GTEST_SKIP() << "this machine does not allow it (no mount rights)";
  ASSERT_EQ(r.exitCode, 0) << "signal " << r.signal << "\n" << r.err;
  const std::string want =
      std::string("result ") + (c.result ? "1" : "0") + " target " + Name(c.target) + " leftovers 0\n";
  EXPECT_EQ(r.out, want);
}

std::string CaseName(const ::testing::TestParamInfo<TSaveFault>& info) {
  std::string name;
  for (char ch : std::string(info.param.title)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Table, SaveFault, ::testing::ValuesIn(Faults()), CaseName);
INSTANTIATE_TEST_SUITE_P(ReadOnly, SaveFault, ::testing::ValuesIn(ReadOnlyFaults()), CaseName);

// varnel-cli convert: the same faults through the command line. The input is
// a file of the document above; the output must stay as it was.
struct TConvertFault {
  const char* title;
  std::function<std::string(const TScratchFolder&)> output;  // prepares the output path
  rlim_t fileSizeLimit;                                      // 0: none
};

TEST(ConvertFault, ExitsWithAMessageAndKeepsTheOutput) {
  const TConvertFault faults[] = {
      {"file size limit", [](const TScratchFolder& d) { return d.Write("out.idoc", kOriginal); }, 64 << 10},
      {"missing folder", [](const TScratchFolder& d) { return d.File("no/such/folder/out.idoc"); }, 0},
      {"output is a folder",
       [](const TScratchFolder& d) {
         fs::create_directory(d.File("outdir"));
         return d.File("outdir");
       },
       0},
  };
  for (const TConvertFault& f : faults) {
    SCOPED_TRACE(f.title);
    TScratchFolder scratch;
    const std::string in = scratch.File("in.idoc");
    ASSERT_TRUE(MakeDocument(kRecords)->WriteIDocFile(in));
    const std::string out = f.output(scratch);
    const bool existed = fs::is_regular_file(out);
    const TChildResult r = RunChild(
        scratch,
        [&] {
          if (f.fileSizeLimit) LimitFileSize(f.fileSizeLimit);
          const char* argv[] = {VARNEL_CLI_PATH, "convert", in.c_str(), out.c_str(), "--delimiter", "crlf", nullptr};
          execv(argv[0], const_cast<char**>(argv));
          return 127;
        },
        60, 0);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("Cannot write file " + out), std::string::npos) << r.err;
    if (existed) {
      EXPECT_EQ(ReadBytes(out), kOriginal);
    }
    const std::string folder = fs::path(out).parent_path();
    if (fs::is_directory(folder)) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        EXPECT_EQ(name.find(".varnel-"), std::string::npos) << "temporary file left: " << name;
      }
    }
  }
}

}  // namespace
}  // namespace varnel::robust
