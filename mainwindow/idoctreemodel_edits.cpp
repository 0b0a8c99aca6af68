// Edited cells, values given to fields without nodes, check marks, and
// nodes taken out and put back.
#include "idoctreemodel_p.h"

#include <QApplication>
#include <QStyle>

#include <QBrush>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>

#include "cellformats.h"
#include "codepage.h"
#include "fieldselect.h"
#include "guiconvert.h"
#include "idoctype.h"
#include "sapdef.h"
#include "textarena.h"
#include "utf8text.h"

namespace varnel {

using namespace treemodel;

namespace treemodel {

// Moves each edit whose row is in [first, end) down by `by` rows. For example, with edits at rows
// 5 and 6, first 5 and by 1, they end up at rows 4 and 5. Rows outside the range keep their edits.
void ShiftEditsDown(std::unordered_map<uint32_t, QString>& edits, uint32_t first, uint32_t end, uint32_t by) {
  if (edits.empty()) return;
  // Entries are taken out first and put back afterwards. Changing keys during the walk could let
  // an entry be visited again, or could overwrite one that has not moved yet.
  std::vector<std::pair<uint32_t, QString>> moved;
  for (auto it = edits.begin(); it != edits.end();) {
    if (it->first >= first && it->first < end) {
      moved.emplace_back(it->first - by, std::move(it->second));
      it = edits.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [key, text] : moved) edits[key] = std::move(text);
}

// Moves each edit whose row is in [first, end) up by `by` rows, so that rows stay free for
// segments put back in front of them. For example, with an edit at row 3, first 3 and by 2, it
// ends up at row 5.
void ShiftEditsUp(std::unordered_map<uint32_t, QString>& edits, uint32_t first, uint32_t end, uint32_t by) {
  if (edits.empty()) return;
  std::vector<std::pair<uint32_t, QString>> moved;
  for (auto it = edits.begin(); it != edits.end();) {
    if (it->first >= first && it->first < end) {
      moved.emplace_back(it->first + by, std::move(it->second));
      it = edits.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [key, text] : moved) edits[key] = std::move(text);
}

}  // namespace treemodel

// ---------------------------------------------------------------- editing and searching

QString TIDocTreeModel::EditOfCellText(TIDocFieldKind kind, const QString& text) const {
  // Number, date and time cells are stored in their canonical form, read with the model's locale
  // and formats. Other kinds keep the text as typed.
  std::optional<std::string> value;
  switch (kind) {
    case fkInteger:
    case fkDecimal:
      value = CanonicalNumber(text, locale_);
      break;
    case fkDate:
      value = CanonicalDate(text, locale_, dateFormat_);
      break;
    case fkTime:
      value = CanonicalTime(text, locale_, timeFormat_);
      break;
    default:
      return text;
  }
  // Text that does not read as a value of its kind is kept as typed.
  return value ? QString::fromStdString(*value) : text;
}

// Numbers from the file get the same canonical form as typed ones. Other values are converted from
// the file's code page after blanks at the right are dropped.
QString TIDocTreeModel::EditOfFileValue(TIDocFieldKind kind, std::string_view value, uint32_t codePage) {
  if (kind == fkInteger || kind == fkDecimal) {
    std::string canonical;
    if (CanonicalNumber(value, canonical)) return QString::fromStdString(canonical);
  }
  // Blanks the field is padded with are no part of the value; leading ones are.
  return FromCodePageText(TrimRightBlanks(value), codePage);
}

std::optional<QString> TIDocTreeModel::CellTextOfEdit(TIDocFieldKind kind, const QString& edit) const {
  // An empty edit shows an empty cell.
  if (edit.isEmpty()) return std::nullopt;
  if (kind != fkInteger && kind != fkDecimal && kind != fkDate && kind != fkTime) return edit;
  // An edit that is no value of its kind is shown as typed.
  const QByteArray bytes = edit.toLatin1();
  const std::string_view value(bytes.constData(), static_cast<size_t>(bytes.size()));
  try {
    switch (kind) {
      case fkInteger:
      case fkDecimal: {
        std::string canonical;
        if (!CanonicalNumber(value, canonical)) break;
        // An integer field whose canonical value has a fraction is shown as a decimal number.
        if (kind == fkInteger && canonical.find('.') == std::string::npos)
          return QString::number(fieldtext::AsInteger({}, canonical));
        return NumberCellText(fieldtext::AsFloat({}, canonical), locale_);
      }
      case fkDate:
        // Only the 8-character form yyyymmdd is read as a date.
        if (value.size() != 8) break;
        if (const TDateTime date = fieldtext::AsDate(value); date != NullDateTime)
          return DateCellText(DateOfValue(date), locale_, dateFormat_);
        break;
      case fkTime:
        // Only the 6-character form hhmmss is read as a time.
        if (value.size() != 6) break;
        if (const TDateTime time = fieldtext::AsTime(value); time != NullDateTime)
          return TimeCellText(TimeOfValue(time), locale_, timeFormat_);
        break;
      default:
        break;
    }
  } catch (const EVarnelError&) {
    // Shown as typed.
  }
  return edit;
}

// An edit takes the place of the value read from the file.
std::optional<QString> TIDocTreeModel::FieldDataText(const TDocNode& doc, size_t seg, uint32_t fieldPos) const {
  const TFieldNode& f = doc.fields[fieldPos];
  if (const std::string* edit = FieldEditOf(doc, seg, f.fieldNum))
    return CellTextOfEdit(static_cast<TIDocFieldKind>(f.nameAndKind >> 24), EditText(*edit));
  return FieldValueText(doc, f);
}

std::optional<QString> TIDocTreeModel::SegmentDataText(const TDocNode& doc, uint32_t segRow) const {
  // Segment cell edits are keyed by row. An empty edit means a blank cell rather than the file's
  // number.
  if (!doc.segmentEdits.empty()) {
    if (auto it = doc.segmentEdits.find(segRow); it != doc.segmentEdits.end()) {
      if (it->second.isEmpty()) return std::nullopt;
      return it->second;
    }
  }
  const TSegNode& s = doc.segments[segRow];
  // A data record shows its SEGNUM as it stands: renumbering, an edit or an
  // inserted segment's first numbers count.
  if (doc.names[s.nameId] != ControlRecordName) {
    if (const std::optional<QString> edited = EditedSegnum(doc, s)) {
      bool digits = false;
      // An edited SEGNUM made of digits is shown as a plain number, so " 0042 " shows as 42. Other
      // text is shown trimmed, and text that is all blanks shows nothing.
      const qlonglong number = edited->trimmed().toLongLong(&digits);
      if (digits) return QString::number(number);
      return edited->trimmed().isEmpty() ? std::nullopt : std::optional<QString>(edited->trimmed());
    }
  }
  // Only segments flagged kHasNumber carry a number to show.
  if (s.captionId & kHasNumber) return QString::number(s.number);
  return std::nullopt;
}

std::optional<QString> TIDocTreeModel::EditedSegnum(const TDocNode& doc, const TSegNode& s) const {
  // A data record's SEGNUM is its field 3.
  constexpr uint32_t kSegnumField = 3;
  // Field edits are keyed by segment serial, so the SEGNUM edit follows its segment when rows
  // move.
  if (doc.edits.empty()) return std::nullopt;
  if (const std::string* edit = doc.edits.Find(s.serial, kSegnumField)) return EditText(*edit);
  return std::nullopt;
}

std::optional<QString> TIDocTreeModel::ValueProblem(const QModelIndex& index) const {
  if (NodeKind(index) != TNodeKind::Field) return std::nullopt;
  const TNodeRef ref = Resolve(index);
  if (!ref.doc) return std::nullopt;
  const TDocNode* doc = ref.doc;
  const uint32_t pos = ref.field;
  const TFieldNode& f = doc->fields[pos];
  // An edited field is never reported, because the edit replaces the read value.
  if (FieldEditOf(*doc, ref.seg, f.fieldNum)) return std::nullopt;
  const auto kind = static_cast<TIDocFieldKind>(f.nameAndKind >> 24);
  const std::string_view value(f.value, f.valueLength);
  if (fieldtext::IsValid(kind, value)) return std::nullopt;
  // Each kind that fails the check is named for the message; every other kind is called a number.
  const char* what = kind == fkDate      ? "date (yyyymmdd)"
                     : kind == fkTime    ? "time (hhmmss)"
                     : kind == fkInteger ? "whole number"
                                         : "number";
  return QStringLiteral("'%1' is not a valid %2; it is kept as read unless you change it")
      .arg(doc->ToQString(TrimControl(value)), QLatin1String(what));
}

QString TIDocTreeModel::CharactersNotHeld(const QModelIndex& node, const QString& text) const {
  const TDocumentNodes nodes = DocumentNodes(node);
  if (!nodes.IsValid() || text.isEmpty()) return {};
  // Both of the document's code pages are checked, and a character that either page loses is
  // listed.
  const uint32_t pages[] = {nodes.doc_->codePage, nodes.doc_->externalCodePage};
  QString lost;
  for (const QChar c : text) {
    // ASCII is taken as held by every page, and a character already listed is not checked again.
    if (c.unicode() < 0x80 || lost.contains(c)) continue;
    const std::u16string_view wide(reinterpret_cast<const char16_t*>(&c), 1);
    for (const uint32_t page : pages) {
      // UTF-8 holds every character, so it never loses one.
      if (platform::ResolveCodePage(page) == 65001) continue;
      // A character is held only if converting it to the page and back gives the same character.
      const std::u16string back = platform::MultiByteToWide(platform::WideToMultiByte(wide, page), page);
      if (back != wide) {
        lost += c;
        break;
      }
    }
  }
  return lost;
}

// The outer value is empty for nodes that take no edit; the inner one is empty when the node has
// no edit.
std::optional<std::optional<QString>> TIDocTreeModel::CellEdit(const QModelIndex& index) const {
  const TNodeRef ref = Resolve(index);
  if (!ref.doc || (ref.kind != TNodeKind::Segment && ref.kind != TNodeKind::Field)) return std::nullopt;
  if (ref.kind == TNodeKind::Field) {
    const std::string* edit = FieldEditOf(*ref.doc, ref.seg, ref.doc->fields[ref.field].fieldNum);
    return std::optional<QString>(edit ? std::optional<QString>(EditText(*edit)) : std::nullopt);
  }
  const auto it = ref.doc->segmentEdits.find(static_cast<uint32_t>(ref.seg));
  return std::optional<QString>(it == ref.doc->segmentEdits.end() ? std::nullopt : std::optional<QString>(it->second));
}

void TIDocTreeModel::SetCellEdit(const QModelIndex& index, const std::optional<QString>& edit) {
  // Only the data column takes edits.
  if (index.column() != ColumnData) return;
  const TNodeRef ref = Resolve(index);
  if (!ref.doc || (ref.kind != TNodeKind::Segment && ref.kind != TNodeKind::Field)) return;
  TDocNode* doc = ref.doc;
  if (ref.kind == TNodeKind::Field) {
    // Field edits are keyed by segment serial and field number, so they follow the segment when
    // rows move.
    doc->edits.Set(doc->segments[ref.seg].serial, doc->fields[ref.field].fieldNum,
                   edit ? std::optional<std::string>(EditValue(*edit)) : std::nullopt);
  } else if (edit) {
    // Segment edits are keyed by row, which is why taking out and putting back segments shifts
    // them.
    doc->segmentEdits[static_cast<uint32_t>(ref.seg)] = *edit;
  } else {
    doc->segmentEdits.erase(static_cast<uint32_t>(ref.seg));
  }
  doc->modified = true;
  // Any edit marks the hierarchy, if the document has one, as needing to be rebuilt.
  doc->hierStale = doc->hier != nullptr;
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole, Qt::ForegroundRole});
}

bool TIDocTreeModel::FieldsMade(const QModelIndex& segment) const {
  if (NodeKind(segment) != TNodeKind::Segment) return false;
  const TNodeRef ref = Resolve(segment);
  return ref.doc && !ref.doc->segments[ref.seg].Lazy();
}

// Searches the segment's field nodes one by one, and gives -1 when no node has that field number.
int TIDocTreeModel::FieldRow(const QModelIndex& segment, int fieldNum) const {
  if (NodeKind(segment) != TNodeKind::Segment) return -1;
  const TNodeRef ref = Resolve(segment);
  if (!ref.doc) return -1;
  const TDocNode* doc = ref.doc;
  const uint32_t count = FieldsOf(*doc, ref.seg);
  const TSegNode& s = doc->segments[ref.seg];
  for (uint32_t f = 0; f < count; ++f) {
    if (doc->fields[s.firstField + f].fieldNum == fieldNum) return static_cast<int>(f);
  }
  return -1;
}

std::optional<QString> TIDocTreeModel::UnshownEdit(const QModelIndex& segment, int fieldNum) const {
  if (NodeKind(segment) != TNodeKind::Segment) return std::nullopt;
  const TNodeRef ref = Resolve(segment);
  if (!ref.doc) return std::nullopt;
  // Negative field numbers cannot be converted to the unsigned edit key, so they are turned away.
  if (fieldNum < 0) return std::nullopt;
  const std::string* edit = FieldEditOf(*ref.doc, ref.seg, static_cast<uint32_t>(fieldNum));
  return edit ? std::optional<QString>(EditText(*edit)) : std::nullopt;
}

std::optional<QString> TIDocTreeModel::SetUnshownEdit(const QModelIndex& segment, int fieldNum,
                                                      const std::optional<QString>& edit) {
  if (NodeKind(segment) != TNodeKind::Segment) return std::nullopt;
  const TNodeRef ref = Resolve(segment);
  if (!ref.doc) return std::nullopt;
  if (fieldNum < 0) return std::nullopt;
  TDocNode* doc = ref.doc;
  // Set returns the edit that was there before.
  const std::optional<std::string> before =
      doc->edits.Set(doc->segments[ref.seg].serial, static_cast<uint32_t>(fieldNum),
                     edit ? std::optional<std::string>(EditValue(*edit)) : std::nullopt);
  doc->modified = true;
  doc->hierStale = doc->hier != nullptr;
  // The previous edit is returned so that a caller can put it back.
  return before ? std::optional<QString>(EditText(*before)) : std::nullopt;
}

void TIDocTreeModel::SegmentsChanged(const QModelIndex& node, const std::vector<int>& segRows) {
  // A view goes over every row of a range it is told of: a few rows are told one by one.
  constexpr size_t kOneByOne = 256;
  if (segRows.size() <= kOneByOne) {
    for (const int segRow : segRows) {
      const QModelIndex cell = SegmentIndex(node, segRow, ColumnData);
      if (cell.isValid()) emit dataChanged(cell, cell);
    }
    return;
  }
  // Climbs up to the top-level row, so the range covers all the rows of the document.
  QModelIndex document = node.siblingAtColumn(ColumnNames);
  while (document.parent().isValid()) document = document.parent();
  const int rows = rowCount(document);
  if (rows > 0) emit dataChanged(index(0, ColumnNames, document), index(rows - 1, ColumnData, document));
}

void TIDocTreeModel::SetMarks(const QModelIndex& node, std::shared_ptr<const TCheckResult> result) {
  const TDocumentNodes nodes = DocumentNodes(node);
  if (!nodes.IsValid()) return;
  TDocNode* doc = const_cast<TDocNode*>(nodes.doc_);
  // Old marks are always dropped. A null result leaves the document with none.
  doc->marks.clear();
  if (result) {
    std::vector<TDocNode::TCheckMarks::TRef>& refs = doc->marks.refs;
    for (size_t i = 0; i < result->IDocs.size(); ++i) {
      const std::vector<TFinding>& findings = result->IDocs[i].Findings;
      for (size_t f = 0; f < findings.size(); ++f) {
        const int64_t record = findings[f].Record;
        // Records count from 1 and the marks from row 0. A record outside 1..UINT32_MAX names no
        // row and is skipped.
        if (record < 1 || record > static_cast<int64_t>(UINT32_MAX)) continue;
        refs.push_back({static_cast<uint32_t>(record - 1), static_cast<uint32_t>(i), static_cast<uint32_t>(f)});
      }
    }
    // The stable sort keeps the findings of one row in the order the result lists them.
    std::stable_sort(refs.begin(), refs.end(), [](const auto& a, const auto& b) { return a.row < b.row; });
    // The result is kept because each mark names its finding only by index into it.
    doc->marks.result = std::move(result);
  }
  const QModelIndex docIndex = index(RowOfKey(doc->key), 0);
  // Without a hierarchy the marked rows are direct children of the document, so one range covers
  // them.
  if (doc->hier) {
    // Marked rows lie under many parents: the views draw the document again.
    emit layoutAboutToBeChanged();
    emit layoutChanged();
  } else if (!doc->segments.empty()) {
    // Only column 0 shows the marks, as its icon and tooltip.
    emit dataChanged(index(0, 0, docIndex), index(static_cast<int>(doc->segments.size()) - 1, 0, docIndex),
                     {Qt::DecorationRole, Qt::ToolTipRole});
  }
}

void TIDocTreeModel::SetFileName(const QModelIndex& node, const QString& fileName) {
  const TDocumentNodes nodes = DocumentNodes(node);
  if (!nodes.IsValid()) return;
  const_cast<TDocNode*>(nodes.doc_)->fileName = fileName;
  const QModelIndex row = index(RowOfKey(nodes.doc_->key), ColumnNames);
  emit dataChanged(row, row, {Qt::DisplayRole, Qt::EditRole});
}

bool TIDocTreeModel::IsModified(const QModelIndex& node) const {
  const TDocumentNodes nodes = DocumentNodes(node);
  return nodes.IsValid() && nodes.doc_->modified;
}

void TIDocTreeModel::SetModified(const QModelIndex& node, bool modified) {
  const TDocumentNodes nodes = DocumentNodes(node);
  if (nodes.IsValid()) const_cast<TDocNode*>(nodes.doc_)->modified = modified;
}

bool TIDocTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Only text typed into the data column of this model is taken.
  if (role != Qt::EditRole || !index.isValid() || index.model() != this || index.column() != ColumnData) {
    return false;
  }
  const QString text = value.toString();
  const TNodeRef ref = Resolve(index);
  if (!ref.doc) return false;
  TDocNode* doc = ref.doc;
  switch (ref.kind) {
    // A document's data cell holds its delimiter, stored in the document's code page.
    case TNodeKind::Document: {
      const std::u16string_view wide(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
      doc->delimiter = platform::WideToMultiByte(wide, doc->codePage);
      break;
    }
    case TNodeKind::Segment:
      // Segment cell text is stored as typed.
      doc->segmentEdits[static_cast<uint32_t>(ref.seg)] = text;
      break;
    case TNodeKind::Field:
      // Field text is put into canonical form before it is stored.
      doc->edits.Set(
          doc->segments[ref.seg].serial, doc->fields[ref.field].fieldNum,
          EditValue(EditOfCellText(static_cast<TIDocFieldKind>(doc->fields[ref.field].nameAndKind >> 24), text)));
      doc->hierStale = doc->hier != nullptr;
      break;
    default:
      // Other nodes, such as the IDoc level, take no text.
      return false;
  }
  doc->modified = true;
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole, Qt::ForegroundRole});
  return true;
}

