// Hostile and broken files, read through varnel-cli and through the model in
// a child process: each must give a readable document or a message naming the
// file, never a crash or a hang, and the memory used must stay within a bound
// set by the file's size, not by a length written inside the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "builtins.h"
#include "childrun.h"
#include "definitionset.h"
#include "idoclines.h"
#include "inifile.h"
#include "sapdef.h"
#include "sapparse.h"

namespace varnel::robust {
namespace {

using nlohmann::json;

const std::string kSmallIDoc = std::string(VARNEL_TEST_DATA_DIR) + "/cli/small.idoc";

std::string ControlLine() { return test::ControlLine("0000000000000042"); }

std::string DataLine(const std::string& segment, const std::string& data) {
  return test::DataLine(segment, data, DataRecordLength, "0000000000000042");
}

// --- a real PNG image (stored, not compressed), made here so no binary is committed
uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string BigEndian(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string Chunk(const std::string& type, const std::string& data) {
  return BigEndian(static_cast<uint32_t>(data.size())) + type + data + BigEndian(Crc32(type + data));
}

std::string Png(int side) {
  std::string raw;
  std::mt19937 random(7);
  for (int y = 0; y < side; ++y) {
    raw += '\0';  // no filter
    for (int x = 0; x < side * 3; ++x) raw += static_cast<char>(random());
  }
  // zlib: one stored block (side is small enough for one), then Adler-32.
  std::string z = "\x78\x01\x01";
  const auto n = static_cast<uint16_t>(raw.size());
  z += {static_cast<char>(n & 0xFF), static_cast<char>(n >> 8), static_cast<char>(~n & 0xFF),
        static_cast<char>((~n >> 8) & 0xFF)};
  z += raw;
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  z += BigEndian((b << 16) | a);
  const std::string ihdr = BigEndian(static_cast<uint32_t>(side)) + BigEndian(static_cast<uint32_t>(side)) +
                           std::string("\x08\x02\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr) + Chunk("IDAT", z) + Chunk("IEND", "");
}

std::string Urandom(size_t n) {
  std::ifstream in("/dev/urandom", std::ios::binary);
  std::string bytes(n, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(n));
  return bytes;
}

std::string WriteLongLine(const TScratchFolder& dir, size_t bytes) {
  const std::string path = dir.File("oneline.idoc");
  std::ofstream out(path, std::ios::binary);
  out << ControlLine();
  const std::string block(1 << 20, 'A');
  for (size_t done = 524; done < bytes; done += block.size())
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - done)));
  out << '\n';
  return path;
}

std::string ManySegmentsPar(int segments) {
  std::string par;
  par.reserve(static_cast<size_t>(segments) * 64);
  for (int i = 0; i < segments; ++i) {
    par += "BEGIN_SEGMENT Z1S" + std::to_string(i) + "\nNAME F\nTYPE CHARACTER\nLENGTH 000010\nEND_SEGMENT\n";
  }
  return par;
}

std::string ManyKeysIni(int keys) {
  std::string ini = "[Config]\n";
  for (int i = 0; i < keys; ++i) ini += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  ini += "[Files]\n";
  for (int i = 1; i <= keys; ++i) ini += "ParFile" + std::to_string(i) + "=missing" + std::to_string(i) + ".par\n";
  return ini;
}

std::string MakeFifo(const TScratchFolder& dir, const std::string& name) {
  const std::string path = dir.File(name);
  mkfifo(path.c_str(), 0644);
  return path;
}

std::string MakeFolder(const TScratchFolder& dir, const std::string& name) {
  const std::string path = dir.File(name);
  mkdir(path.c_str(), 0755);
  return path;
}

std::string MakeUnreadable(const TScratchFolder& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir.Write(name, bytes);
  chmod(path.c_str(), 0);
  return path;
}

// --- the table

enum class TRole { IDoc, Structure, Settings };
enum class TOutcome { Document, Message };

struct THostileCase {
  const char* title;
  TRole role;
  std::function<std::string(const TScratchFolder&)> make;  // returns the path
  TOutcome cli;                                            // what varnel-cli gives
  const char* reason;                                      // part of the CLI's message, beside the path
  int64_t minRecords;  // for a document: at least this many records (stats of the file read)
  std::vector<std::string> extraArgs = {};
  bool needsUnprivileged = false;  // run by a user whom permission bits bind (nobody, under root)
  int timeoutSeconds = 60;
  // The model reads it (a structure file without definitions) while varnel-cli
  // refuses it: --par names a structure file on purpose.
  bool refusedByTheCliOnly = false;
};

const std::string kDelimitedCut =
    ControlLine() + "\r\n" + DataLine("E2EDL20", "0080012345") + "\r\n" + DataLine("E2EDL24", "000010").substr(0, 300);

std::vector<THostileCase> Cases() {
  return {
      {"png image", TRole::IDoc, [](const TScratchFolder& d) { return d.Write("image.png", Png(40)); },
       TOutcome::Document, "", 1},
      {"urandom bytes", TRole::IDoc, [](const TScratchFolder& d) { return d.Write("random.idoc", Urandom(1 << 20)); },
       TOutcome::Document, "", 900},
      {"one 100 MB line",
       TRole::IDoc,
       [](const TScratchFolder& d) { return WriteLongLine(d, 100u << 20); },
       TOutcome::Document,
       "",
       98000,
       {},
       false,
       240},
      {"NUL bytes", TRole::IDoc,
       [](const TScratchFolder& d) { return d.Write("zeros.idoc", std::string(1 << 16, '\0')); }, TOutcome::Document,
       "", 61},
      {"NUL bytes, code pages differ",
       TRole::IDoc,
       [](const TScratchFolder& d) { return d.Write("zeros2.idoc", std::string(1 << 16, '\0')); },
       TOutcome::Document,
       "",
       61,
       {"--internal-cp", "1252", "--external-cp", "850"}},
      {"ends mid-record, fixed length", TRole::IDoc,
       [](const TScratchFolder& d) {
         return d.Write("cut.idoc", ControlLine() + DataLine("E2EDL20", "x").substr(0, 500));
       },
       TOutcome::Document, "", 2},
      {"ends mid-record, CR LF", TRole::IDoc,
       [](const TScratchFolder& d) { return d.Write("cut2.idoc", kDelimitedCut); }, TOutcome::Document, "", 3},
      {"idoc path is a folder", TRole::IDoc, [](const TScratchFolder& d) { return MakeFolder(d, "folder.idoc"); },
       TOutcome::Message, "folder", 0},
      {"idoc path is a FIFO", TRole::IDoc, [](const TScratchFolder& d) { return MakeFifo(d, "fifo.idoc"); },
       TOutcome::Message, "not an ordinary file", 0},
      {"idoc unreadable",
       TRole::IDoc,
       [](const TScratchFolder& d) { return MakeUnreadable(d, "secret.idoc", ControlLine()); },
       TOutcome::Message,
       "Permission denied",
       0,
       {},
       true},
      {".par with 100,000 segments", TRole::Structure,
       [](const TScratchFolder& d) { return d.Write("many.par", ManySegmentsPar(100000)); }, TOutcome::Document, "", 1},
      {".par with LENGTH 999999999", TRole::Structure,
       [](const TScratchFolder& d) {
         return d.Write("huge.par", "BEGIN_SEGMENT Z1BIG\nNAME HUGE\nLENGTH 999999999\nNAME NEXT\nLENGTH 999999999\n");
       },
       TOutcome::Message, "LENGTH 999999999 (3)", 0},
      {".par of binary bytes",
       TRole::Structure,
       [](const TScratchFolder& d) { return d.Write("bin.par", Urandom(1 << 16)); },
       TOutcome::Message,
       "not a structure file",
       0,
       {},
       false,
       60,
       true},
      {".par path is a folder", TRole::Structure, [](const TScratchFolder& d) { return MakeFolder(d, "folder.par"); },
       TOutcome::Message, "folder", 0},
      {".par path is a FIFO", TRole::Structure, [](const TScratchFolder& d) { return MakeFifo(d, "fifo.par"); },
       TOutcome::Message, "not an ordinary file", 0},
      {".par unreadable",
       TRole::Structure,
       [](const TScratchFolder& d) { return MakeUnreadable(d, "secret.par", ManySegmentsPar(1)); },
       TOutcome::Message,
       "Permission denied",
       0,
       {},
       true},
      {"ini with 10,000 keys", TRole::Settings,
       [](const TScratchFolder& d) { return d.Write("many.ini", ManyKeysIni(10000)); }, TOutcome::Document, "", 1},
      {"ini of binary bytes", TRole::Settings,
       [](const TScratchFolder& d) { return d.Write("bin.ini", Urandom(1 << 16)); }, TOutcome::Document, "", 1},
      {"ini path is a folder", TRole::Settings, [](const TScratchFolder& d) { return MakeFolder(d, "folder.ini"); },
       TOutcome::Message, "folder", 0},
      {"ini path is a FIFO", TRole::Settings, [](const TScratchFolder& d) { return MakeFifo(d, "fifo.ini"); },
       TOutcome::Message, "not an ordinary file", 0},
      {"ini unreadable",
       TRole::Settings,
       [](const TScratchFolder& d) { return MakeUnreadable(d, "secret.ini", "[Config]\nCodePage.Input=1252\n"); },
       TOutcome::Message,
       "Permission denied",
       0,
       {},
       true},
  };
}

// Peak memory allowed for reading `bytes` of input: a document holds a file's
// text about once, so a few times the file's size plus what the program needs
// anyway; sanitizer builds keep freed memory in quarantine and need more.
long MemoryBoundKb(int64_t bytes) {
  const long base = kSanitized ? 1024L * 1024 : 256L * 1024;
  return base + static_cast<long>((kSanitized ? 6 : 3) * bytes / 1024);
}

int64_t InputSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
}

