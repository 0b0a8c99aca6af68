#pragma once
// The hierarchy of a document's records as the tree by IDoc shows it: which
// IDoc each record belongs to and which record is its parent segment. Works
// over the records' texts (in any code page that keeps ASCII digits and
// names as they are), so that a tree of hundreds of MB needs no record object.
// Qt-free.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "idoctype.h"

namespace varnel {

// One record as the hierarchy reads it: the name it was matched to a
// definition by (EDI_DC40 for a control record) and its text as read.
struct TRecordText {
  std::string_view Name;
  std::string_view Text;
};

struct THierarchy {
  // First record of each IDoc. A control record starts an IDoc; records
  // before the first control record form an IDoc of their own.
  std::vector<uint32_t> IDocStart;
  // Per record: its parent record, or -1 at the top of its IDoc (control
  // records always).
  std::vector<int32_t> Parent;
};

// The parent of a data record is, in this order: the record of its IDoc whose
// SEGNUM is its PSGNUM (000000: the top); else by its IDoc type, the most
// recent record of the parent segment; else by HLEVEL, the most recent record
// one level higher; else the top. Linear in the records.
[[nodiscard]] THierarchy BuildHierarchy(const std::vector<TRecordText>& records, const TIDocTypes& types);

// An IDoc node's caption from its control record's text: "DOCNUM  MESTYP
// IDOCTYP[/CIMTYP]"; "(no control record)" for an IDoc without one.
[[nodiscard]] std::string IDocCaption(const TRecordText* control);

// The place of a segment of `type` among the children of its parent, in the
// type's order (a group counts at its head's place); -1 for none.
[[nodiscard]] int32_t SegmentPosition(const TIDocType& type, int32_t segment);

// The segments that may be inserted right after `after` (a record of an IDoc
// of `type`, named by its definition name): its child segments first, then
// those of its parent from its own place in the type's order on. `after` < 0 (no data record yet):
// the top segments. `beforeName`, when given, is the segment that follows
// `after` beside it (after `after`'s children): segments that must stand after
// it are not offered beside `after`. Each with a line that describes it.
struct TInsertChoice {
  int32_t Segment = -1;  // index in type.Segments
  bool Child = false;    // below `after` rather than beside it
  std::string Description;
};
[[nodiscard]] std::vector<TInsertChoice> InsertChoices(const TIDocType& type, std::string_view afterName,
                                                       std::string_view beforeName = {});

// The header of a data record as the flat file lays it out (positions from 0).
namespace datarecord {
inline constexpr size_t SegnamPos = 0, SegnamLen = 30;
inline constexpr size_t MandtPos = 30, MandtLen = 3;
inline constexpr size_t DocnumPos = 33, DocnumLen = 16;
inline constexpr size_t SegnumPos = 49, SegnumLen = 6;
inline constexpr size_t PsgnumPos = 55, PsgnumLen = 6;
inline constexpr size_t HlevelPos = 61, HlevelLen = 2;
inline constexpr size_t HeaderLength = 63;
}  // namespace datarecord

// The fields of the control record that name its IDoc.
namespace controlrecord {
inline constexpr size_t MandtPos = 10, MandtLen = 3;
inline constexpr size_t DocnumPos = 13, DocnumLen = 16;
inline constexpr size_t IdoctypPos = 39, IdoctypLen = 30;
inline constexpr size_t CimtypPos = 69, CimtypLen = 30;
inline constexpr size_t MestypPos = 99, MestypLen = 30;
}  // namespace controlrecord

// The text at [pos, pos + len) of `text` without blanks around it; empty
// where the text is shorter.
[[nodiscard]] std::string_view FieldAt(std::string_view text, size_t pos, size_t len);

}  // namespace varnel
