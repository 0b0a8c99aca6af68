// generic_bytes FILE: what the generic definitions cost that a read of FILE
// makes in the built-in definition set (AutoDefine on). A file of random
// bytes (make_idoc FILE --random) gives one of nearly every record. Prints
// their number, the read's CPU time, and the bytes the set holds per generic
// definition once the document is gone (resident memory, so record objects
// in the set's own blocks count too). Bar: at most about 120 bytes.
#include <malloc.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include "builtins.h"
#include "sapdef.h"

namespace {

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: generic_bytes FILE\n");
    return 2;
  }
  auto set = varnel::TIDoc::CreateDefinitionSet();
  set->SetAutoDefine(true);
  varnel::AddBuiltInControlRecord(*set);
  varnel::AddBuiltInSegments(*set);
  const int32_t built = set->Count();
  malloc_trim(0);
  const long before = ResidentKiB();
  const double start = CpuSeconds();
  auto doc = set->ReadIDocFile(argv[1]);
  const double read = CpuSeconds() - start;
  const int32_t records = doc->Count();
  doc.reset();
  malloc_trim(0);
  const long setKiB = ResidentKiB() - before;
  const int32_t generic = set->Count() - built;
  // Every name read again is now known: the lookups alone.
  const double again = CpuSeconds();
  (void)set->ReadIDocFile(argv[1]);
  std::printf("%d records, %d generic definitions; read %.2f s CPU (again %.2f s); set +%ld KiB = %.1f bytes each\n",
              records, generic, read, CpuSeconds() - again, setKiB,
              generic > 0 ? static_cast<double>(setKiB) * 1024.0 / generic : 0.0);
  return 0;
}
