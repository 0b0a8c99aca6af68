#pragma once
// A deterministic generator of large, realistic IDoc flat files: many IDocs,
// each a control record and 20 to 40 segments of the built-in definitions (or
// valid IDocs of a structure file's type), with plausible values for every
// kind of field.
#include <cstdint>
#include <string>

namespace varnel::bench {

struct TGenOptions {
  int64_t Bytes = 100 << 20;       // stop after the IDoc that reaches this size
  std::string Delimiter = "\r\n";  // "\r\n", "\n" or "" (fixed-length records)
  bool PadRecords = true;          // data lines blank-filled to 1063 characters, as file ports write them
  bool Utf8Accents = false;        // some text values with accented letters, written as UTF-8
  uint32_t Seed = 20261212;
  // When set: IDocs of the (first) IDoc type of this structure file, valid
  // against it: segments in the type's order and hierarchy, groups repeated,
  // SEGNUM, PSGNUM and HLEVEL as SAP writes them. Otherwise segments of the
  // built-in definitions in random order.
  std::string StructureFile;
};

// Writes the file; returns its size in bytes. Throws std::runtime_error when it
// cannot be written.
int64_t GenerateIDocFile(const std::string& fileName, const TGenOptions& options);

}  // namespace varnel::bench