void PrintTo(const THostileCase& c, std::ostream* os) { *os << c.title; }

class Hostile : public ::testing::TestWithParam<THostileCase> {};

std::string Explain(const TChildResult& r) {
  return "exit " + std::to_string(r.exitCode) + ", signal " + std::to_string(r.signal) +
         (r.timedOut ? ", timed out" : "") + ", peak " + std::to_string(r.maxRssKb / 1024) +
         " MB\nstderr: " + r.err.substr(0, 2000);
}

// varnel-cli: stats of the file (or of a small IDoc read against the hostile
// structure or settings file).
TEST_P(Hostile, ThroughTheCli) {
  const THostileCase& c = GetParam();
  TScratchFolder dir;
  const std::string path = c.make(dir);
  std::vector<std::string> argv = {VARNEL_CLI_PATH};
  if (c.role == TRole::Structure) argv.insert(argv.end(), {"--par", path});
  if (c.role == TRole::Settings) argv.insert(argv.end(), {"--settings", path});
  argv.insert(argv.end(), c.extraArgs.begin(), c.extraArgs.end());
  argv.insert(argv.end(), {"stats", c.role == TRole::IDoc ? path : kSmallIDoc});

  const TChildResult r = RunProgram(dir, argv, c.timeoutSeconds, 4096, c.needsUnprivileged);
  if (r.exitCode == kNoUnprivilegedUser || (c.needsUnprivileged && r.exitCode == 127))
    GTEST_SKIP() << "permission bits do not bind root, and the test cannot run as another user here";
  ASSERT_FALSE(r.timedOut) << Explain(r);
  ASSERT_EQ(r.signal, 0) << Explain(r);
  EXPECT_LE(r.maxRssKb, MemoryBoundKb(InputSize(path))) << Explain(r);
  if (c.cli == TOutcome::Document) {
    ASSERT_EQ(r.exitCode, 0) << Explain(r);
    const json stats = json::parse(r.out);
    EXPECT_GE(stats.at("records").get<int64_t>(), c.minRecords) << r.out.substr(0, 500);
  } else {
    ASSERT_EQ(r.exitCode, 2) << Explain(r);
    EXPECT_NE(r.err.find(path), std::string::npos) << "the message names no file: " << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << "the message gives no cause: " << r.err;
    EXPECT_TRUE(r.out.empty()) << "output beside an error: " << r.out.substr(0, 200);
  }
}

