// Reading a 100 MB generated IDoc file into a document and writing it back.
// Bars: reading at 150 MB/s or more with a peak memory of at most twice the
// file size; writing at 500 MB/s or more. The file is made once by the
// generator (or named by VARNEL_BENCH_FILE).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "builtins.h"
#include "codepage.h"
#include "idocgen.h"
#include "sapdef.h"

namespace {

std::string BenchFile(const char* name, const varnel::bench::TGenOptions& options) {
  if (const char* f = std::getenv("VARNEL_BENCH_FILE")) return f;
  const std::string file = (std::filesystem::temp_directory_path() / name).string();
  if (!std::filesystem::exists(file)) varnel::bench::GenerateIDocFile(file, options);
  return file;
}

std::unique_ptr<varnel::TIDoc> BuiltInSet() {
  auto set = varnel::TIDoc::CreateDefinitionSet();
  set->SetAutoDefine(true);
  varnel::AddBuiltInControlRecord(*set);
  varnel::AddBuiltInSegments(*set);
  return set;
}

double PeakRssBytes() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) * 1024.0;
}

void Read(benchmark::State& state, const std::string& file, uint32_t external) {
  const double size = static_cast<double>(std::filesystem::file_size(file));
  auto set = BuiltInSet();
  set->CodePage().External = external;
  const double before = PeakRssBytes();
  int64_t records = 0;
  for (auto _ : state) {
    auto doc = set->ReadIDocFile(file);
    records = doc->Count();
    benchmark::DoNotOptimize(doc.get());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
  state.counters["records"] = static_cast<double>(records);
  state.counters["file_MB"] = size / 1e6;
  // The high-water mark of the whole process against the file's size: the
  // first iteration decides it, nothing else in this process is that large.
  state.counters["peak_rss_MB"] = PeakRssBytes() / 1e6;
  state.counters["peak_over_file"] = PeakRssBytes() / size;
  state.counters["rss_before_MB"] = before / 1e6;
}

void BM_ReadIDocFile(benchmark::State& state) {
  varnel::bench::TGenOptions o;
  Read(state, BenchFile("varnel_bench_100mb_crlf.txt", o), 0);
}
BENCHMARK(BM_ReadIDocFile)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ReadIDocFileTrimmedLines(benchmark::State& state) {
  varnel::bench::TGenOptions o;
  o.PadRecords = false;
  o.Delimiter = "\n";
  Read(state, BenchFile("varnel_bench_100mb_lf_trim.txt", o), 0);
}
BENCHMARK(BM_ReadIDocFileTrimmedLines)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// A UTF-8 file (mostly ASCII, some accented names) read with IDoc code page
// UTF-8, against the same text stored in code page 1252 and read as such.
// Bar: the UTF-8 read runs at no less than half the speed of the other.
std::string Utf8File() {
  varnel::bench::TGenOptions o;
  o.Utf8Accents = true;
  return BenchFile("varnel_bench_100mb_utf8.txt", o);
}

void BM_ReadUtf8File(benchmark::State& state) { Read(state, Utf8File(), 65001); }
BENCHMARK(BM_ReadUtf8File)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ReadSameFileIn1252(benchmark::State& state) {
  const std::string latin = (std::filesystem::temp_directory_path() / "varnel_bench_100mb_1252.txt").string();
  if (!std::filesystem::exists(latin)) {
    std::FILE* in = std::fopen(Utf8File().c_str(), "rb");
    std::string bytes(std::filesystem::file_size(Utf8File()), '\0');
    if (std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size()) state.SkipWithError("read failed");
    std::fclose(in);
    std::string out;
    varnel::platform::CodePageConverter(65001, 1252).Convert(bytes, out);
    std::FILE* f = std::fopen(latin.c_str(), "wb");
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
  }
  Read(state, latin, 1252);
}
BENCHMARK(BM_ReadSameFileIn1252)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Writes the document read from `file` with `delimiter` (empty: records
// blank-filled to their width); bytes per second count the bytes written.
void Write(benchmark::State& state, const std::string& file, const std::string& delimiter) {
  auto set = BuiltInSet();
  auto doc = set->ReadIDocFile(file);
  doc->SetUseDelimiter(!delimiter.empty());
  doc->SetDelimiter(delimiter);
  const std::string out = (std::filesystem::temp_directory_path() / "varnel_bench_out.txt").string();
  for (auto _ : state) {
    if (!doc->WriteIDocFile(out)) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(out)));
  state.counters["out_MB"] = static_cast<double>(std::filesystem::file_size(out)) / 1e6;
  std::filesystem::remove(out);
}

void BM_WriteIDocFile(benchmark::State& state) {
  Write(state, BenchFile("varnel_bench_100mb_crlf.txt", varnel::bench::TGenOptions{}), "\r\n");
}
BENCHMARK(BM_WriteIDocFile)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_WriteIDocFileFixedLength(benchmark::State& state) {
  Write(state, BenchFile("varnel_bench_100mb_crlf.txt", varnel::bench::TGenOptions{}), "");
}
BENCHMARK(BM_WriteIDocFileFixedLength)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
