// The search of the tree (Ctrl+F, F3): it walks the documents' node storage,
// segment by segment, and cuts the values of segments whose field rows are
// not made from their texts, so a search makes no row or index per node.
#include "idoctreemodel_p.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "cellformats.h"
#include "codepage.h"
#include "sapdef.h"
#include "textarena.h"
#include "utf8text.h"

namespace varnel {

using namespace treemodel;

template <typename Visit>
bool TIDocTreeModel::VisitFields(const TDocNode& doc, size_t seg, bool backward, Visit&& visit) const {
  const TSegNode& s = doc.segments[seg];
  if (!s.Lazy()) {
    const auto count = static_cast<int64_t>(s.fieldCount);
    for (int64_t i = 0; i < count; ++i) {
      const auto row = static_cast<uint32_t>(backward ? count - 1 - i : i);
      const uint32_t pos = s.firstField + row;
      const TFieldNode node = doc.fields[pos];  // a copy: a visit may make other nodes
      std::optional<QString> edit;
      if (const std::string* value = FieldEditOf(doc, seg, node.fieldNum)) edit = EditText(*value);
      if (visit(row, node, edit ? &*edit : nullptr)) return true;
    }
    return false;
  }
  // Not made: the rows that would be made, without making them.
  const TDocNode::TLayout& layout = doc.layouts[s.layoutId];
  const std::string_view text(s.text, s.textLength);
  const TFieldCutter cutter(doc.names[s.nameId], layout.layout, layout.dataRecord, text, doc.utf8);
  // Edits are copied: a visit may make this segment's nodes.
  // The rows go to the kept buffer (a visit that walks again meanwhile gets
  // a buffer of its own) and back to it when the walk ends.
  std::vector<TLazyRow> rows = std::move(lazyRows_);
  rows.clear();
  struct TGiveBack {
    std::vector<TLazyRow>& rows;
    std::vector<TLazyRow>& kept;
    ~TGiveBack() {
      if (rows.capacity() > kept.capacity()) kept = std::move(rows);
    }
  } giveBack{rows, lazyRows_};
  for (int32_t j = 0; j < cutter.Count() && j <= 0xFFFF; ++j) {
    std::string_view value = cutter.Value(j);
    std::optional<QString> edit;
    if (const std::string* value = FieldEditOf(doc, seg, static_cast<uint32_t>(j))) edit = EditText(*value);
    if (!doc.showEmpty && !edit && TrimControl(value).empty()) continue;
    if (value.size() > 0xFFFF) value = value.substr(0, 0xFFFF);
    TFieldNode node{};
    node.value = value.data();
    node.valueLength = static_cast<uint16_t>(value.size());
    node.fieldNum = static_cast<uint16_t>(j);
    node.nameAndKind = layout.nameIds[static_cast<size_t>(j)] | (static_cast<uint32_t>(cutter.Kind(j)) << 24);
    rows.push_back({node, std::move(edit)});
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const size_t row = backward ? rows.size() - 1 - i : i;
    if (visit(static_cast<uint32_t>(row), rows[row].node, rows[row].edit ? &*rows[row].edit : nullptr)) return true;
  }
  return false;
}

// Whether a node's shown text in one column holds the searched text.
class TIDocTreeModel::TSearchMatcher {
 public:
  TSearchMatcher(const TIDocTreeModel& model, const QString& text, int column, const TNumberDisplay& numberDisplay,
                 Qt::CaseSensitivity cs)
      : model_(model), text_(text), column_(column), numberDisplay_(numberDisplay), cs_(cs) {
    // ASCII text sought with its case: a value holds it only if the bytes
    // it was read from do.
    bool ascii = column_ == ColumnData && cs_ == Qt::CaseSensitive && !text_.isEmpty();
    for (const QChar c : text_) ascii = ascii && c.unicode() < 0x80;
    if (ascii) asciiBytes_ = text_.toLatin1().toStdString();
  }

  // Called before the fields of segment `seg` are visited: when the segment's
  // text lacks the bytes sought, no value shown as read can hold them, and
  // those fields are passed over without making their cell texts. Only for
  // segments whose fields have no nodes and no edits, whose values are
  // slices of that text.
  void BeginSegment(const TDocNode& doc, uint32_t seg) {
    if (progress_) progress_(1, -1);
    const TSegNode& s = doc.segments[seg];
    bytesLack_ = !asciiBytes_.empty() && doc.asciiKept && s.Lazy() && doc.edits.empty() &&
                 std::string_view(s.text, s.textLength).find(asciiBytes_) == std::string_view::npos;
    namesLack_ = column_ == ColumnNames && s.Lazy() && !LayoutNameHolds(doc, s.layoutId);
  }
  // Whether no field row of the segment BeginSegment looked at can match: a
  // search of field names passes over a segment without nodes whose layout
  // names none that holds the text, without cutting its values.
  [[nodiscard]] bool FieldsCannotMatch() const { return namesLack_; }
  // Hears of each segment the walk comes to.
  void SetProgress(const TIDocProgressEvent& progress) { progress_ = progress; }

