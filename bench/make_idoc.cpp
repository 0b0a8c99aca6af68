// make_idoc FILE [--mb N] [--delimiter crlf|lf|none] [--trim] [--utf8] [--seed N] [--par FILE]
// Writes a deterministic, realistic IDoc flat file of about N MB; with --par,
// valid IDocs of the structure file's IDoc type.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "idocgen.h"

int main(int argc, char** argv) {
  varnel::bench::TGenOptions o;
  std::string file;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "make_idoc: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--mb") {
      o.Bytes = static_cast<int64_t>(std::atof(value().c_str()) * (1 << 20));
    } else if (a == "--delimiter") {
      std::string d = value();
      if (d == "crlf") o.Delimiter = "\r\n";
      else if (d == "lf") o.Delimiter = '\n';  // a char: the literal meets a false -Wrestrict of GCC 12 at -O3
      else if (d == "none") o.Delimiter = "";
      else {
        std::fprintf(stderr, "make_idoc: unknown delimiter %s (crlf, lf, none)\n", d.c_str());
        return 2;
      }
    } else if (a == "--trim") {
      o.PadRecords = false;
    } else if (a == "--utf8") {
      o.Utf8Accents = true;
    } else if (a == "--par") {
      o.StructureFile = value();
    } else if (a == "--seed") {
      o.Seed = static_cast<uint32_t>(std::strtoul(value().c_str(), nullptr, 10));
    } else if (file.empty() && a[0] != '-') {
      file = a;
    } else {
      std::fprintf(stderr, "usage: make_idoc FILE [--mb N] [--delimiter crlf|lf|none] [--trim] [--utf8] [--seed N] [--par FILE]\n");
      return 2;
    }
  }
  if (file.empty()) {
    std::fprintf(stderr, "usage: make_idoc FILE [--mb N] [--delimiter crlf|lf|none] [--trim] [--utf8] [--seed N] [--par FILE]\n");
    return 2;
  }
  try {
    const int64_t n = varnel::bench::GenerateIDocFile(file, o);
    std::printf("%s: %lld bytes\n", file.c_str(), static_cast<long long>(n));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_idoc: %s\n", e.what());
    return 1;
  }
  return 0;
}