// A node taken out of the tree, with what puts it back in the same place.
struct TIDocTreeModel::TRemovedNode {
  quintptr level = kLevelDoc;
  uint32_t key = 0;
  size_t pos = 0;  // documents: place in docs_; segments: row; fields: row in the segment
  size_t seg = 0;  // fields: the segment's row
  std::unique_ptr<TDocNode> doc;
  TSegNode segment{};
  TFieldNode field{};
  std::optional<QString> edit;  // a segment's cell edit
  // A field's edit. A segment's stay with the document, kept by its serial,
  // which it keeps while it is out.
  std::optional<std::string> fieldEdit;
  // Whether the document was changed before the removal, so that putting the node back restores
  // that state.
  bool wasModified = false;
};

// The taken node is destroyed right away, so nothing is kept to put it back.
bool TIDocTreeModel::RemoveNode(const QModelIndex& node) { return TakeNode(node) != nullptr; }

// For example, when segment 4 is removed, fromSeg is 5 and shift is -1, so a field index of
// segment 7 now names segment 6. This must run between the begin and end calls of the row change.
void TIDocTreeModel::MoveFieldIndexes(const TDocNode& doc, uint32_t fromSeg, int shift) {
  // Field nodes name their segment by its row; those of the segments from
  // `fromSeg` on hang one row higher or lower, and their persistent indexes follow.
  QModelIndexList from;
  QModelIndexList to;
  for (const QModelIndex& p : persistentIndexList()) {
    const quintptr pid = p.internalId();
    if (Level(pid) == kLevelField && KeyOf(pid) == doc.key && SegOf(pid) >= fromSeg) {
      from << p;
      // Row and column stay as they were; only the segment named in the id changes.
      to << createIndex(p.row(), p.column(), FieldId(doc.key, SegOf(pid) + static_cast<size_t>(shift)));
    }
  }
  changePersistentIndexList(from, to);
}