// The model's own entry points, as the window calls them: the reader against
// the built-in definitions with AutoDefine, the parser, the settings file. The
// child reports what it got on standard output.
TEST_P(Hostile, ThroughTheModel) {
  const THostileCase& c = GetParam();
  TScratchFolder dir;
  const std::string path = c.make(dir);
  const TChildResult r = RunChild(
      dir,
      [&c, &path] {
        auto set = TIDoc::CreateDefinitionSet();
        set->SetAutoDefine(true);
        try {
          if (c.role == TRole::IDoc) {
            AddBuiltInControlRecord(*set);
            AddBuiltInSegments(*set);
            if (!c.extraArgs.empty()) {
              set->CodePage().Internal = 1252;
              set->CodePage().External = 850;
            }
            std::printf("records %d\n", set->ReadIDocFile(path)->Count());
          } else if (c.role == TRole::Structure) {
            TSapParse().ParseFile(path, *set);
            std::printf("definitions %d\n", set->Count());
          } else {
            const platform::TIniFile ini(path);
            BuildDefinitionSet(set, ini, {});
            std::printf("definitions %d\n", set->Count());
          }
        } catch (const EVarnelError& e) {
          std::printf("error %s\n", e.what());
        }
        return 0;
      },
      c.timeoutSeconds, 4096, c.needsUnprivileged);
  if (r.exitCode == kNoUnprivilegedUser)
    GTEST_SKIP() << "permission bits do not bind root, and the test cannot run as another user here";
  ASSERT_FALSE(r.timedOut) << Explain(r);
  ASSERT_EQ(r.signal, 0) << Explain(r);
  ASSERT_EQ(r.exitCode, 0) << Explain(r);
  EXPECT_LE(r.maxRssKb, MemoryBoundKb(InputSize(path))) << Explain(r);
  // What the model gives: a document (an ordinary file) or an empty one (a file
  // it cannot open), a set of definitions, or the parse error naming the file.
  const TOutcome model = c.refusedByTheCliOnly ? TOutcome::Document : c.cli;
  if (c.role == TRole::IDoc) {
    const int64_t expected = model == TOutcome::Document ? c.minRecords : 0;
    int records = -1;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "records %d", &records), 1) << r.out;
    if (model == TOutcome::Document) {
      EXPECT_GE(records, expected);
    } else {
      EXPECT_EQ(records, 0);
    }
  } else if (c.role == TRole::Structure && model == TOutcome::Message) {
    EXPECT_EQ(r.out.rfind("error Parsing Error. File " + path, 0), 0u) << r.out;
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
  } else {
    // Settings that cannot be read read as empty: the built-in definitions.
    EXPECT_EQ(r.out.rfind("definitions ", 0), 0u) << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Hostile, ::testing::ValuesIn(Cases()), [](const auto& info) {
  std::string name;
  for (char ch : std::string(info.param.title)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

}  // namespace
}  // namespace varnel::robust
