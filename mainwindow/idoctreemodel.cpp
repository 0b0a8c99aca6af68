// The tree model's storage of documents, segments and fields, and the item
// model over it: indexes, parents, rows and the cells' texts.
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
#include "idoctype.h"
#include "sapdef.h"
#include "textarena.h"
#include "utf8text.h"

namespace varnel {

using namespace treemodel;

namespace {

// The first `width` characters of a value padded with blanks, as the typed
// views read it: a value lacks its trailing blanks, but a date or time part that
// ends in a blank reads differently from one that ends early.
std::string_view Padded(std::string_view value, size_t width, char* buffer, size_t capacity) {
  // A value already `width` long, or a width the buffer cannot hold, comes back unchanged.
  // Otherwise the value is copied into `buffer` and blank-filled, so "1231" with width 8 becomes
  // "1231    ". The padded result points into `buffer` and is valid only while the buffer is.
  if (value.size() >= width || width > capacity) return value;
  std::copy(value.begin(), value.end(), buffer);
  std::fill(buffer + value.size(), buffer + width, ' ');
  return {buffer, width};
}

}  // namespace

namespace treemodel {

// A delimiter with its control characters named, so that the cell shows "CR LF".
QString VisibleDelimiter(const std::string& delimiter) {
  // Each byte becomes one part, and the parts are joined by blanks: "\r\n" gives "CR LF", a tab
  // gives "#9" and a comma stays ",". Bytes from 0x80 up are shown as Latin-1 characters.
  QStringList parts;
  for (const char c : delimiter) {
    if (c == '\r')
      parts << QStringLiteral("CR");
    else if (c == '\n')
      parts << QStringLiteral("LF");
    else if (static_cast<unsigned char>(c) < 0x20)
      parts << QStringLiteral("#%1").arg(static_cast<int>(c));
    else
      parts << QString(QLatin1Char(c));
  }
  return parts.join(QLatin1Char(' '));
}

}  // namespace treemodel

// ---------------------------------------------------------------- storage

uint32_t TIDocTreeModel::TDocNode::Intern(std::string_view name) {
  // A display name is made only for an id that is new and in order and below kDisplayNamesKept.
  // For an id already interned, id is below displayNames.size(), so its name is not converted a
  // second time.
  const uint32_t id = TRecordStore::Intern(name);
  if (id == displayNames.size() && id < kDisplayNamesKept) displayNames.push_back(ToQString(names[id]));
  return id;
}

QString TIDocTreeModel::TDocNode::ToQString(std::string_view text) const {
  // Like the system's conversion, text ends at a zero byte.
  if (const size_t zero = text.find('\0'); zero != std::string_view::npos) text = text.substr(0, zero);
  // The document's encoding picks the decoding. UTF-8 is decoded directly. A single-byte code page
  // maps each byte through charTable. Any other code page goes through the platform's multi-byte
  // conversion.
  if (utf8) return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  if (singleByte) {
    // A single-byte page gives exactly one QChar per byte, so the string is allocated
    // uninitialised at the byte count and then filled.
    QString result(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
    QChar* out = result.data();
    for (const char c : text) *out++ = QChar(charTable[static_cast<unsigned char>(c)]);
    return result;
  }
  const std::u16string wide = platform::MultiByteToWide(text, codePage);
  return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

// ---------------------------------------------------------------- model

TIDocTreeModel::TIDocTreeModel(QObject* parent)
    : QAbstractItemModel(parent),
      locale_(),
      dateFormat_(CellDateFormat(locale_)),
      timeFormat_(CellTimeFormat(locale_)) {}

TIDocTreeModel::~TIDocTreeModel() = default;

// keyToPos_ maps a document's key to its place in docs_ and holds a negative entry for a removed
// document; such a key, or one out of range, gives null.
TIDocTreeModel::TDocNode* TIDocTreeModel::DocByKey(uint32_t key) const {
  if (key >= keyToPos_.size() || keyToPos_[key] < 0) return nullptr;
  return docs_[static_cast<size_t>(keyToPos_[key])].get();
}

// Rows run opposite to docs_, and row 0 is the last entry. Example: with three documents, row 0 is
// docs_[2] and row 2 is docs_[0].
TIDocTreeModel::TDocNode* TIDocTreeModel::DocAtRow(int row) const {
  if (row < 0 || row >= static_cast<int>(docs_.size())) return nullptr;
  return docs_[docs_.size() - 1 - static_cast<size_t>(row)].get();
}

// The inverse of DocAtRow; the key must map to a document that is present in docs_.
int TIDocTreeModel::RowOfKey(uint32_t key) const { return static_cast<int>(docs_.size()) - 1 - keyToPos_[key]; }

// An internal id holds a level, the document's key and, for segments and fields, a segment part;
// document rows carry id 0 and are found by row. Every child row is checked against its parent's
// counts, so a stale or out-of-range row gives an invalid index.
QModelIndex TIDocTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= TreeColumnCount) return {};
  if (!parent.isValid()) {
    if (row >= static_cast<int>(docs_.size())) return {};
    return createIndex(row, column, quintptr{0});
  }
  if (Level(parent.internalId()) == kLevelField) return {};
  const TNodeRef ref = Resolve(parent);
  if (!ref.doc) return {};
  const TDocNode* doc = ref.doc;
  switch (ref.kind) {
    case TNodeKind::Document: {
      // A document with a hierarchy lists its IDocs; a flat document lists its segments directly.
      if (doc->hier) {
        if (static_cast<size_t>(row) >= doc->hier->idocStart.size()) return {};
        // The IDoc id holds only the key; the IDoc itself is the row.
        return createIndex(row, column, IDocId(doc->key));
      }
      if (static_cast<size_t>(row) >= doc->segments.size()) return {};
      // A flat segment's id has no segment part, so SegRow takes the row as the segment.
      return createIndex(row, column, SegId(doc->key));
    }
    case TNodeKind::IDoc: {
      const size_t idoc = ref.idoc;
      const auto& h = *doc->hier;
      // topStart has one entry past the last IDoc, and IDoc i owns tops[topStart[i]] up to
      // tops[topStart[i+1]]. Example: with topStart {0, 2, 5}, IDoc 1 has the three tops at 2, 3
      // and 4.
      if (static_cast<uint32_t>(row) >= h.topStart[idoc + 1] - h.topStart[idoc]) return {};
      return createIndex(row, column, HierSegId(doc->key, h.tops[h.topStart[idoc] + static_cast<uint32_t>(row)]));
    }
    case TNodeKind::Segment: {
      const size_t seg = ref.seg;
      const uint32_t fieldCount = FieldsOf(*doc, seg);
      // A segment's rows list its fields first and then its child segments; a field id holds the
      // segment, and the row is the field's place in it.
      if (static_cast<uint32_t>(row) < fieldCount) return createIndex(row, column, FieldId(doc->key, seg));
      if (!doc->hier) return {};
      const auto& h = *doc->hier;
      // Example: a segment with 4 fields shows its second child segment at row 5.
      const uint32_t child = static_cast<uint32_t>(row) - fieldCount;
      if (child >= h.childStart[seg + 1] - h.childStart[seg]) return {};
      return createIndex(row, column, HierSegId(doc->key, h.children[h.childStart[seg] + child]));
    }
    default:
      return {};
  }
}

// A hierarchical segment's id holds the segment plus one; a part of 0 marks a flat segment, whose
// row is its segment.
size_t TIDocTreeModel::SegRow(const QModelIndex& segment) const {
  const size_t place = SegOf(segment.internalId());
  return place > 0 ? place - 1 : static_cast<size_t>(segment.row());
}

// The fields of the parent come before its children, and a top segment sits under an IDoc, which
// has no fields. Example: the child at childIndex 2 of a segment with 5 fields is row 7.
int TIDocTreeModel::RowInParent(const TDocNode& doc, size_t seg) const {
  const auto& h = *doc.hier;
  const int32_t parent = h.parent[seg];
  const uint32_t fields = parent < 0 ? 0 : FieldsOf(doc, static_cast<size_t>(parent));
  return static_cast<int>(fields + h.childIndex[seg]);
}

QModelIndex TIDocTreeModel::SegIndex(const TDocNode& doc, size_t seg, int column) const {
  if (!doc.hier) return createIndex(static_cast<int>(seg), column, SegId(doc.key));
  return createIndex(RowInParent(doc, seg), column, HierSegId(doc.key, seg));
}

QModelIndex TIDocTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  const quintptr id = child.internalId();
  switch (Level(id)) {
    case kLevelSeg: {
      const TDocNode* doc = DocByKey(KeyOf(id));
      if (!doc) return {};
      // Flat segments, and ids without a segment part, sit directly under the document, whose row
      // is found from the key.
      if (SegOf(id) == 0 || !doc->hier) return createIndex(RowOfKey(KeyOf(id)), 0, quintptr{0});
      const size_t seg = SegOf(id) - 1;
      if (seg >= doc->segments.size()) return {};
      // A segment with a parent segment sits under that segment; a top segment sits under its
      // IDoc, whose row is its number.
      const int32_t parentSeg = doc->hier->parent[seg];
      if (parentSeg >= 0) return SegIndex(*doc, static_cast<size_t>(parentSeg), 0);
      return createIndex(static_cast<int>(doc->hier->idocOf[seg]), 0, IDocId(doc->key));
    }
    case kLevelField: {
      const TDocNode* doc = DocByKey(KeyOf(id));
      if (!doc || SegOf(id) >= doc->segments.size()) return {};
      // A field id holds the segment itself, not plus one, so SegOf passes straight to SegIndex.
      return SegIndex(*doc, SegOf(id), 0);
    }
    case kLevelIDoc:
      if (!DocByKey(KeyOf(id))) return {};
      return createIndex(RowOfKey(KeyOf(id)), 0, quintptr{0});
    default:
      return {};
  }
}

int TIDocTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(docs_.size());
  // Only column 0 has children, and fields never do.
  if (parent.column() != 0 || Level(parent.internalId()) == kLevelField) return 0;
  const TNodeRef ref = Resolve(parent);
  if (!ref.doc) return 0;
  const TDocNode* doc = ref.doc;
  switch (ref.kind) {
    case TNodeKind::Document:
      return static_cast<int>(doc->hier ? doc->hier->idocStart.size() : doc->segments.size());
    case TNodeKind::IDoc:
      return static_cast<int>(doc->hier->topStart[ref.idoc + 1] - doc->hier->topStart[ref.idoc]);
    case TNodeKind::Segment: {
      const size_t seg = ref.seg;
      uint32_t count = FieldsOf(*doc, seg);
      // Fields plus child segments, the same rows that index hands out.
      if (doc->hier) count += doc->hier->childStart[seg + 1] - doc->hier->childStart[seg];
      return static_cast<int>(count);
    }
    default:
      return 0;
  }
}

int TIDocTreeModel::columnCount(const QModelIndex& /*parent*/) const { return TreeColumnCount; }

bool TIDocTreeModel::hasChildren(const QModelIndex& parent) const {
  // A segment whose field nodes are not made has them if its layout has fields.
  if (parent.column() == 0 && NodeKind(parent) == TNodeKind::Segment) {
    const TNodeRef ref = Resolve(parent);
    // A lazy segment's layout decides without making its field nodes; a layout with no fields
    // leaves the answer to the segment's children.
    if (ref.doc && ref.doc->segments[ref.seg].Lazy()) {
      const TDocNode& doc = *ref.doc;
      if (!doc.layouts[doc.segments[ref.seg].layoutId].nameIds.empty()) return true;
      return doc.hier && doc.hier->childStart[ref.seg + 1] > doc.hier->childStart[ref.seg];
    }
  }
  return rowCount(parent) > 0;
}