void TIDocTreeModel::TakeSegment(TDocNode& doc, uint32_t segRow, TRemovedNode& removed) {
  // The segment's own edit is saved before the later edits shift, because the shift writes the
  // edit of row segRow + 1 into row segRow.
  MoveSegmentOut(doc, segRow, removed);
  // For example, when row 2 of 6 is removed, the edits of rows 3 to 5 move to rows 2 to 4.
  ShiftEditsDown(doc.segmentEdits, segRow + 1, static_cast<uint32_t>(doc.segments.size()));
  doc.segments.erase(doc.segments.begin() + segRow);
  doc.marks.clear();  // a check's marks name rows that have moved
  doc.modified = true;
}

void TIDocTreeModel::MoveSegmentOut(TDocNode& doc, uint32_t segRow, TRemovedNode& removed) {
  removed.key = doc.key;
  removed.pos = segRow;
  removed.wasModified = doc.modified;
  // The segment's fields stay in the document's field list, and the saved node still names them by
  // firstField.
  removed.segment = doc.segments[segRow];
  // The edit is moved out so that row segRow is free for the edit shifted into it.
  if (auto it = doc.segmentEdits.find(segRow); it != doc.segmentEdits.end()) {
    removed.edit = std::move(it->second);
    doc.segmentEdits.erase(it);
  }
}

