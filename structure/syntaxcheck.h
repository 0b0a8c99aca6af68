#pragma once
// The syntax check of IDocs against their types, as SAP checks an IDoc before
// it posts it, and renumbering of SEGNUM, PSGNUM and HLEVEL. Qt-free; both work
// over a document read by the model and the types of the loaded structure files.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "idoctype.h"
#include "sapdef.h"

namespace varnel {

enum class TSeverity { Error, Warning };

enum class TFindingCode {
  NoType,          // no loaded type for IDOCTYP/CIMTYP
  Control,         // control record problem
  UnknownSegment,  // segment not part of the type
  Order,           // segment of the type at a place it may not stand
  Missing,         // mandatory segment or group missing
  TooMany,         // more occurrences than LOOPMAX
  Segnum,
  Psgnum,
  Hlevel,
  Docnum,     // data record's DOCNUM differs from the control record's
  Value,      // not a fixed value, or not a date/time/number where one belongs
  TooLong,    // text beyond the segment's fields
  Truncated,  // the last record of a file without delimiters ends before its width
};

// The code as the command line and the findings panel write it ("no-type" ...).
[[nodiscard]] std::string_view CodeName(TFindingCode code);
[[nodiscard]] TSeverity SeverityOf(TFindingCode code);
[[nodiscard]] std::string_view SeverityName(TSeverity severity);

struct TFinding {
  TSeverity Severity = TSeverity::Error;
  TFindingCode Code = TFindingCode::Order;
  int64_t Record = 0;   // in the document, from 1
  std::string Segnum;   // the record's SEGNUM as it stands
  std::string Segment;  // the record's SEGNAM (EDI_DC40 for the control record)
  std::string Field;    // empty when the finding is not about one field
  std::string Message;
};

// One IDoc: its control record and the findings on it and its data records.
// Data records before the first control record form an IDoc of their own
// whose Record is the first of them and whose control fields are empty.
struct TIDocFindings {
  std::string Docnum;
  std::string Idoctyp;
  std::string Cimtyp;
  int64_t Record = 0;  // of the control record, from 1
  std::vector<TFinding> Findings;
};

struct TCheckResult {
  std::vector<TIDocFindings> IDocs;
  int64_t Errors = 0;
  int64_t Warnings = 0;
};

// How the face that shows the findings names what they advise: loading the
// structure file of a type (%s: the type) and renumbering. The command line
// names its options, the window its menu items and keys.
struct TCheckWords {
  std::string LoadStructureFile = "load the structure file (.par) of %s";
  std::string Renumber = "renumber the IDoc";
};

// Whether `record` is an IDoc's control record (an IDoc starts with it).
[[nodiscard]] bool IsControlRecord(const TIDocRecord& record);

// Checks every IDoc of `doc` against the type its control record names.
// SEGNUM and PSGNUM findings of an IDoc that has other errors are summed up in
// one finding at the first of them: a missing or misplaced segment puts every
// later number out of sequence, and one renumbering mends them all. Never
// throws for what the document holds; time is linear in its records.
// `onProgress` hears of the records as they are checked (one unit each); what
// it throws ends the check.
[[nodiscard]] TCheckResult CheckDocument(const TIDoc& doc, const TIDocTypes& types, const TCheckWords& words = {},
                                         const TIDocProgressEvent& onProgress = {});

// Records a part of a document holds at least (a few MB), unless it is the last.
constexpr int32_t kDocumentPartRecords = 32768;
// Where the part of records [0, count) that starts at `first` ends: whole
// IDocs of at least `partRecords` records, cut before a record for which
// `controlAt` tells of a control record, or what is left.
[[nodiscard]] int32_t DocumentPartEnd(int32_t first, int32_t count, const std::function<bool(int32_t)>& controlAt,
                                      int32_t partRecords);
// For the steps of a command that told `onProgress` of its one run of units
// itself: hears their units, not the runs they start.
[[nodiscard]] TIDocProgressEvent UnitsOf(const TIDocProgressEvent& onProgress);

// Records [first, first + count) of a document as a document of their own,
// built for a part of a check; `onProgress` hears of the records as they are
// built (one unit each).
using TDocumentPart =
    std::function<std::unique_ptr<TIDoc>(int32_t first, int32_t count, const TIDocProgressEvent& onProgress)>;
// CheckDocument's result for a document of `count` records that is not held
// whole: `part` builds it piece by piece, each piece whole IDocs of at least
// `partRecords` records (cut where `controlAt` tells of a control record),
// and each piece is gone before the next is built. So a large document costs
// the memory of one piece, which stays warm from piece to piece. `onProgress`
// hears one run of units: each record once built and once checked.
[[nodiscard]] TCheckResult CheckDocumentInParts(int32_t count, const std::function<bool(int32_t)>& controlAt,
                                                const TDocumentPart& part, const TIDocTypes& types,
                                                const TCheckWords& words = {},
                                                const TIDocProgressEvent& onProgress = {},
                                                int32_t partRecords = kDocumentPartRecords);

// What renumbering did.
struct TRenumberResult {
  int64_t IDocs = 0;
  int64_t ChangedRecords = 0;
  // IDocs whose type is not loaded (only their SEGNUM is renumbered) and
  // segments outside their type (their PSGNUM and HLEVEL stay), one line each:
  // "record 7: ...".
  std::vector<std::string> Notes;
};

// Sets SEGNUM to 1, 2, 3 ... per IDoc (six digits), PSGNUM to the SEGNUM of
// the most recent record of the parent segment (000000 at the top) and HLEVEL
// to the segment's LEVEL (two digits). Only fields whose value differs are set,
// through the record's fields; nothing else changes. `onSet` hears of each
// field before it is set: the record's place, the field and its value then.
// `onProgress` hears of the records as they are renumbered (one unit each);
// what it throws ends the work with the records before it renumbered.
using TRenumberObserver = std::function<void(int32_t record, int32_t field, std::string_view before)>;
TRenumberResult RenumberDocument(TIDoc& doc, const TIDocTypes& types, const TRenumberObserver& onSet = {},
                                 const TIDocProgressEvent& onProgress = {});

}  // namespace varnel
