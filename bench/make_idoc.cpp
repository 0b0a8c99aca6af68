// make_idoc FILE [--mb N] [--delimiter crlf|lf|none] [--trim] [--utf8] [--seed N] [--par FILE] [--random]
// Writes a deterministic, realistic IDoc flat file of about N MB; with --par,
// valid IDocs of the structure file's IDoc type; with --random, N MB of
// pseudo-random bytes of the seed instead (a file opened by mistake).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <random>
#include <string>

#include "idocgen.h"

int main(int argc, char** argv) {
  varnel::bench::TGenOptions o;
  std::string file;
  bool random = false;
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
      if (d == "crlf")
        o.Delimiter = "\r\n";
      else if (d == "lf")
        o.Delimiter = '\n';  // a char: the literal meets a false -Wrestrict of GCC 12 at -O3
      else if (d == "none")
        o.Delimiter = "";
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
    } else if (a == "--random") {
      random = true;
    } else if (a == "--seed") {
      o.Seed = static_cast<uint32_t>(std::strtoul(value().c_str(), nullptr, 10));
    } else if (file.empty() && a[0] != '-') {
      file = a;
    } else {
      std::fprintf(stderr,
                   "usage: make_idoc FILE [--mb N] [--delimiter crlf|lf|none] [--trim] [--utf8] [--seed N] [--par "
                   "FILE] [--random]\n");
      return 2;
    }
  }
  if (file.empty()) {
    std::fprintf(stderr,
                 "usage: make_idoc FILE [--mb N] [--delimiter crlf|lf|none] [--trim] [--utf8] [--seed N] [--par FILE] "
                 "[--random]\n");
    return 2;
  }
  if (random) {
    std::mt19937_64 bits(o.Seed);
    std::ofstream out(file, std::ios::binary);
    std::string block(1 << 16, '\0');
    for (int64_t left = o.Bytes; left > 0 && out; left -= static_cast<int64_t>(block.size())) {
      for (size_t i = 0; i < block.size(); i += 8) {
        const uint64_t v = bits();
        std::memcpy(block.data() + i, &v, 8);
      }
      out.write(block.data(),
                static_cast<std::streamsize>(std::min<int64_t>(left, static_cast<int64_t>(block.size()))));
    }
    if (!out.flush()) {
      std::fprintf(stderr, "make_idoc: cannot write %s\n", file.c_str());
      return 1;
    }
    std::printf("%s: %lld bytes\n", file.c_str(), static_cast<long long>(o.Bytes));
    return 0;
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