TNodeKind TIDocTreeModel::NodeKind(const QModelIndex& index) const {
  // An index from another model is None, so its id is never decoded here.
  if (!index.isValid() || index.model() != this) return TNodeKind::None;
  switch (Level(index.internalId())) {
    case kLevelDoc:
      return TNodeKind::Document;
    case kLevelIDoc:
      return TNodeKind::IDoc;
    case kLevelSeg:
      return TNodeKind::Segment;
    default:
      // Every other level is taken as a field.
      return TNodeKind::Field;
  }
}

// ref.doc and ref.kind are set only when every bound holds, so a null doc marks a stale or
// out-of-range index. Documents resolve by row, and every other kind resolves by the key in its
// id.
TIDocTreeModel::TNodeRef TIDocTreeModel::Resolve(const QModelIndex& index) const {
  TNodeRef ref;
  const TNodeKind kind = NodeKind(index);
  if (kind == TNodeKind::None) return ref;
  const quintptr id = index.internalId();
  TDocNode* doc = kind == TNodeKind::Document ? DocAtRow(index.row()) : DocByKey(KeyOf(id));
  if (!doc) return ref;
  switch (kind) {
    case TNodeKind::IDoc:
      ref.idoc = static_cast<size_t>(index.row());
      if (!doc->hier || index.row() < 0 || ref.idoc >= doc->hier->idocStart.size()) return ref;
      break;
    case TNodeKind::Segment:
      ref.seg = SegRow(index);
      if (ref.seg >= doc->segments.size()) return ref;
      break;
    case TNodeKind::Field:
      ref.seg = SegOf(id);
      if (ref.seg >= doc->segments.size() || index.row() < 0) return ref;
      ref.row = static_cast<uint32_t>(index.row());
      if (ref.row >= FieldsOf(*doc, ref.seg)) return ref;
      // A segment's field nodes sit together in fields, starting at firstField.
      ref.field = doc->segments[ref.seg].firstField + ref.row;
      break;
    default:
      break;
  }
  ref.doc = doc;
  ref.kind = kind;
  return ref;
}

