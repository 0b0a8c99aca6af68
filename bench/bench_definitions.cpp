// Parsing the largest real structure file and building the definition set
// from a settings file that lists it. Bar: under 20 ms for both together.
// Linked with benchmark_main.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "definitionset.h"
#include "sapparse.h"

namespace {

const std::string kStructureFile = std::string(VARNEL_REALDATA_DIR) + "/go-idoc2txt/delvry03.par";

// Marks the run as skipped with an error naming the missing path, so a machine without the real
// data gets a message instead of a failed parse.
bool HaveStructureFile(benchmark::State& state) {
  if (std::filesystem::exists(kStructureFile)) return true;
  state.SkipWithError(("missing " + kStructureFile).c_str());
  return false;
}

void BM_ParseDelvry03(benchmark::State& state) {
  if (!HaveStructureFile(state)) return;
  for (auto _ : state) {
    // A fresh set each round, so no round parses into definitions left from an earlier one.
    auto set = varnel::TIDoc::CreateDefinitionSet();
    varnel::TSapParse().ParseFile(kStructureFile, *set);
    benchmark::DoNotOptimize(set->Count());
  }
  // Gives throughput as iterations times file size; for example, 40 rounds over a 2 MB file count
  // as 80 MB.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(kStructureFile)));
}
BENCHMARK(BM_ParseDelvry03)->Unit(benchmark::kMillisecond);

void BM_BuildDefinitionSetFromSettings(benchmark::State& state) {
  if (!HaveStructureFile(state)) return;
  const std::string settings =
      (std::filesystem::temp_directory_path() / ("varnel_bench_" + std::to_string(::getpid()) + ".ini")).string();
  // The temporary stream is flushed and closed at the end of this statement, before the settings
  // are read below.
  std::ofstream(settings) << "[Config]\nCodePage.Input=1252\n[Files]\nParFile1=" << kStructureFile << "\n";
  const varnel::platform::TIniFile ini(settings);
  std::unique_ptr<varnel::TIDoc> set;
  for (auto _ : state) {
    varnel::BuildDefinitionSet(set, ini, {});
    benchmark::DoNotOptimize(set->Count());
  }
  std::filesystem::remove(settings);
}
BENCHMARK(BM_BuildDefinitionSetFromSettings)->Unit(benchmark::kMillisecond);

}  // namespace