TIDocTreeModel::TRemovedNodePtr TIDocTreeModel::TakeNode(const QModelIndex& node) {
  const TNodeRef ref = Resolve(node);
  if (!ref.doc) return nullptr;
  const quintptr id = node.internalId();
  const int row = node.row();
  TRemovedNodePtr removed(new TRemovedNode());
  removed->level = Level(id);
  switch (Level(id)) {
    case kLevelDoc: {
      // Rows show docs_ in reverse, so with 3 documents row 0 is pos 2.
      const size_t pos = docs_.size() - 1 - static_cast<size_t>(row);
      beginRemoveRows(QModelIndex(), row, row);
      removed->pos = pos;
      removed->key = docs_[pos]->key;
      // The removed document's key maps to -1 until it is put back.
      keyToPos_[docs_[pos]->key] = -1;
      removed->doc = std::move(docs_[pos]);
      docs_.erase(docs_.begin() + static_cast<std::ptrdiff_t>(pos));
      // Documents after the removed one move down one place in docs_.
      for (size_t p = pos; p < docs_.size(); ++p) keyToPos_[docs_[p]->key] = static_cast<int32_t>(p);
      endRemoveRows();
      return removed;
    }
    case kLevelIDoc:
      // IDoc-level nodes cannot be taken out.
      return nullptr;
    case kLevelSeg: {
      TDocNode* doc = ref.doc;
      const auto segRow = static_cast<uint32_t>(ref.seg);
      const bool hier = doc->hier != nullptr;
      // With a hierarchy, ChangeHierarchy takes care of the views; the flat path below reports the
      // row itself.
      if (hier) {
        ChangeHierarchy(*doc, [&] { TakeSegment(*doc, segRow, *removed); });
        return removed;
      }
      beginRemoveRows(parent(node), row, row);
      // Later field indexes are moved before the segment list changes, inside the begin and end
      // calls.
      MoveFieldIndexes(*doc, segRow + 1, -1);
      TakeSegment(*doc, segRow, *removed);
      endRemoveRows();
      return removed;
    }
    default: {
      TDocNode* doc = ref.doc;
      const size_t seg = ref.seg;
      TSegNode& s = doc->segments[seg];
      beginRemoveRows(parent(node), row, row);
      // The segment's later fields move up within its own range; the place at
      // the range's end is left unused until the field is put back.
      const uint32_t pos = s.firstField + static_cast<uint32_t>(row);
      const uint32_t end = s.firstField + s.fieldCount;
      removed->key = doc->key;
      removed->seg = seg;
      removed->pos = static_cast<size_t>(row);
      removed->wasModified = doc->modified;
      removed->field = doc->fields[pos];
      std::copy(doc->fields.begin() + pos + 1, doc->fields.begin() + end, doc->fields.begin() + pos);
      --s.fieldCount;
      // The field's edit is removed and kept, so putting the field back brings the edit with it.
      removed->fieldEdit = doc->edits.Set(s.serial, removed->field.fieldNum, std::nullopt);
      doc->modified = true;
      endRemoveRows();
      return removed;
    }
  }
}