void TIDocTreeModel::SetFieldInfoSource(TFieldInfoSource source) {
  fieldInfo_ = std::move(source);
  // With no documents, no row is shown, so no signal is needed.
  if (docs_.empty()) return;
  // Every row may show other texts now: the views draw again.
  emit layoutAboutToBeChanged();
  emit layoutChanged();
}

// A caption whose first word, up to the first blank, differs from the segment's name gives the
// display name of nameId. Example: the caption "E1ABC 000" on name "E1XYZ" gives E1XYZ, while
// "E1XYZ 000" gives nothing. The same caption and name ids give nothing without a comparison.
std::optional<QString> TIDocTreeModel::DefinitionRead(const TDocNode& doc, size_t seg) const {
  const TSegNode& s = doc.segments[seg];
  const uint32_t caption = s.captionId & kNameMask;
  if (caption == s.nameId) return std::nullopt;
  std::string_view name = doc.names[caption];
  name = name.substr(0, name.find(' '));
  if (name == doc.names[s.nameId]) return std::nullopt;
  return doc.DisplayName(s.nameId);
}

void TIDocTreeModel::SetRowBackground(TRowBackground source) {
  rowBackground_ = std::move(source);
  // With no documents, no row is shown, so the views need no signal.
  if (docs_.empty()) return;
  emit layoutAboutToBeChanged();
  emit layoutChanged();
}

std::optional<QString> TIDocTreeModel::FieldInfoText(const TDocNode& doc, size_t seg, const TFieldNode* field,
                                                     int column) const {
  // With no source set, no column shows field info.
  if (!fieldInfo_) return std::nullopt;
  // Segments only show the width of their record.
  if (!field && column != ColumnLength) return std::nullopt;
  std::optional<TFieldInfo> info;
  try {
    // A segment asks with field number -1.
    info = fieldInfo_(doc.names[doc.segments[seg].nameId], field ? field->fieldNum : -1);
  } catch (const EVarnelError&) {
    // A segment without definition has nothing to show here.
  }
  if (!info) return std::nullopt;
  switch (column) {
    case ColumnDescription:
      if (info->Description.empty()) return std::nullopt;
      return doc.ToQString(info->Description);
    case ColumnOffset:
      // An offset or length of zero or below counts as unknown and leaves the cell empty.
      return info->Offset > 0 ? std::optional<QString>(QString::number(info->Offset)) : std::nullopt;
    case ColumnLength:
      return info->Length > 0 ? std::optional<QString>(QString::number(info->Length)) : std::nullopt;
    default:
      return std::nullopt;
  }
}

size_t TIDocTreeModel::FieldNodeCount() const {
  size_t count = 0;
  for (const auto& doc : docs_) count += doc->fields.size();
  return count;
}

// An estimate that covers only the node arrays: each vector's size times its element size, plus
// one TDocNode per document. Capacity and the interned names are not counted.
size_t TIDocTreeModel::NodeBytes() const {
  const auto bytes = [](const auto& v) { return v.size() * sizeof(v[0]); };
  size_t total = 0;
  for (const auto& doc : docs_) {
    total += sizeof(TDocNode) + bytes(doc->segments) + bytes(doc->fields) + bytes(doc->rawAside);
    if (const auto* h = doc->hier.get()) {
      total += bytes(h->idocStart) + bytes(h->captionIds) + bytes(h->idocOf) + bytes(h->parent) + bytes(h->childIndex) +
               bytes(h->childStart) + bytes(h->children) + bytes(h->topStart) + bytes(h->tops);
    }
  }
  return total;
}