  [[nodiscard]] bool Document(const TDocNode& doc) const {
    if (column_ == ColumnNames) return !doc.fileName.isEmpty() && doc.fileName.contains(text_, cs_);
    if (column_ == ColumnData) return !doc.delimiter.empty() && VisibleDelimiter(doc.delimiter).contains(text_, cs_);
    return false;
  }

  [[nodiscard]] bool Segment(const TDocNode& doc, uint32_t seg) const {
    if (column_ == ColumnNames) return Holds(doc.DisplayName(doc.segments[seg].captionId & kNameMask));
    if (column_ == ColumnData) return Holds(model_.SegmentDataText(doc, seg));
    return false;
  }

  // `edit` is the cell's edited text, or null while it holds the value read.
  [[nodiscard]] bool Field(const TDocNode& doc, uint32_t seg, uint32_t row, const TFieldNode& f,
                           const QString* edit) const {
    const TSegNode& s = doc.segments[seg];
    switch (column_) {
      case ColumnNames:
        return Holds(doc.DisplayName(f.nameAndKind & kNameMask));
      case ColumnData:
        if (bytesLack_ && !edit && ShownAsRead(static_cast<TIDocFieldKind>(f.nameAndKind >> 24))) return false;
        return Holds(ShownValue(doc, seg, row, f, edit));
      case ColumnInfo:
        return Holds(doc.DisplayName(s.nameId));
      case ColumnFieldnum:
        return QString::number(f.fieldNum).contains(text_, cs_);
      default:
        return false;
    }
  }

 private:
  // Kinds whose values show as read; numbers, dates and times show in the
  // form of the locale.
  static bool ShownAsRead(TIDocFieldKind kind) {
    return kind != fkInteger && kind != fkDecimal && kind != fkDate && kind != fkTime;
  }
  [[nodiscard]] bool Holds(const QString& shown) const { return !shown.isEmpty() && shown.contains(text_, cs_); }
  // Whether a field name of layout `id` of `doc` holds the text, asked once
  // per layout and document in a search.
  bool LayoutNameHolds(const TDocNode& doc, uint32_t id) {
    if (&doc != layoutsOf_) {
      layoutsOf_ = &doc;
      layoutHolds_.assign(doc.layouts.size(), -1);
    }
    if (id >= layoutHolds_.size()) return true;
    int8_t& holds = layoutHolds_[id];
    if (holds < 0) {
      holds = 0;
      for (const uint32_t name : doc.layouts[id].nameIds) {
        if (Holds(doc.DisplayName(name))) {
          holds = 1;
          break;
        }
      }
    }
    return holds != 0;
  }
  [[nodiscard]] bool Holds(const std::optional<QString>& shown) const { return shown && shown->contains(text_, cs_); }

  // A value cell's text as the view shows it: numbers in their field's form.
  [[nodiscard]] std::optional<QString> ShownValue(const TDocNode& doc, uint32_t seg, uint32_t row, const TFieldNode& f,
                                                  const QString* edit) const {
    const auto kind = static_cast<TIDocFieldKind>(f.nameAndKind >> 24);
    std::optional<QString> shown = edit ? model_.CellTextOfEdit(kind, *edit) : model_.FieldValueText(doc, f);
    if (!shown) return shown;
    if (numberDisplay_ && (kind == fkInteger || kind == fkDecimal)) {
      shown =
          numberDisplay_(model_.createIndex(static_cast<int>(row), ColumnData, FieldId(doc.key, seg)),
                         doc.DisplayName(doc.segments[seg].nameId), doc.DisplayName(f.nameAndKind & kNameMask), *shown);
    }
    return shown;
  }

