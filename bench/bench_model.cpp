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