std::optional<QString> TIDocTreeModel::FieldValueText(const TDocNode& doc, const TFieldNode& field) const {
  const std::string_view value(field.value, field.valueLength);
  // The kind is held in the top 8 bits of nameAndKind, and the name id in the bits under
  // kNameMask; the number readers get that name with the value.
  const auto kind = static_cast<TIDocFieldKind>(field.nameAndKind >> 24);
  // Room for a date padded to 8 characters or a time padded to 6.
  char buffer[16];
  try {
    switch (kind) {
      case fkInteger:
        return QString::number(fieldtext::AsInteger(doc.names[field.nameAndKind & kNameMask], value));
      case fkDecimal: {
        return NumberCellText(fieldtext::AsFloat(doc.names[field.nameAndKind & kNameMask], value), locale_);
      }
      case fkDate: {
        // A short value is read with trailing blanks, not as ending early.
        const TDateTime date = fieldtext::AsDate(Padded(value, 8, buffer, sizeof buffer));
        if (date != NullDateTime) return DateCellText(DateOfValue(date), locale_, dateFormat_);
        // The null date shows as no date; any other text that is no date as read.
        if (fieldtext::IsValid(fkDate, value)) return std::nullopt;
        // Goes on to show the raw text below.
        break;
      }
      case fkTime: {
        const TDateTime time = fieldtext::AsTime(Padded(value, 6, buffer, sizeof buffer));
        if (time != NullDateTime) return TimeCellText(TimeOfValue(time), locale_, timeFormat_);
        if (fieldtext::IsValid(fkTime, value)) return std::nullopt;
        break;
      }
      default:
        break;
    }
  } catch (const EVarnelError&) {
    // A text that is no number is shown as read (and marked).
  }
  // An empty value, or one that decodes to nothing (for example one starting with a zero byte),
  // shows no text.
  if (value.empty()) return std::nullopt;
  QString text = doc.ToQString(value);
  if (text.isEmpty()) return std::nullopt;
  return text;
}

std::optional<QString> TIDocTreeModel::CellText(const QModelIndex& node, int column) const {
  const TNodeRef ref = Resolve(node);
  if (!ref.doc) return std::nullopt;
  const TDocNode& doc = *ref.doc;
  switch (ref.kind) {
    case TNodeKind::Document:
      if (column == ColumnNames && !doc.fileName.isEmpty()) return doc.fileName;
      // The raw delimiter bytes, which the edit role gets; for display, data() names its control
      // characters.
      if (column == ColumnData && !doc.delimiter.empty()) return doc.ToQString(doc.delimiter);
      return std::nullopt;
    case TNodeKind::IDoc:
      if (column != ColumnNames) return std::nullopt;
      return doc.DisplayName(doc.hier->captionIds[ref.idoc]);
    case TNodeKind::Segment: {
      const TSegNode& s = doc.segments[ref.seg];
      if (column == ColumnNames) {
        const QString caption = doc.DisplayName(s.captionId & kNameMask);
        return caption.isEmpty() ? std::nullopt : std::optional<QString>(caption);
      }
      if (column == ColumnData) return SegmentDataText(doc, static_cast<uint32_t>(ref.seg));
      if (column == ColumnDescription) {
        // A segment read by a definition of another name describes that definition; otherwise only
        // the length column comes from field info.
        if (const std::optional<QString> definition = DefinitionRead(doc, ref.seg))
          return QStringLiteral("definition ") + *definition;
      }
      return FieldInfoText(doc, ref.seg, nullptr, column);
    }
    case TNodeKind::Field: {
      const TFieldNode& f = doc.fields[ref.field];
      switch (column) {
        case ColumnNames: {
          const QString name = doc.DisplayName(f.nameAndKind & kNameMask);
          return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
        }
        case ColumnData:
          return FieldDataText(doc, ref.seg, ref.field);
        case ColumnInfo: {
          // A field's Info column names its segment.
          const QString name = doc.DisplayName(doc.segments[ref.seg].nameId);
          return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
        }
        case ColumnFieldnum:
          return QString::number(f.fieldNum);
        default:
          return FieldInfoText(doc, ref.seg, &f, column);
      }
    }
    default:
      return std::nullopt;
  }
}

