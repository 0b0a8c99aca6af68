#pragma once
// Comparing the IDocs of two files field by field. IDocs are paired in
// order or by DOCNUM; inside an IDoc, segments are paired by their place in
// the hierarchy (parent by PSGNUM, the IDoc type or HLEVEL) and, among the
// children of one parent, by segment type and a key: the qualifier (the first
// field after the header) of a segment the IDoc type marks QUALIFIED, or the
// fields a --key names; what is left is paired in record order. So a reorder
// of qualified segments is no difference. Qt-free.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "idoctype.h"
#include "sapdef.h"

namespace varnel {

enum class TDiffKind : uint8_t { Changed, Added, Removed };
[[nodiscard]] const char* DiffKindName(TDiffKind kind);  // changed, added, removed

// One field that differs, or one field of a segment only one side has.
struct TDifference {
  TDiffKind Kind = TDiffKind::Changed;
  std::string IDoc;      // the IDoc's DOCNUM (A's, else B's); "#N" (its place from 1) when blank
  int64_t RecordA = -1;  // index of the record in A's file, from 0; -1 when A has none
  int64_t RecordB = -1;
  std::string Segment;  // path from the top: E1EDK01/E1EDKA1[PARVW=AG], "(2)" for the second of a kind
  std::string Field;
  std::string A;  // values trimmed, in the internal code page; empty for the side without
  std::string B;
};

// Segments matching Segment (as SegmentMatches takes it) are paired by these fields' values.
struct TDiffKey {
  std::string Segment;
  std::vector<std::string> Fields;
};

struct TDiffOptions {
  bool ByDocnum = false;
  std::vector<TDiffKey> Keys;
  std::vector<std::string> Ignore;  // field names left out of the comparison
};

using TDiffReport = std::function<void(const TDifference&)>;

// The records of one IDoc, in file order; they must outlive the comparison.
// First is the index of the first one in its file.
struct TDiffIDoc {
  std::vector<const TIDocRecord*> Records;
  int64_t First = 0;
};

// Compares pairs of IDocs and reports their differences.
class TIDocDiffer {
 public:
  // `types` (may hold none) must outlive the differ.
  TIDocDiffer(const TIDocTypes& types, TDiffOptions options, TDiffReport report);
  ~TIDocDiffer();
  TIDocDiffer(const TIDocDiffer&) = delete;
  TIDocDiffer& operator=(const TIDocDiffer&) = delete;
  // Compares IDoc `a` with `b`; an empty side stands for an IDoc that only
  // the other file has. `position` (from 0) names an IDoc without DOCNUM.
  // Returns the number of differences reported.
  int64_t Compare(const TDiffIDoc& a, const TDiffIDoc& b, int64_t position);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Compares two documents read in full. Returns the number of differences.
// `onProgress` hears a run of a.Count() + b.Count() units, one for each
// record as its IDoc is compared; it may stop the comparison (ECancelled)
// between two IDocs, with the differences of those before reported.
int64_t DiffDocuments(const TIDoc& a, const TIDoc& b, const TIDocTypes& types, const TDiffOptions& options,
                      const TDiffReport& report, const TIDocProgressEvent& onProgress = {});

// Compares document `a` with the flat file `bPath`, read against `set` one
// IDoc at a time (only one IDoc of it is held), so that two large files need
// little more memory than one. The differences are reported once the file is
// read (a file found to be UTF-8 on the way is read again). Returns their
// number; `bDoc` gets what the read returns (file ends, code pages; no
// records). Read errors pass out as the reader throws them.
int64_t DiffWithFile(const TIDoc& a, TIDoc& set, const std::string& bPath, const TIDocTypes& types,
                     const TDiffOptions& options, const TDiffReport& report, std::unique_ptr<TIDoc>& bDoc);

}  // namespace varnel