  const TIDocTreeModel& model_;
  const QString& text_;
  int column_;
  const TNumberDisplay& numberDisplay_;
  Qt::CaseSensitivity cs_;
  std::string asciiBytes_;  // the text sought, when it is ASCII and sought with its case
  bool bytesLack_ = false;
  bool namesLack_ = false;
  const TDocNode* layoutsOf_ = nullptr;
  std::vector<int8_t> layoutHolds_;  // by layout id: -1 not asked yet, else 0 or 1
  TIDocProgressEvent progress_;
};

std::optional<TIDocTreeModel::TSearchStart> TIDocTreeModel::SearchStartOf(const QModelIndex& start) const {
  TSearchStart from;
  if (NodeKind(start) == TNodeKind::None) return from;  // the first document node
  const quintptr id = start.internalId();
  switch (Level(id)) {
    case kLevelDoc:
      from.doc = start.row();
      return from;
    case kLevelSeg:
      if (!DocByKey(KeyOf(id))) return std::nullopt;
      from.doc = RowOfKey(KeyOf(id));
      from.seg = static_cast<int>(SegRow(start));
      return from;
    case kLevelIDoc: {
      // An IDoc node stands where its first segment does.
      const TDocNode* doc = DocByKey(KeyOf(id));
      if (!doc || !doc->hier || static_cast<size_t>(start.row()) >= doc->hier->idocStart.size()) return std::nullopt;
      from.doc = RowOfKey(KeyOf(id));
      from.seg = static_cast<int>(doc->hier->idocStart[static_cast<size_t>(start.row())]);
      return from;
    }
    default:
      if (!DocByKey(KeyOf(id))) return std::nullopt;
      from.doc = RowOfKey(KeyOf(id));
      from.seg = static_cast<int>(SegOf(id));
      from.field = start.row();
      return from;
  }
}

QModelIndex TIDocTreeModel::FindForward(const TSearchStart& from, TSearchMatcher& matcher) const {
  const int docCount = static_cast<int>(docs_.size());
  for (int d = from.doc; d < docCount; ++d) {
    const TDocNode& doc = *DocAtRow(d);
    const bool first = d == from.doc;
    if ((!first || from.seg < 0) && matcher.Document(doc)) return index(d, 0);
    const auto segCount = static_cast<uint32_t>(doc.segments.size());
    for (uint32_t s = first && from.seg > 0 ? static_cast<uint32_t>(from.seg) : 0; s < segCount; ++s) {
      const bool firstSeg = first && from.seg >= 0 && s == static_cast<uint32_t>(from.seg);
      if ((!firstSeg || from.field < 0) && matcher.Segment(doc, s)) return SegIndex(doc, s, 0);
      const uint32_t fromRow = firstSeg && from.field > 0 ? static_cast<uint32_t>(from.field) : 0;
      uint32_t hit = 0;
      matcher.BeginSegment(doc, s);
      if (!matcher.FieldsCannotMatch() &&
          VisitFields(doc, s, false, [&](uint32_t row, const TFieldNode& node, const QString* edit) {
            if (row < fromRow || !matcher.Field(doc, s, row, node, edit)) return false;
            hit = row;
            return true;
          })) {
        return createIndex(static_cast<int>(hit), 0, FieldId(doc.key, s));
      }
    }
  }
  return {};
}

// Each segment's fields last to first, then the segment; each document's
// segments last to first, then the document.
QModelIndex TIDocTreeModel::FindBackward(const TSearchStart& from, TSearchMatcher& matcher) const {
  for (int d = from.doc; d >= 0; --d) {
    const TDocNode& doc = *DocAtRow(d);
    const bool first = d == from.doc;
    if (!first || from.seg >= 0) {
      const auto segCount = static_cast<int64_t>(doc.segments.size());
      for (int64_t s = first ? std::min<int64_t>(from.seg, segCount - 1) : segCount - 1; s >= 0; --s) {
        const auto seg = static_cast<uint32_t>(s);
        const bool firstSeg = first && s == from.seg;
        if (!firstSeg || from.field >= 0) {
          uint32_t hit = 0;
          matcher.BeginSegment(doc, seg);
          if (!matcher.FieldsCannotMatch() &&
              VisitFields(doc, seg, true, [&](uint32_t row, const TFieldNode& node, const QString* edit) {
                if (firstSeg && static_cast<int64_t>(row) > from.field) return false;
                if (!matcher.Field(doc, seg, row, node, edit)) return false;
                hit = row;
                return true;
              })) {
            return createIndex(static_cast<int>(hit), 0, FieldId(doc.key, seg));
          }
        }
        if (matcher.Segment(doc, seg)) return SegIndex(doc, seg, 0);
      }
    }
    if (matcher.Document(doc)) return index(d, 0);
  }
  return {};
}

QModelIndex TIDocTreeModel::FindText(const QModelIndex& start, const QString& text, bool forward, int column,
                                     const TNumberDisplay& numberDisplay, Qt::CaseSensitivity cs,
                                     const TIDocProgressEvent& onProgress) const {
  if (text.isEmpty() || docs_.empty() || column < 0 || column >= TreeColumnCount) return {};
  const std::optional<TSearchStart> from = SearchStartOf(start);
  if (!from || from->doc < 0 || from->doc >= static_cast<int>(docs_.size())) return {};
  TSearchMatcher matcher(*this, text, column, numberDisplay, cs);
  if (onProgress) {
    // At most the segments of the documents the walk passes through.
    int64_t segments = 0;
    const int docCount = static_cast<int>(docs_.size());
    for (int d = forward ? from->doc : 0; d < (forward ? docCount : from->doc + 1); ++d)
      segments += static_cast<int64_t>(DocAtRow(d)->segments.size());
    onProgress(-1, segments);
    matcher.SetProgress(onProgress);
  }
  return forward ? FindForward(*from, matcher) : FindBackward(*from, matcher);
}

}  // namespace varnel