QVariant TIDocTreeModel::data(const QModelIndex& index, int role) const {
  switch (role) {
    case Qt::DisplayRole:
      // A document's Data column names its control characters when displayed, while EditRole keeps
      // the raw bytes.
      if (index.column() == ColumnData && Level(index.internalId()) == kLevelDoc) {
        const TDocNode* doc = DocAtRow(index.row());
        if (!doc || doc->delimiter.empty()) return {};
        return VisibleDelimiter(doc->delimiter);
      }
      [[fallthrough]];
    case Qt::EditRole: {
      std::optional<QString> text = CellText(index, index.column());
      if (!text) return {};
      return *std::move(text);
    }
    case Qt::BackgroundRole:
      // The row background source wins for segments and fields. After it, any non-field node with
      // children, checked on column 0, gets the category colour.
      if (rowBackground_ && (Level(index.internalId()) == kLevelSeg || Level(index.internalId()) == kLevelField)) {
        const TNodeRef ref = Resolve(index);
        if (ref.doc) {
          const int fieldNum = ref.kind == TNodeKind::Field ? ref.doc->fields[ref.field].fieldNum : -1;
          if (const std::optional<QColor> color = rowBackground_(ref.doc->key, static_cast<int>(ref.seg), fieldNum))
            return QBrush(*color);
        }
      }
      if (Level(index.internalId()) != kLevelField && hasChildren(index.siblingAtColumn(0))) {
        return QBrush(CategoryColor);
      }
      return {};
    case Qt::ForegroundRole:
      if (index.column() == ColumnData && Level(index.internalId()) == kLevelField && ValueProblem(index)) {
        return QBrush(InvalidValueColor);
      }
      return {};
    case Qt::TextAlignmentRole:
      if (index.column() == ColumnOffset || index.column() == ColumnLength) {
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
      }
      return {};
    case Qt::DecorationRole:
    case Qt::ToolTipRole: {
      // Icons and tooltips appear only on a segment's name cell.
      if (index.column() != ColumnNames || Level(index.internalId()) != kLevelSeg) return {};
      const TDocNode* doc = DocByKey(KeyOf(index.internalId()));
      if (!doc) return {};
      // A segment read by a definition of another name tells which one.
      std::optional<QString> read;
      if (role == Qt::ToolTipRole) {
        const TNodeRef ref = Resolve(index);
        if (ref.doc && ref.kind == TNodeKind::Segment) read = DefinitionRead(*ref.doc, ref.seg);
        if (read) read = QStringLiteral("Read by the definition ") + *read;
      }
      // Without marks there is no icon, and the tooltip shows only the definition note.
      if (doc->marks.empty()) return read ? QVariant(*read) : QVariant();
      const auto& refs = doc->marks.refs;
      const uint32_t row = static_cast<uint32_t>(SegRow(index));
      // refs must be sorted by row, so that a segment's findings lie together and partition_point
      // finds the first in logarithmic time.
      const auto first = std::partition_point(refs.begin(), refs.end(), [row](const auto& r) { return r.row < row; });
      if (first == refs.end() || first->row != row) return read ? QVariant(*read) : QVariant();
      QString messages;
      bool error = false;
      // The icon is an error when any finding is an error; the tooltip puts each message on its
      // own line, with the definition note last.
      for (auto it = first; it != refs.end() && it->row == row; ++it) {
        const TFinding& finding = doc->marks.result->IDocs[it->idoc].Findings[it->finding];
        error = error || finding.Severity == TSeverity::Error;
        // An icon needs only the severity, so the messages are built only for the tooltip.
        if (role != Qt::ToolTipRole) continue;
        if (!messages.isEmpty()) messages += QLatin1Char('\n');
        messages += QString::fromStdString(finding.Message);
      }
      if (role == Qt::ToolTipRole) return read ? messages + QLatin1Char('\n') + *read : messages;
      return QApplication::style()->standardIcon(error ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxWarning);
    }
    default:
      return {};
  }
}

Qt::ItemFlags TIDocTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (Level(index.internalId()) == kLevelField) result |= Qt::ItemNeverHasChildren;
  // Every node but an IDoc has an editable Data cell; fields are also flagged as never having
  // children, so views need not ask.
  if (index.column() == ColumnData && Level(index.internalId()) != kLevelIDoc) result |= Qt::ItemIsEditable;
  return result;
}

QVariant TIDocTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case ColumnNames:
      return QStringLiteral("Names");
    case ColumnData:
      return QStringLiteral("Data");
    case ColumnInfo:
      return QStringLiteral("Info");
    case ColumnFieldnum:
      return QStringLiteral("Fieldnum");
    case ColumnDescription:
      return QStringLiteral("Description");
    case ColumnOffset:
      return QStringLiteral("Offset");
    case ColumnLength:
      return QStringLiteral("Length");
    default:
      return {};
  }
}

}  // namespace varnel