QModelIndex TIDocTreeModel::RestoreNode(TRemovedNodePtr removed) {
  if (!removed) return {};
  if (removed->level == kLevelDoc) {
    if (!removed->doc || removed->pos > docs_.size()) return {};
    // For example, with 2 documents left and pos 1, the row is 1, which is what pos 1 gives once 3
    // documents are held.
    const int row = static_cast<int>(docs_.size() - removed->pos);
    beginInsertRows(QModelIndex(), row, row);
    docs_.insert(docs_.begin() + static_cast<std::ptrdiff_t>(removed->pos), std::move(removed->doc));
    for (size_t p = removed->pos; p < docs_.size(); ++p) keyToPos_[docs_[p]->key] = static_cast<int32_t>(p);
    endInsertRows();
    return index(row, 0);
  }
  TDocNode* doc = DocByKey(removed->key);
  if (!doc) return {};
  const int docRow = RowOfKey(doc->key);
  if (removed->level == kLevelSeg) {
    const auto segRow = static_cast<uint32_t>(removed->pos);
    // A row past the end would leave a gap, so it is refused.
    if (segRow > doc->segments.size()) return {};
    if (doc->hier) {
      ChangeHierarchy(*doc, [&] { PutSegment(*doc, *removed); });
    } else {
      beginInsertRows(index(docRow, 0), static_cast<int>(segRow), static_cast<int>(segRow));
      // Field indexes of the segments from segRow on move one row down.
      MoveFieldIndexes(*doc, segRow, 1);
      PutSegment(*doc, *removed);
      endInsertRows();
    }
    return SegIndex(*doc, segRow, 0);
  }
  if (removed->seg >= doc->segments.size()) return {};
  // The position can be one past the last field, which appends the field.
  if (removed->pos > FieldsOf(*doc, removed->seg)) return {};
  TSegNode& s = doc->segments[removed->seg];
  const QModelIndex segIndex = index(static_cast<int>(removed->seg), 0, index(docRow, 0));
  beginInsertRows(segIndex, static_cast<int>(removed->pos), static_cast<int>(removed->pos));
  const uint32_t pos = s.firstField + static_cast<uint32_t>(removed->pos);
  const uint32_t end = s.firstField + s.fieldCount;
  // The place at the range's end was left unused by the removal.
  std::copy_backward(doc->fields.begin() + pos, doc->fields.begin() + end, doc->fields.begin() + end + 1);
  doc->fields[pos] = removed->field;
  ++s.fieldCount;
  if (removed->fieldEdit) doc->edits.Set(s.serial, removed->field.fieldNum, std::move(removed->fieldEdit));
  // Puts back whether the document was changed before the removal.
  doc->modified = removed->wasModified;
  endInsertRows();
  return index(static_cast<int>(removed->pos), 0, segIndex);
}

std::vector<TIDocTreeModel::TRemovedNodePtr> TIDocTreeModel::TakeSegments(const QModelIndex& node, int first,
                                                                          int last) {
  std::vector<TRemovedNodePtr> removed;
  const TDocumentNodes nodes = DocumentNodes(node);
  // The rows must form a valid run inside the document.
  if (!nodes.IsValid() || first < 0 || last < first) return removed;
  TDocNode* doc = const_cast<TDocNode*>(nodes.doc_);
  if (static_cast<size_t>(last) >= doc->segments.size()) return removed;
  removed.reserve(static_cast<size_t>(last - first + 1));
  // The run's nodes leave the segment list in one piece: a file's list is
  // long, and closing the gap once per segment would move it as often.
  const auto take = [&] {
    // Taking rows from last to first lets MoveSegmentOut find each edit at its own row, and the
    // vector holds the last row first.
    for (int seg = last; seg >= first; --seg) {
      TRemovedNodePtr one(new TRemovedNode());
      one->level = kLevelSeg;
      MoveSegmentOut(*doc, static_cast<uint32_t>(seg), *one);
      removed.push_back(std::move(one));
    }
    const auto count = static_cast<uint32_t>(last - first + 1);
    // For example, with rows 2 to 4 taken, the edit at row 7 moves to row 4.
    ShiftEditsDown(doc->segmentEdits, static_cast<uint32_t>(last) + 1, static_cast<uint32_t>(doc->segments.size()),
                   count);
    doc->segments.erase(doc->segments.begin() + first, doc->segments.begin() + last + 1);
    doc->marks.clear();  // a check's marks name rows that have moved
    doc->modified = true;
  };
  if (doc->hier) {
    ChangeHierarchy(*doc, take);
    return removed;
  }
  beginRemoveRows(index(RowOfKey(doc->key), 0), first, last);
  // For example, with first 2 and last 4, the shift is -3, so the fields of segment 5 now name
  // segment 2.
  MoveFieldIndexes(*doc, static_cast<uint32_t>(last) + 1, first - last - 1);
  take();
  endRemoveRows();
  return removed;
}

void TIDocTreeModel::RestoreSegments(std::vector<TRemovedNodePtr> removed) {
  if (removed.empty()) return;
  // A run as TakeSegments leaves it: segments of one document, last first, in
  // adjacent rows. Anything else goes back one node at a time.
  const TRemovedNode& lowest = *removed.back();
  TDocNode* doc = lowest.level == kLevelSeg ? DocByKey(lowest.key) : nullptr;
  bool run = doc != nullptr && lowest.pos <= doc->segments.size();
  // Entry i counted from the back must be the run's i-th row in the same document.
  for (size_t i = 0; run && i < removed.size(); ++i) {
    const TRemovedNode& one = *removed[removed.size() - 1 - i];
    run = one.level == kLevelSeg && one.key == lowest.key && one.pos == lowest.pos + i;
  }
  if (!run) {
    // Nodes are put back from the back, the lowest row first, so each row is in range when its
    // turn comes.
    while (!removed.empty()) {
      RestoreNode(std::move(removed.back()));
      removed.pop_back();
    }
    return;
  }
  const auto put = [&] {
    const auto first = static_cast<uint32_t>(lowest.pos);
    const auto count = static_cast<uint32_t>(removed.size());
    // Later edits move up first, so the rows of the run are free for their own edits.
    ShiftEditsUp(doc->segmentEdits, first, static_cast<uint32_t>(doc->segments.size()), count);
    std::vector<TSegNode> run;
    run.reserve(removed.size());
    // The vector holds the last row first, so it is reversed to get row order.
    for (auto one = removed.rbegin(); one != removed.rend(); ++one) run.push_back((*one)->segment);
    doc->segments.insert(doc->segments.begin() + first, run.begin(), run.end());
    doc->marks.clear();
    // The one taken first (the last row) knew whether the document was changed before.
    doc->modified = removed.front()->wasModified;
    for (const TRemovedNodePtr& one : removed) {
      if (one->edit) doc->segmentEdits[static_cast<uint32_t>(one->pos)] = std::move(*one->edit);
    }
    // The nodes are used up once their segments are back in the list.
    removed.clear();
  };
  if (doc->hier) {
    ChangeHierarchy(*doc, put);
    return;
  }
  const auto first = static_cast<int>(lowest.pos);
  const int count = static_cast<int>(removed.size());
  // All the rows of the run are reported in one insert.
  beginInsertRows(index(RowOfKey(doc->key), 0), first, first + count - 1);
  // Field indexes of the segments from the run's first row on move down by the run's length.
  MoveFieldIndexes(*doc, static_cast<uint32_t>(first), count);
  put();
  endInsertRows();
}

void TIDocTreeModel::PutSegment(TDocNode& doc, TRemovedNode& removed) {
  const auto segRow = static_cast<uint32_t>(removed.pos);
  // Edits from segRow on move up so that row segRow is free for the segment's own edit.
  ShiftEditsUp(doc.segmentEdits, segRow, static_cast<uint32_t>(doc.segments.size()));
  doc.segments.insert(doc.segments.begin() + segRow, removed.segment);
  doc.marks.clear();
  // The segment gets back the edit its row had before it was taken out.
  if (removed.edit) doc.segmentEdits[segRow] = std::move(*removed.edit);
  doc.modified = removed.wasModified;
}

// The deleter is defined here, where TRemovedNode is a complete type.
void TIDocTreeModel::TRemovedNodeDeleter::operator()(TRemovedNode* node) const { delete node; }

}  // namespace varnel
