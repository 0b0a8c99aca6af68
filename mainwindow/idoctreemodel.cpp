#include "idoctreemodel.h"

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

namespace {

// Internal id of an index: the level in the top two bits; segment and field
// nodes carry their document's key, field nodes also their segment's row.
constexpr int kLevelShift = 62;
constexpr int kKeyShift = 40;
constexpr quintptr kKeyMask = (quintptr{1} << (kLevelShift - kKeyShift)) - 1;
constexpr quintptr kSegMask = (quintptr{1} << kKeyShift) - 1;
constexpr uint32_t kMaxDocKey = static_cast<uint32_t>(kKeyMask);
static_assert(sizeof(quintptr) == 8, "the tree's index ids need 64 bits");

enum : quintptr { kLevelDoc = 0, kLevelSeg = 1, kLevelField = 2, kLevelIDoc = 3 };

constexpr quintptr Level(quintptr id) { return id >> kLevelShift; }
constexpr uint32_t KeyOf(quintptr id) { return static_cast<uint32_t>((id >> kKeyShift) & kKeyMask); }
constexpr size_t SegOf(quintptr id) { return static_cast<size_t>(id & kSegMask); }
constexpr quintptr SegId(uint32_t key) { return (kLevelSeg << kLevelShift) | (quintptr{key} << kKeyShift); }
constexpr quintptr FieldId(uint32_t key, size_t seg) {
  return (kLevelField << kLevelShift) | (quintptr{key} << kKeyShift) | (quintptr{seg} & kSegMask);
}
// In the hierarchy a segment's row is not its place among the records: its id
// carries that place plus one (0 in the flat tree, where the row is the place).
constexpr quintptr HierSegId(uint32_t key, size_t seg) { return SegId(key) | ((quintptr{seg} + 1) & kSegMask); }
constexpr quintptr IDocId(uint32_t key) { return (kLevelIDoc << kLevelShift) | (quintptr{key} << kKeyShift); }

constexpr uint32_t kNameMask = 0x00FFFFFF;
constexpr uint32_t kHasNumber = 0x80000000;

// Bytes 0x01..0xFF of a single-byte code page as characters, made once per page.
const std::array<char16_t, 256>& CharTable(uint32_t codePage) {
  static std::mutex mutex;
  static std::unordered_map<uint32_t, std::unique_ptr<std::array<char16_t, 256>>> tables;
  std::lock_guard lock(mutex);
  auto& table = tables[codePage];
  if (!table) {
    table = std::make_unique<std::array<char16_t, 256>>();
    (*table)[0] = 0;
    for (int b = 1; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      const std::u16string wide = platform::MultiByteToWide(std::string_view(&byte, 1), codePage);
      (*table)[b] = wide.empty() ? u'?' : wide[0];
    }
  }
  return *table;
}

// A delimiter with its control characters named, so that the cell shows "CR LF".
QString VisibleDelimiter(const std::string& delimiter) {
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

// The first `width` characters of a value padded with blanks, as the typed
// views read it: a value lacks its trailing blanks, but a date or time part that
// ends in a blank reads differently from one that ends early.
std::string_view Padded(std::string_view value, size_t width, char* buffer, size_t capacity) {
  if (value.size() >= width || width > capacity) return value;
  std::copy(value.begin(), value.end(), buffer);
  std::fill(buffer + value.size(), buffer + width, ' ');
  return {buffer, width};
}

// Moves the edits keyed in [first, end) down by one place; the key `first - 1`
// must be free (its node is gone).
void ShiftEditsDown(std::unordered_map<uint32_t, QString>& edits, uint32_t first, uint32_t end) {
  if (edits.empty()) return;
  std::vector<std::pair<uint32_t, QString>> moved;
  for (auto it = edits.begin(); it != edits.end();) {
    if (it->first >= first && it->first < end) {
      moved.emplace_back(it->first - 1, std::move(it->second));
      it = edits.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [key, text] : moved) edits[key] = std::move(text);
}

// Moves the edits keyed in [first, end) up by one place; the key `end` must be free.
void ShiftEditsUp(std::unordered_map<uint32_t, QString>& edits, uint32_t first, uint32_t end) {
  std::vector<std::pair<uint32_t, QString>> moved;
  for (auto it = edits.begin(); it != edits.end();) {
    if (it->first >= first && it->first < end) {
      moved.emplace_back(it->first + 1, std::move(it->second));
      it = edits.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [key, text] : moved) edits[key] = std::move(text);
}

}  // namespace

// ---------------------------------------------------------------- storage

uint32_t TIDocTreeModel::TDocNode::Intern(std::string_view name) {
  if (nameSlots.size() < 2 * (names.size() + 1)) {
    // Twice the slots, every name placed again.
    std::vector<uint32_t> table(std::max<size_t>(64, nameSlots.size() * 2), 0);
    const size_t mask = table.size() - 1;
    for (uint32_t id = 0; id < names.size(); ++id) {
      size_t at = std::hash<std::string_view>{}(names[id]) & mask;
      while (table[at] != 0) at = (at + 1) & mask;
      table[at] = id + 1;
    }
    nameSlots = std::move(table);
  }
  const size_t mask = nameSlots.size() - 1;
  size_t at = std::hash<std::string_view>{}(name)&mask;
  for (; nameSlots[at] != 0; at = (at + 1) & mask) {
    if (names[nameSlots[at] - 1] == name) return nameSlots[at] - 1;
  }
  const auto id = static_cast<uint32_t>(names.size());
  if (id > kNameMask) throw EVarnelError("Too many different names in one IDoc for the tree");
  const std::string_view stored = nameTexts.Store(name);
  names.push_back(stored);
  if (id < kDisplayNamesKept) displayNames.push_back(ToQString(stored));
  nameSlots[at] = id + 1;
  return id;
}

void TIDocTreeModel::TDocNode::SetRaw(TSegNode& seg, std::string_view raw, int32_t padding, TLineEnd end) {
  seg.flags = static_cast<uint8_t>((seg.flags | TSegNode::kHasRaw) & ~TSegNode::kRawAside);
  seg.lineEnd = end;
  // Mostly the bytes read are the text (no code page converted, or none of
  // the record's characters changed by it): the node holds only the fill.
  const bool sameBytes = raw.size() == seg.textLength &&
                         (raw.data() == seg.text || raw.empty() || std::memcmp(raw.data(), seg.text, raw.size()) == 0);
  if (sameBytes && padding >= 0 && padding <= UINT16_MAX) {
    seg.rawPadding = static_cast<uint16_t>(padding);
    return;
  }
  seg.rawPadding = 0;
  seg.flags |= TSegNode::kRawAside;
  PutRawAside({seg.serial, static_cast<uint32_t>(std::min<size_t>(raw.size(), UINT32_MAX)), raw.data(), padding});
}

void TIDocTreeModel::TDocNode::PutRawAside(const TRawAside& entry) {
  // New serials are the largest: the entry goes at the end, but for a serial
  // given its bytes again.
  if (rawAside.empty() || rawAside.back().serial < entry.serial) {
    rawAside.push_back(entry);
    return;
  }
  const auto it = std::lower_bound(rawAside.begin(), rawAside.end(), entry.serial,
                                   [](const TRawAside& e, uint32_t key) { return e.serial < key; });
  if (it != rawAside.end() && it->serial == entry.serial) {
    *it = entry;
  } else {
    rawAside.insert(it, entry);
  }
}

void TIDocTreeModel::TDocNode::CopyRaw(const TSegNode& from, TSegNode& to) {
  if (!(from.flags & TSegNode::kRawAside)) return;
  if (const TRawAside* aside = RawAsideOf(from.serial)) {
    PutRawAside({to.serial, aside->length, aside->raw, aside->padding});
  }
}

const TIDocTreeModel::TDocNode::TRawAside* TIDocTreeModel::TDocNode::RawAsideOf(uint32_t serial) const {
  const auto it = std::lower_bound(rawAside.begin(), rawAside.end(), serial,
                                   [](const TRawAside& entry, uint32_t key) { return entry.serial < key; });
  return it != rawAside.end() && it->serial == serial ? &*it : nullptr;
}

QString TIDocTreeModel::TDocNode::ToQString(std::string_view text) const {
  // Like the system's conversion, text ends at a zero byte.
  if (const size_t zero = text.find('\0'); zero != std::string_view::npos) text = text.substr(0, zero);
  if (utf8) return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  if (singleByte) {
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

TIDocTreeModel::TDocNode* TIDocTreeModel::DocByKey(uint32_t key) const {
  if (key >= keyToPos_.size() || keyToPos_[key] < 0) return nullptr;
  return docs_[static_cast<size_t>(keyToPos_[key])].get();
}

TIDocTreeModel::TDocNode* TIDocTreeModel::DocAtRow(int row) const {
  if (row < 0 || row >= static_cast<int>(docs_.size())) return nullptr;
  return docs_[docs_.size() - 1 - static_cast<size_t>(row)].get();
}

int TIDocTreeModel::RowOfKey(uint32_t key) const { return static_cast<int>(docs_.size()) - 1 - keyToPos_[key]; }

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
      if (doc->hier) {
        if (static_cast<size_t>(row) >= doc->hier->idocStart.size()) return {};
        return createIndex(row, column, IDocId(doc->key));
      }
      if (static_cast<size_t>(row) >= doc->segments.size()) return {};
      return createIndex(row, column, SegId(doc->key));
    }
    case TNodeKind::IDoc: {
      const size_t idoc = ref.idoc;
      const auto& h = *doc->hier;
      if (static_cast<uint32_t>(row) >= h.topStart[idoc + 1] - h.topStart[idoc]) return {};
      return createIndex(row, column, HierSegId(doc->key, h.tops[h.topStart[idoc] + static_cast<uint32_t>(row)]));
    }
    case TNodeKind::Segment: {
      const size_t seg = ref.seg;
      const uint32_t fieldCount = FieldsOf(*doc, seg);
      if (static_cast<uint32_t>(row) < fieldCount) return createIndex(row, column, FieldId(doc->key, seg));
      if (!doc->hier) return {};
      const auto& h = *doc->hier;
      const uint32_t child = static_cast<uint32_t>(row) - fieldCount;
      if (child >= h.childStart[seg + 1] - h.childStart[seg]) return {};
      return createIndex(row, column, HierSegId(doc->key, h.children[h.childStart[seg] + child]));
    }
    default:
      return {};
  }
}

size_t TIDocTreeModel::SegRow(const QModelIndex& segment) const {
  const size_t place = SegOf(segment.internalId());
  return place > 0 ? place - 1 : static_cast<size_t>(segment.row());
}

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
      if (SegOf(id) == 0 || !doc->hier) return createIndex(RowOfKey(KeyOf(id)), 0, quintptr{0});
      const size_t seg = SegOf(id) - 1;
      if (seg >= doc->segments.size()) return {};
      const int32_t parentSeg = doc->hier->parent[seg];
      if (parentSeg >= 0) return SegIndex(*doc, static_cast<size_t>(parentSeg), 0);
      return createIndex(static_cast<int>(doc->hier->idocOf[seg]), 0, IDocId(doc->key));
    }
    case kLevelField: {
      const TDocNode* doc = DocByKey(KeyOf(id));
      if (!doc || SegOf(id) >= doc->segments.size()) return {};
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
    if (ref.doc && ref.doc->segments[ref.seg].Lazy()) {
      const TDocNode& doc = *ref.doc;
      if (!doc.layouts[doc.segments[ref.seg].layoutId].nameIds.empty()) return true;
      return doc.hier && doc.hier->childStart[ref.seg + 1] > doc.hier->childStart[ref.seg];
    }
  }
  return rowCount(parent) > 0;
}

TNodeKind TIDocTreeModel::NodeKind(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this) return TNodeKind::None;
  switch (Level(index.internalId())) {
    case kLevelDoc:
      return TNodeKind::Document;
    case kLevelIDoc:
      return TNodeKind::IDoc;
    case kLevelSeg:
      return TNodeKind::Segment;
    default:
      return TNodeKind::Field;
  }
}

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
  if (docs_.empty()) return;
  // Every row may show other texts now: the views draw again.
  emit layoutAboutToBeChanged();
  emit layoutChanged();
}

std::optional<QString> TIDocTreeModel::FieldInfoText(const TDocNode& doc, size_t seg, const TFieldNode* field,
                                                     int column) const {
  if (!fieldInfo_) return std::nullopt;
  // Segments only show the width of their record.
  if (!field && column != ColumnLength) return std::nullopt;
  std::optional<TFieldInfo> info;
  try {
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
  const auto kind = static_cast<TIDocFieldKind>(field.nameAndKind >> 24);
  char buffer[16];
  try {
    switch (kind) {
      case fkInteger:
        return QString::number(fieldtext::AsInteger(doc.names[field.nameAndKind & kNameMask], value));
      case fkDecimal: {
        return NumberCellText(fieldtext::AsFloat(doc.names[field.nameAndKind & kNameMask], value), locale_);
      }
      case fkDate: {
        const TDateTime date = fieldtext::AsDate(Padded(value, 8, buffer, sizeof buffer));
        if (date != NullDateTime) return DateCellText(DateOfValue(date), locale_, dateFormat_);
        // The null date shows as no date; any other text that is no date as read.
        if (fieldtext::IsValid(fkDate, value)) return std::nullopt;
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
          return FieldDataText(doc, ref.field);
        case ColumnInfo: {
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
      if (index.column() != ColumnNames || Level(index.internalId()) != kLevelSeg) return {};
      const TDocNode* doc = DocByKey(KeyOf(index.internalId()));
      if (!doc || doc->marks.empty()) return {};
      const auto it = doc->marks.find(static_cast<uint32_t>(SegRow(index)));
      if (it == doc->marks.end()) return {};
      if (role == Qt::ToolTipRole) return it->second.first;
      return QApplication::style()->standardIcon(it->second.second ? QStyle::SP_MessageBoxCritical
                                                                   : QStyle::SP_MessageBoxWarning);
    }
    default:
      return {};
  }
}

Qt::ItemFlags TIDocTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (Level(index.internalId()) == kLevelField) result |= Qt::ItemNeverHasChildren;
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

// ---------------------------------------------------------------- field nodes made when needed

namespace {

// Cuts the values of a segment whose field nodes are not made from its text.
class TFieldCutter {
 public:
  TFieldCutter(std::string_view name, const std::shared_ptr<const TRecordLayout>& layout, bool dataRecord,
               std::string_view text, bool utf8)
      : record_(name, dataRecord, layout, text) {
    if (utf8) record_.SetCountsCharacters(true);
  }
  [[nodiscard]] int32_t Count() const { return record_.Count(); }
  [[nodiscard]] std::string_view Value(int32_t j) const { return record_.FieldValue(j); }
  [[nodiscard]] TIDocFieldKind Kind(int32_t j) const { return record_.FieldKind(j); }

 private:
  TIDocRecord record_;
};

}  // namespace

uint32_t TIDocTreeModel::FieldsOf(const TDocNode& constDoc, size_t seg) const {
  if (!constDoc.segments[seg].Lazy()) return constDoc.segments[seg].fieldCount;
  // Made on first need, as a view asks for the rows: the nodes change, never what the views see.
  TDocNode& doc = const_cast<TDocNode&>(constDoc);
  TSegNode& s = doc.segments[seg];
  s.SetLazy(false);
  s.firstField = static_cast<uint32_t>(doc.fields.size());
  s.fieldCount = 0;
  const TDocNode::TLayout& layout = doc.layouts[s.layoutId];
  const std::string_view text(s.text, s.textLength);
  const TFieldCutter cutter(doc.names[s.nameId], layout.layout, layout.dataRecord, text, doc.utf8);
  for (int32_t j = 0; j < cutter.Count() && j <= 0xFFFF; ++j) {
    std::string_view value = cutter.Value(j);
    // A value given to the field while it had no node becomes the node's edit.
    auto edit = doc.unshownEdits.end();
    if (!doc.unshownEdits.empty()) edit = doc.unshownEdits.find((uint64_t{s.serial} << 16) | static_cast<uint16_t>(j));
    if (!doc.showEmpty && edit == doc.unshownEdits.end() && TrimControl(value).empty()) continue;
    if (value.size() > 0xFFFF) value = value.substr(0, 0xFFFF);
    if (!value.empty() && !(value.data() >= text.data() && value.data() + value.size() <= text.data() + text.size())) {
      if (!doc.ownTexts) doc.ownTexts = std::make_unique<TTextArena>();
      value = doc.ownTexts->Store(value);
    }
    TFieldNode node{};
    node.value = value.data();
    node.valueLength = static_cast<uint16_t>(value.size());
    node.fieldNum = static_cast<uint16_t>(j);
    node.nameAndKind = layout.nameIds[static_cast<size_t>(j)] | (static_cast<uint32_t>(cutter.Kind(j)) << 24);
    if (edit != doc.unshownEdits.end()) {
      doc.fieldEdits[static_cast<uint32_t>(doc.fields.size())] = std::move(edit->second);
      doc.unshownEdits.erase(edit);
    }
    doc.fields.push_back(node);
    ++s.fieldCount;
  }
  return s.fieldCount;
}

template <typename Visit>
bool TIDocTreeModel::VisitFields(const TDocNode& doc, size_t seg, bool backward, Visit&& visit) const {
  const TSegNode& s = doc.segments[seg];
  if (!s.Lazy()) {
    const auto count = static_cast<int64_t>(s.fieldCount);
    for (int64_t i = 0; i < count; ++i) {
      const auto row = static_cast<uint32_t>(backward ? count - 1 - i : i);
      const uint32_t pos = s.firstField + row;
      const QString* edit = nullptr;
      if (!doc.fieldEdits.empty()) {
        if (const auto it = doc.fieldEdits.find(pos); it != doc.fieldEdits.end()) edit = &it->second;
      }
      const TFieldNode node = doc.fields[pos];  // a copy: a visit may make other nodes
      if (visit(row, node, edit)) return true;
    }
    return false;
  }
  // Not made: the rows that would be made, without making them.
  const TDocNode::TLayout& layout = doc.layouts[s.layoutId];
  const std::string_view text(s.text, s.textLength);
  const TFieldCutter cutter(doc.names[s.nameId], layout.layout, layout.dataRecord, text, doc.utf8);
  // Edits are copied: a visit may make this segment's nodes, which takes them.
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
    if (!doc.unshownEdits.empty()) {
      const auto it = doc.unshownEdits.find((uint64_t{s.serial} << 16) | static_cast<uint16_t>(j));
      if (it != doc.unshownEdits.end()) edit = it->second;
    }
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

// ---------------------------------------------------------------- hierarchy

THierarchy TIDocTreeModel::HierarchyOf(const TDocNode& doc, size_t from, size_t to) const {
  static const TIDocTypes kNoTypes;
  const TIDocTypes& types = types_ ? *types_ : kNoTypes;
  to = std::min(to, doc.segments.size());
  // Each IDoc is arranged on its own (a control record starts the next), so
  // only one IDoc's records are listed at a time, not a file's.
  THierarchy result;
  result.Parent.reserve(doc.segments.size());
  // Segments outside [from, to) stay at the top.
  result.Parent.assign(from, -1);
  std::vector<TRecordText> records;
  std::deque<std::string> patched;
  const auto arrange = [&] {
    if (records.empty()) return;
    const THierarchy part = BuildHierarchy(records, types);
    const auto first = static_cast<uint32_t>(result.Parent.size());
    for (const uint32_t start : part.IDocStart) result.IDocStart.push_back(first + start);
    for (const int32_t parent : part.Parent) {
      result.Parent.push_back(parent < 0 ? parent : parent + static_cast<int32_t>(first));
    }
    records.clear();
    patched.clear();
  };
  // The numbers that place a segment count as edited: a record whose
  // SEGNUM, PSGNUM or HLEVEL was given a value is read from a copy with it.
  static constexpr struct {
    std::string_view name;
    uint16_t fieldNum;
    size_t pos, len;
  } kNumbers[] = {{"SEGNUM", 3, datarecord::SegnumPos, datarecord::SegnumLen},
                  {"PSGNUM", 4, datarecord::PsgnumPos, datarecord::PsgnumLen},
                  {"HLEVEL", 5, datarecord::HlevelPos, datarecord::HlevelLen}};
  const bool edited = !doc.fieldEdits.empty() || !doc.unshownEdits.empty();
  for (size_t seg = from; seg < to; ++seg) {
    const TSegNode& s = doc.segments[seg];
    TRecordText record{doc.names[s.nameId], {s.text, s.textLength}};
    if (record.Name == ControlRecordName) arrange();
    if (edited && record.Name != ControlRecordName) {
      std::string copy;
      const auto patch = [&](size_t pos, size_t len, const QString& value) {
        if (copy.empty()) copy.assign(record.Text);
        if (copy.size() < datarecord::HeaderLength) copy.resize(datarecord::HeaderLength, ' ');
        const QByteArray bytes = value.trimmed().toLatin1();
        copy.replace(pos, len,
                     std::string(bytes.constData(), std::min<size_t>(len, static_cast<size_t>(bytes.size()))));
        copy.insert(pos + std::min<size_t>(len, static_cast<size_t>(bytes.size())),
                    len - std::min<size_t>(len, static_cast<size_t>(bytes.size())), ' ');
      };
      for (uint32_t f = 0; f < s.fieldCount && !doc.fieldEdits.empty(); ++f) {
        const auto it = doc.fieldEdits.find(s.firstField + f);
        if (it == doc.fieldEdits.end()) continue;
        const std::string_view name = doc.names[doc.fields[s.firstField + f].nameAndKind & kNameMask];
        for (const auto& number : kNumbers) {
          if (name == number.name) patch(number.pos, number.len, it->second);
        }
      }
      for (const auto& number : kNumbers) {
        if (doc.unshownEdits.empty()) break;
        const auto it = doc.unshownEdits.find((uint64_t{s.serial} << 16) | number.fieldNum);
        if (it != doc.unshownEdits.end()) patch(number.pos, number.len, it->second);
      }
      if (!copy.empty()) record.Text = patched.emplace_back(std::move(copy));
    }
    records.push_back(record);
  }
  arrange();
  if (to < doc.segments.size()) {
    result.IDocStart.push_back(static_cast<uint32_t>(to));
    result.Parent.resize(doc.segments.size(), -1);
  }
  return result;
}

void TIDocTreeModel::BuildHierNodes(TDocNode& doc) const {
  THierarchy hierarchy = HierarchyOf(doc);
  auto h = std::make_unique<TDocNode::THierNodes>();
  const size_t segs = doc.segments.size();
  const size_t idocs = hierarchy.IDocStart.size();
  h->idocStart = std::move(hierarchy.IDocStart);
  h->parent = std::move(hierarchy.Parent);
  h->idocOf.resize(segs);
  h->childIndex.resize(segs);
  h->childStart.assign(segs + 1, 0);
  h->topStart.assign(idocs + 1, 0);
  // Counts first, then the lists, each in record order.
  for (size_t i = 0; i < idocs; ++i) {
    const size_t end = i + 1 < idocs ? h->idocStart[i + 1] : segs;
    for (size_t r = h->idocStart[i]; r < end; ++r) {
      h->idocOf[r] = static_cast<uint32_t>(i);
      const int32_t parent = h->parent[r];
      if (parent < 0) {
        h->childIndex[r] = h->topStart[i + 1]++;
      } else {
        h->childIndex[r] = h->childStart[static_cast<size_t>(parent) + 1]++;
      }
    }
  }
  for (size_t i = 0; i < idocs; ++i) h->topStart[i + 1] += h->topStart[i];
  for (size_t r = 0; r < segs; ++r) h->childStart[r + 1] += h->childStart[r];
  h->tops.resize(h->topStart[idocs]);
  h->children.resize(h->childStart[segs]);
  for (size_t r = 0; r < segs; ++r) {
    const int32_t parent = h->parent[r];
    if (parent < 0) {
      h->tops[h->topStart[h->idocOf[r]] + h->childIndex[r]] = static_cast<uint32_t>(r);
    } else {
      h->children[h->childStart[static_cast<size_t>(parent)] + h->childIndex[r]] = static_cast<uint32_t>(r);
    }
  }
  h->captionIds.resize(idocs);
  auto& names = const_cast<TDocNode&>(doc);
  for (size_t i = 0; i < idocs; ++i) {
    const TSegNode& first = doc.segments[h->idocStart[i]];
    const TRecordText control{doc.names[first.nameId], {first.text, first.textLength}};
    h->captionIds[i] = names.Intern(IDocCaption(&control));
  }
  doc.hier = std::move(h);
  doc.hierStale = false;
}

void TIDocTreeModel::SetHierarchy(bool on) {
  if (on == hierarchy_) return;
  beginResetModel();
  hierarchy_ = on;
  for (auto& doc : docs_) {
    if (on) {
      BuildHierNodes(*doc);
    } else {
      doc->hier.reset();
    }
  }
  endResetModel();
}

void TIDocTreeModel::SetIDocTypes(const TIDocTypes* types) {
  types_ = types;
  if (!hierarchy_ || docs_.empty()) return;
  beginResetModel();
  for (auto& doc : docs_) BuildHierNodes(*doc);
  endResetModel();
}

void TIDocTreeModel::RefreshHierarchy() {
  for (auto& doc : docs_) {
    if (doc->hier && doc->hierStale) ChangeHierarchy(*doc, [] {});
  }
}

THierarchy TIDocTreeModel::DocumentHierarchy(const QModelIndex& node) const {
  const TDocumentNodes nodes = DocumentNodes(node);
  if (!nodes.IsValid()) return {};
  if (nodes.doc_->hier) {
    const auto& h = *nodes.doc_->hier;
    return THierarchy{h.idocStart, h.parent};
  }
  return HierarchyOf(*nodes.doc_);
}

THierarchy TIDocTreeModel::IDocHierarchy(const QModelIndex& node, int segRow) const {
  const TDocumentNodes nodes = DocumentNodes(node);
  if (!nodes.IsValid()) return {};
  const TDocNode& doc = *nodes.doc_;
  if (doc.hier || segRow < 0 || static_cast<size_t>(segRow) >= doc.segments.size()) return DocumentHierarchy(node);
  const auto isControl = [&doc](size_t seg) { return doc.names[doc.segments[seg].nameId] == ControlRecordName; };
  size_t first = static_cast<size_t>(segRow);
  while (first > 0 && !isControl(first)) --first;
  size_t end = static_cast<size_t>(segRow) + 1;
  while (end < doc.segments.size() && !isControl(end)) ++end;
  return HierarchyOf(doc, first, end);
}

QModelIndex TIDocTreeModel::SegmentIndex(const QModelIndex& node, int segRow, int column) const {
  const TDocumentNodes nodes = DocumentNodes(node);
  if (!nodes.IsValid() || segRow < 0 || static_cast<size_t>(segRow) >= nodes.doc_->segments.size()) return {};
  return SegIndex(*nodes.doc_, static_cast<size_t>(segRow), column);
}

int TIDocTreeModel::SegmentRow(const QModelIndex& segment) const {
  if (NodeKind(segment) != TNodeKind::Segment) return -1;
  const TNodeRef ref = Resolve(segment);
  return ref.doc ? static_cast<int>(ref.seg) : -1;
}

template <typename Change>
void TIDocTreeModel::ChangeHierarchy(TDocNode& doc, Change&& change) {
  emit layoutAboutToBeChanged();
  // Where each index of the document's nodes stood: its segment by serial.
  struct TPlace {
    quintptr level;
    uint32_t serial;
    int row;  // fields: the row in the segment; IDoc nodes: the IDoc
  };
  const QModelIndexList before = persistentIndexList();
  QModelIndexList from;
  std::vector<TPlace> places;
  for (const QModelIndex& p : before) {
    const quintptr id = p.internalId();
    if (Level(id) == kLevelDoc || KeyOf(id) != doc.key) continue;
    TPlace place{Level(id), 0, p.row()};
    if (Level(id) == kLevelSeg) place.serial = doc.segments[SegRow(p)].serial;
    if (Level(id) == kLevelField) place.serial = doc.segments[SegOf(id)].serial;
    from << p;
    places.push_back(place);
  }
  change();
  BuildHierNodes(doc);
  std::unordered_map<uint32_t, size_t> segOfSerial;
  if (!places.empty()) {
    segOfSerial.reserve(doc.segments.size());
    for (size_t r = 0; r < doc.segments.size(); ++r) segOfSerial.emplace(doc.segments[r].serial, r);
  }
  QModelIndexList to;
  for (size_t i = 0; i < places.size(); ++i) {
    const TPlace& place = places[i];
    const int column = from[static_cast<qsizetype>(i)].column();
    QModelIndex moved;
    if (place.level == kLevelIDoc) {
      if (static_cast<size_t>(place.row) < doc.hier->idocStart.size())
        moved = createIndex(place.row, column, IDocId(doc.key));
    } else if (const auto it = segOfSerial.find(place.serial); it != segOfSerial.end()) {
      if (place.level == kLevelSeg) {
        moved = SegIndex(doc, it->second, column);
      } else if (static_cast<uint32_t>(place.row) < FieldsOf(doc, it->second)) {
        moved = createIndex(place.row, column, FieldId(doc.key, it->second));
      }
    }
    to << moved;
  }
  changePersistentIndexList(from, to);
  emit layoutChanged();
}

QModelIndex TIDocTreeModel::AddSegmentNode(TDocNode& doc, size_t segRow, const TSegNode& node,
                                           std::unordered_map<uint32_t, QString> fieldEdits) {
  const auto place = static_cast<uint32_t>(segRow);
  const auto add = [&] {
    ShiftEditsUp(doc.segmentEdits, place, static_cast<uint32_t>(doc.segments.size()));
    doc.segments.insert(doc.segments.begin() + static_cast<std::ptrdiff_t>(segRow), node);
    for (auto& [key, text] : fieldEdits) doc.fieldEdits[key] = std::move(text);
    doc.marks.clear();
    doc.modified = true;
  };
  if (doc.hier) {
    ChangeHierarchy(doc, add);
  } else {
    const QModelIndex docIndex = index(RowOfKey(doc.key), 0);
    beginInsertRows(docIndex, static_cast<int>(segRow), static_cast<int>(segRow));
    MoveFieldIndexes(doc, place, 1);
    add();
    endInsertRows();
  }
  return SegIndex(doc, segRow, 0);
}

QModelIndex TIDocTreeModel::InsertSegment(const QModelIndex& node, int segRow, const TIDocRecord& record) {
  const TDocumentNodes nodes = DocumentNodes(node);
  if (!nodes.IsValid() || segRow < 0 || static_cast<size_t>(segRow) > nodes.doc_->segments.size()) return {};
  TDocNode& doc = *const_cast<TDocNode*>(nodes.doc_);
  if (record.Count() > 0xFFFF) throw EVarnelError("Too many fields in one record for the tree");
  if (!doc.ownTexts) doc.ownTexts = std::make_unique<TTextArena>();
  // The record's text, and a field's value as a view into it where it lies there.
  const std::string_view source = record.SourceText();
  const std::string_view text = doc.ownTexts->Store(source);
  TSegNode seg{};
  seg.firstField = static_cast<uint32_t>(doc.fields.size());
  seg.captionId = doc.Intern(record.Name());
  seg.nameId = seg.captionId;
  seg.text = text.data();
  seg.textLength = static_cast<uint32_t>(text.size());
  seg.serial = doc.nextSerial++;
  seg.layoutId = UINT32_MAX;
  for (int32_t j = 0; j < record.Count(); ++j) {
    std::string_view value = record.FieldValue(j);
    if (value.size() > 0xFFFF) value = value.substr(0, 0xFFFF);
    if (!value.empty() && value.data() >= source.data() &&
        value.data() + value.size() <= source.data() + source.size()) {
      value = text.substr(static_cast<size_t>(value.data() - source.data()), value.size());
    } else if (!value.empty()) {
      value = doc.ownTexts->Store(value);
    }
    TFieldNode field{};
    field.value = value.data();
    field.valueLength = static_cast<uint16_t>(value.size());
    field.fieldNum = static_cast<uint16_t>(j);
    field.nameAndKind = doc.Intern(record.FieldName(j)) | (static_cast<uint32_t>(record.FieldKind(j)) << 24);
    doc.fields.push_back(field);
    ++seg.fieldCount;
  }
  return AddSegmentNode(doc, static_cast<size_t>(segRow), seg, {});
}

QModelIndex TIDocTreeModel::DuplicateSegment(const QModelIndex& source, int segRow) {
  if (NodeKind(source) != TNodeKind::Segment) return {};
  const TNodeRef ref = Resolve(source);
  if (!ref.doc) return {};
  const int from = static_cast<int>(ref.seg);
  TDocNode& doc = *ref.doc;
  if (segRow < 0 || static_cast<size_t>(segRow) > doc.segments.size()) return {};
  FieldsOf(doc, static_cast<size_t>(from));
  TSegNode seg = doc.segments[static_cast<size_t>(from)];
  const uint32_t oldSerial = seg.serial;
  seg.serial = doc.nextSerial++;
  seg.firstField = static_cast<uint32_t>(doc.fields.size());
  std::unordered_map<uint32_t, QString> fieldEdits;
  const TSegNode& original = doc.segments[static_cast<size_t>(from)];
  doc.CopyRaw(original, seg);
  for (uint32_t f = 0; f < original.fieldCount; ++f) {
    doc.fields.push_back(doc.fields[original.firstField + f]);
    if (const auto it = doc.fieldEdits.find(original.firstField + f); it != doc.fieldEdits.end()) {
      fieldEdits.emplace(seg.firstField + f, it->second);
    }
  }
  // Values given to fields without node go along.
  std::vector<std::pair<uint64_t, QString>> unshown;
  for (auto it = doc.unshownEdits.lower_bound(uint64_t{oldSerial} << 16);
       it != doc.unshownEdits.end() && (it->first >> 16) == oldSerial; ++it) {
    unshown.emplace_back((uint64_t{seg.serial} << 16) | (it->first & 0xFFFF), it->second);
  }
  for (auto& [key, text] : unshown) doc.unshownEdits[key] = std::move(text);
  std::optional<QString> segmentEdit;
  if (const auto it = doc.segmentEdits.find(static_cast<uint32_t>(from)); it != doc.segmentEdits.end()) {
    segmentEdit = it->second;
  }
  const QModelIndex added = AddSegmentNode(doc, static_cast<size_t>(segRow), seg, std::move(fieldEdits));
  if (segmentEdit) doc.segmentEdits[static_cast<uint32_t>(segRow)] = *segmentEdit;
  return added;
}

// ---------------------------------------------------------------- saving

TIDocTreeModel::TDocumentNodes TIDocTreeModel::DocumentNodes(const QModelIndex& node) const {
  TDocumentNodes nodes;
  if (NodeKind(node) == TNodeKind::None) return nodes;
  // Only the document counts: a node whose own place is gone still names it.
  const quintptr id = node.internalId();
  nodes.doc_ = Level(id) == kLevelDoc ? DocAtRow(node.row()) : DocByKey(KeyOf(id));
  if (nodes.doc_) nodes.model_ = this;
  return nodes;
}

int64_t TIDocTreeModel::DocumentKey(const QModelIndex& node) const {
  const TDocumentNodes nodes = DocumentNodes(node);
  return nodes.IsValid() ? int64_t{nodes.doc_->key} : -1;
}

QString TIDocTreeModel::TDocumentNodes::FileName() const { return doc_->fileName; }

const std::string& TIDocTreeModel::TDocumentNodes::Delimiter() const { return doc_->delimiter; }

uint32_t TIDocTreeModel::TDocumentNodes::CodePage() const { return doc_->codePage; }

int TIDocTreeModel::TDocumentNodes::SegmentCount() const { return static_cast<int>(doc_->segments.size()); }

std::string_view TIDocTreeModel::TDocumentNodes::SegmentCaption(int seg) const {
  return doc_->names[doc_->segments[static_cast<size_t>(seg)].captionId & kNameMask];
}

std::string_view TIDocTreeModel::TDocumentNodes::SegmentText(int seg) const {
  const TSegNode& s = doc_->segments[static_cast<size_t>(seg)];
  return {s.text, s.textLength};
}

void TIDocTreeModel::TDocumentNodes::SetSegmentRaw(int seg, TIDocRecord& record) const {
  const TSegNode& s = doc_->segments[static_cast<size_t>(seg)];
  if (!(s.flags & TSegNode::kHasRaw)) return;
  if (!(s.flags & TSegNode::kRawAside)) {
    record.SetRaw({s.text, s.textLength}, s.rawPadding, s.lineEnd);
  } else if (const TDocNode::TRawAside* aside = doc_->RawAsideOf(s.serial)) {
    record.SetRaw({aside->raw, aside->length}, aside->padding, s.lineEnd);
  }
}

void TIDocTreeModel::TDocumentNodes::SetFileSource(TIDoc& doc) const {
  doc.CodePage().Internal = doc_->codePage;
  doc.CodePage().External = doc_->externalCodePage;
  doc.SetFileEnds(doc_->leading, doc_->trailing, doc_->sourceDelimiter);
}

bool TIDocTreeModel::TDocumentNodes::Complete() const { return doc_->complete; }
bool TIDocTreeModel::TDocumentNodes::IsXml() const { return doc_->xml; }
const QString& TIDocTreeModel::TDocumentNodes::WhyNotFlat() const { return doc_->whyNotFlat; }

void TIDocTreeModel::SetSourceFormat(const QModelIndex& node, bool xml, const QString& whyNotFlat) {
  const TDocumentNodes nodes = DocumentNodes(node);
  if (!nodes.IsValid()) return;
  TDocNode* doc = const_cast<TDocNode*>(nodes.doc_);
  doc->xml = xml;
  doc->whyNotFlat = whyNotFlat;
}

int TIDocTreeModel::TDocumentNodes::FieldCount(int seg) const {
  return static_cast<int>(doc_->segments[static_cast<size_t>(seg)].fieldCount);
}

bool TIDocTreeModel::TDocumentNodes::FieldsMade(int seg) const {
  return !doc_->segments[static_cast<size_t>(seg)].Lazy();
}

uint32_t TIDocTreeModel::TDocumentNodes::FieldPos(int seg, int field) const {
  return doc_->segments[static_cast<size_t>(seg)].firstField + static_cast<uint32_t>(field);
}

int TIDocTreeModel::TDocumentNodes::FieldNum(int seg, int field) const {
  return doc_->fields[FieldPos(seg, field)].fieldNum;
}

std::string_view TIDocTreeModel::TDocumentNodes::FieldName(int seg, int field) const {
  return doc_->names[doc_->fields[FieldPos(seg, field)].nameAndKind & kNameMask];
}

bool TIDocTreeModel::TDocumentNodes::FieldEdited(int seg, int field) const {
  return doc_->fieldEdits.count(FieldPos(seg, field)) != 0;
}

std::string_view TIDocTreeModel::TDocumentNodes::FieldValue(int seg, int field) const {
  const TFieldNode& f = doc_->fields[FieldPos(seg, field)];
  return {f.value, f.valueLength};
}

std::optional<QString> TIDocTreeModel::TDocumentNodes::FieldCellText(int seg, int field) const {
  return model_->FieldDataText(*doc_, FieldPos(seg, field));
}

std::vector<std::pair<int, QString>> TIDocTreeModel::TDocumentNodes::UnshownEdits(int seg) const {
  std::vector<std::pair<int, QString>> edits;
  if (doc_->unshownEdits.empty()) return edits;
  const uint64_t serial = doc_->segments[static_cast<size_t>(seg)].serial;
  for (auto it = doc_->unshownEdits.lower_bound(serial << 16);
       it != doc_->unshownEdits.end() && (it->first >> 16) == serial; ++it) {
    edits.emplace_back(static_cast<int>(it->first & 0xFFFF), it->second);
  }
  return edits;
}

std::string TIDocTreeModel::TDocumentNodes::ToCodePage(const QString& text) const {
  if (doc_->utf8) return text.toStdString();
  const std::u16string_view wide(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
  return platform::WideToMultiByte(wide, doc_->codePage);
}

// ---------------------------------------------------------------- building

TIDocTreeModel::TDocumentBuilder TIDocTreeModel::BeginDocument(const QString& fileName, std::string_view delimiter,
                                                               std::shared_ptr<TTextArena> textStorage,
                                                               uint32_t codePage, size_t records, size_t fields) {
  auto doc = std::make_unique<TDocNode>();
  doc->segments.reserve(records);
  doc->fields.reserve(fields);
  doc->fileName = fileName;
  doc->delimiter = delimiter;
  doc->codePage = codePage;
  doc->texts = std::move(textStorage);
  doc->utf8 = platform::ResolveCodePage(codePage) == 65001;
  doc->singleByte = !doc->utf8 && !platform::IsMultiByteCodePage(codePage);
  if (doc->singleByte) doc->charTable = CharTable(platform::ResolveCodePage(codePage));
  doc->asciiKept = doc->utf8;
  if (doc->singleByte) {
    doc->asciiKept = true;
    for (size_t b = 0; b < doc->charTable.size(); ++b)
      if (doc->charTable[b] < 0x80 && doc->charTable[b] != b) doc->asciiKept = false;
  }
  return TDocumentBuilder(this, std::move(doc));
}

void TIDocTreeModel::InsertDocument(std::unique_ptr<TDocNode> doc) {
  if (keyToPos_.size() > kMaxDocKey) throw EVarnelError("The tree holds too many IDocs; restart the program");
  doc->key = static_cast<uint32_t>(keyToPos_.size());
  doc->nextSerial = static_cast<uint32_t>(doc->segments.size());
  if (hierarchy_) BuildHierNodes(*doc);
  beginInsertRows(QModelIndex(), 0, 0);
  keyToPos_.push_back(static_cast<int32_t>(docs_.size()));
  docs_.push_back(std::move(doc));
  endInsertRows();
}

TIDocTreeModel::TDocumentBuilder::TDocumentBuilder(TIDocTreeModel* model, std::unique_ptr<TDocNode> doc)
    : model_(model), doc_(std::move(doc)) {}

TIDocTreeModel::TDocumentBuilder::TDocumentBuilder(TDocumentBuilder&& other) noexcept
    : model_(other.model_),
      doc_(std::move(other.doc_)),
      record_(other.record_),
      layoutNames_(std::move(other.layoutNames_)),
      recordNames_(other.recordNames_),
      layoutIds_(std::move(other.layoutIds_)),
      nameCache_(std::move(other.nameCache_)),
      emptyId_(other.emptyId_) {
  other.model_ = nullptr;
}

TIDocTreeModel::TDocumentBuilder::~TDocumentBuilder() {
  try {
    Commit();
  } catch (...) {
    // Only reachable when the tree cannot take another document; the nodes are
    // dropped then, and the error that ended the build is the one reported.
  }
}

void TIDocTreeModel::TDocumentBuilder::Commit() {
  if (!model_ || !doc_) return;
  TIDocTreeModel* model = model_;
  model_ = nullptr;
  layoutNames_.clear();
  layoutIds_.clear();
  nameCache_ = {};
  model->InsertDocument(std::move(doc_));
}

void TIDocTreeModel::TDocumentBuilder::Discard() {
  model_ = nullptr;
  doc_.reset();
  layoutNames_.clear();
  layoutIds_.clear();
  nameCache_ = {};
}

void TIDocTreeModel::TDocumentBuilder::SetIncomplete() {
  if (doc_) doc_->complete = false;
}

uint32_t TIDocTreeModel::TDocumentBuilder::NameId(const std::string& name) {
  // Records of one definition share their name's string: its address finds the
  // id without hashing the text, and the text confirms it (an address may be
  // reused by another name once a record is gone).
  static_assert(kNameCacheSize == size_t{1} << 10, "a slot is the top 10 bits of the address's hash");
  if (nameCache_.empty()) nameCache_.resize(kNameCacheSize);
  const auto address = reinterpret_cast<uintptr_t>(&name);
  TNameCacheEntry& entry = nameCache_[static_cast<size_t>((uint64_t{address} * 0x9E3779B97F4A7C15ULL) >> 54)];
  if (entry.name != &name || doc_->names[entry.id] != name) entry = {&name, doc_->Intern(name)};
  return entry.id;
}

const std::vector<uint32_t>* TIDocTreeModel::TDocumentBuilder::RecordNames() {
  if (recordNames_ || !record_) return recordNames_;
  const int32_t count = record_->Count();
  if (count <= 0) return nullptr;
  auto [it, added] = layoutNames_.try_emplace(static_cast<const void*>(&record_->FieldName(0)));
  if (added || it->second.size() != static_cast<size_t>(count)) {
    it->second.resize(static_cast<size_t>(count));
    for (int32_t j = 0; j < count; ++j) it->second[static_cast<size_t>(j)] = NameId(record_->FieldName(j));
  }
  recordNames_ = &it->second;
  return recordNames_;
}

void TIDocTreeModel::TDocumentBuilder::AddSegment(const TIDocRecord& record) {
  record_ = &record;
  recordNames_ = nullptr;  // looked up when fields need them
  if (emptyId_ == UINT32_MAX) emptyId_ = doc_->Intern({});
  TSegNode seg{};
  seg.firstField = static_cast<uint32_t>(doc_->fields.size());
  seg.fieldCount = 0;
  seg.number = 0;
  seg.captionId = emptyId_;
  seg.nameId = NameId(record.Name());
  const std::string_view text = record.SourceText();
  seg.text = text.data();
  seg.textLength = static_cast<uint32_t>(std::min<size_t>(text.size(), UINT32_MAX));
  seg.serial = static_cast<uint32_t>(doc_->segments.size());
  seg.layoutId = UINT32_MAX;
  if (record.HasRaw()) doc_->SetRaw(seg, record.RawText(), record.RawPadding(), record.LineEnd());
  doc_->segments.push_back(seg);
}

bool TIDocTreeModel::TDocumentBuilder::AddFieldsLater(bool showEmpty) {
  if (!record_ || doc_->segments.empty() || record_->Count() == 0 || record_->SourceText().empty()) return false;
  const void* key = static_cast<const void*>(&record_->FieldName(0));
  auto [it, added] = layoutIds_.try_emplace(key, static_cast<uint32_t>(doc_->layouts.size()));
  if (added) {
    TDocNode::TLayout layout;
    layout.layout = TRecordLayout::FromDefinition(*record_);
    layout.dataRecord = record_->IsDataRecord();
    const std::vector<uint32_t>* names = RecordNames();
    layout.nameIds = names ? *names : std::vector<uint32_t>();
    doc_->layouts.push_back(std::move(layout));
  }
  if (doc_->layouts[it->second].nameIds.size() != static_cast<size_t>(record_->Count())) return false;
  doc_->showEmpty = showEmpty;
  TSegNode& seg = doc_->segments.back();
  seg.SetLazy(true);
  seg.layoutId = it->second;
  return true;
}

void TIDocTreeModel::TDocumentBuilder::SetSource(const TIDoc& doc) {
  doc_->delimiter = doc.Delimiter();
  doc_->externalCodePage = doc.CodePage().External;
  doc_->leading = doc.Leading();
  doc_->trailing = doc.Trailing();
  doc_->sourceDelimiter = doc.SourceDelimiter();
  doc_->complete = doc.Complete();
}

void TIDocTreeModel::TDocumentBuilder::SetSegmentCaption(std::string_view caption) {
  if (doc_->segments.empty()) throw EVarnelError("Segment caption without its segment node");
  TSegNode& seg = doc_->segments.back();
  // Mostly the caption is the record's name itself.
  const bool isName = record_ && caption.data() == record_->Name().data() && caption.size() == record_->Name().size();
  seg.captionId = (seg.captionId & kHasNumber) | (isName ? seg.nameId : doc_->Intern(caption));
}

void TIDocTreeModel::TDocumentBuilder::SetSegmentNumber(int64_t number) {
  if (doc_->segments.empty()) throw EVarnelError("Segment number without its segment node");
  TSegNode& seg = doc_->segments.back();
  seg.number = number;
  seg.captionId |= kHasNumber;
}

void TIDocTreeModel::TDocumentBuilder::AddField(int32_t fieldIndex) {
  if (!record_ || !RecordNames() || fieldIndex < 0 || static_cast<size_t>(fieldIndex) >= recordNames_->size()) {
    throw EVarnelError("Field node without its segment node");
  }
  if (fieldIndex > 0xFFFF) throw EVarnelError("Too many fields in one record for the tree");
  std::string_view value = record_->FieldValue(fieldIndex);
  if (value.size() > 0xFFFF) value = value.substr(0, 0xFFFF);
  const std::string_view text = record_->SourceText();
  if (!value.empty() && !(value.data() >= text.data() && value.data() + value.size() <= text.data() + text.size())) {
    // A value not held in the record's text (a record built field by field): keep a copy.
    if (!doc_->ownTexts) doc_->ownTexts = std::make_unique<TTextArena>();
    value = doc_->ownTexts->Store(value);
  }
  TFieldNode node{};
  node.value = value.data();
  node.valueLength = static_cast<uint16_t>(value.size());
  node.fieldNum = static_cast<uint16_t>(fieldIndex);
  node.nameAndKind =
      (*recordNames_)[static_cast<size_t>(fieldIndex)] | (static_cast<uint32_t>(record_->FieldKind(fieldIndex)) << 24);
  doc_->fields.push_back(node);
  ++doc_->segments.back().fieldCount;
}

// ---------------------------------------------------------------- editing and searching

std::optional<QString> TIDocTreeModel::FieldDataText(const TDocNode& doc, uint32_t fieldPos) const {
  if (!doc.fieldEdits.empty()) {
    if (auto it = doc.fieldEdits.find(fieldPos); it != doc.fieldEdits.end()) {
      if (it->second.isEmpty()) return std::nullopt;
      return it->second;
    }
  }
  return FieldValueText(doc, doc.fields[fieldPos]);
}

std::optional<QString> TIDocTreeModel::SegmentDataText(const TDocNode& doc, uint32_t segRow) const {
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
      const qlonglong number = edited->trimmed().toLongLong(&digits);
      if (digits) return QString::number(number);
      return edited->trimmed().isEmpty() ? std::nullopt : std::optional<QString>(edited->trimmed());
    }
  }
  if (s.captionId & kHasNumber) return QString::number(s.number);
  return std::nullopt;
}

std::optional<QString> TIDocTreeModel::EditedSegnum(const TDocNode& doc, const TSegNode& s) const {
  constexpr uint16_t kSegnumField = 3;
  if (!doc.fieldEdits.empty()) {
    for (uint32_t f = 0; f < s.fieldCount; ++f) {
      const TFieldNode& field = doc.fields[s.firstField + f];
      if (field.fieldNum != kSegnumField) continue;
      if (doc.names[field.nameAndKind & kNameMask] != "SEGNUM") break;
      const auto it = doc.fieldEdits.find(s.firstField + f);
      if (it != doc.fieldEdits.end()) return it->second;
      break;
    }
  }
  if (!doc.unshownEdits.empty()) {
    const auto it = doc.unshownEdits.find((uint64_t{s.serial} << 16) | kSegnumField);
    if (it != doc.unshownEdits.end()) return it->second;
  }
  return std::nullopt;
}

std::optional<QString> TIDocTreeModel::ValueProblem(const QModelIndex& index) const {
  if (NodeKind(index) != TNodeKind::Field) return std::nullopt;
  const TNodeRef ref = Resolve(index);
  if (!ref.doc) return std::nullopt;
  const TDocNode* doc = ref.doc;
  const uint32_t pos = ref.field;
  if (doc->fieldEdits.count(pos) != 0) return std::nullopt;
  const TFieldNode& f = doc->fields[pos];
  const auto kind = static_cast<TIDocFieldKind>(f.nameAndKind >> 24);
  const std::string_view value(f.value, f.valueLength);
  if (fieldtext::IsValid(kind, value)) return std::nullopt;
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
  const uint32_t pages[] = {nodes.doc_->codePage, nodes.doc_->externalCodePage};
  QString lost;
  for (const QChar c : text) {
    if (c.unicode() < 0x80 || lost.contains(c)) continue;
    const std::u16string_view wide(reinterpret_cast<const char16_t*>(&c), 1);
    for (const uint32_t page : pages) {
      if (platform::ResolveCodePage(page) == 65001) continue;
      const std::u16string back = platform::MultiByteToWide(platform::WideToMultiByte(wide, page), page);
      if (back != wide) {
        lost += c;
        break;
      }
    }
  }
  return lost;
}

std::optional<std::optional<QString>> TIDocTreeModel::CellEdit(const QModelIndex& index) const {
  const TNodeRef ref = Resolve(index);
  if (!ref.doc || (ref.kind != TNodeKind::Segment && ref.kind != TNodeKind::Field)) return std::nullopt;
  const bool field = ref.kind == TNodeKind::Field;
  const std::unordered_map<uint32_t, QString>* edits = field ? &ref.doc->fieldEdits : &ref.doc->segmentEdits;
  const auto it = edits->find(field ? ref.field : static_cast<uint32_t>(ref.seg));
  return std::optional<QString>(it == edits->end() ? std::nullopt : std::optional<QString>(it->second));
}

void TIDocTreeModel::SetCellEdit(const QModelIndex& index, const std::optional<QString>& edit) {
  if (index.column() != ColumnData) return;
  const TNodeRef ref = Resolve(index);
  if (!ref.doc || (ref.kind != TNodeKind::Segment && ref.kind != TNodeKind::Field)) return;
  TDocNode* doc = ref.doc;
  const bool field = ref.kind == TNodeKind::Field;
  std::unordered_map<uint32_t, QString>* edits = field ? &doc->fieldEdits : &doc->segmentEdits;
  const uint32_t key = field ? ref.field : static_cast<uint32_t>(ref.seg);
  if (edit) {
    (*edits)[key] = *edit;
  } else {
    edits->erase(key);
  }
  doc->modified = true;
  doc->hierStale = doc->hier != nullptr;
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole, Qt::ForegroundRole});
}

bool TIDocTreeModel::FieldsMade(const QModelIndex& segment) const {
  if (NodeKind(segment) != TNodeKind::Segment) return false;
  const TNodeRef ref = Resolve(segment);
  return ref.doc && !ref.doc->segments[ref.seg].Lazy();
}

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
  const TDocNode* doc = ref.doc;
  const uint64_t key = (uint64_t{doc->segments[ref.seg].serial} << 16) | static_cast<uint16_t>(fieldNum);
  const auto it = doc->unshownEdits.find(key);
  return it == doc->unshownEdits.end() ? std::nullopt : std::optional<QString>(it->second);
}

std::optional<QString> TIDocTreeModel::SetUnshownEdit(const QModelIndex& segment, int fieldNum,
                                                      const std::optional<QString>& edit) {
  if (NodeKind(segment) != TNodeKind::Segment) return std::nullopt;
  const TNodeRef ref = Resolve(segment);
  if (!ref.doc) return std::nullopt;
  TDocNode* doc = ref.doc;
  const uint64_t key = (uint64_t{doc->segments[ref.seg].serial} << 16) | static_cast<uint16_t>(fieldNum);
  std::optional<QString> before;
  if (const auto it = doc->unshownEdits.find(key); it != doc->unshownEdits.end()) before = it->second;
  if (edit) {
    doc->unshownEdits[key] = *edit;
  } else {
    doc->unshownEdits.erase(key);
  }
  doc->modified = true;
  doc->hierStale = doc->hier != nullptr;
  return before;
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
  QModelIndex document = node.siblingAtColumn(ColumnNames);
  while (document.parent().isValid()) document = document.parent();
  const int rows = rowCount(document);
  if (rows > 0) emit dataChanged(index(0, ColumnNames, document), index(rows - 1, ColumnData, document));
}

void TIDocTreeModel::SetMarks(const QModelIndex& node, std::unordered_map<uint32_t, std::pair<QString, bool>> marks) {
  const TDocumentNodes nodes = DocumentNodes(node);
  if (!nodes.IsValid()) return;
  TDocNode* doc = const_cast<TDocNode*>(nodes.doc_);
  doc->marks = std::move(marks);
  const QModelIndex docIndex = index(RowOfKey(doc->key), 0);
  if (doc->hier) {
    // Marked rows lie under many parents: the views draw the document again.
    emit layoutAboutToBeChanged();
    emit layoutChanged();
  } else if (!doc->segments.empty()) {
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
  if (role != Qt::EditRole || !index.isValid() || index.model() != this || index.column() != ColumnData) {
    return false;
  }
  const QString text = value.toString();
  const TNodeRef ref = Resolve(index);
  if (!ref.doc) return false;
  TDocNode* doc = ref.doc;
  switch (ref.kind) {
    case TNodeKind::Document: {
      const std::u16string_view wide(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
      doc->delimiter = platform::WideToMultiByte(wide, doc->codePage);
      break;
    }
    case TNodeKind::Segment:
      doc->segmentEdits[static_cast<uint32_t>(ref.seg)] = text;
      break;
    case TNodeKind::Field:
      doc->fieldEdits[ref.field] = text;
      doc->hierStale = doc->hier != nullptr;
      break;
    default:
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
  std::optional<QString> edit;
  std::unordered_map<uint32_t, QString> fieldEdits;  // a segment's fields' edits
  bool wasModified = false;
};

bool TIDocTreeModel::RemoveNode(const QModelIndex& node) { return TakeNode(node) != nullptr; }

void TIDocTreeModel::MoveFieldIndexes(const TDocNode& doc, uint32_t fromSeg, int shift) {
  // Field nodes name their segment by its row; those of the segments from
  // `fromSeg` on hang one row higher or lower, and their persistent indexes follow.
  QModelIndexList from;
  QModelIndexList to;
  for (const QModelIndex& p : persistentIndexList()) {
    const quintptr pid = p.internalId();
    if (Level(pid) == kLevelField && KeyOf(pid) == doc.key && SegOf(pid) >= fromSeg) {
      from << p;
      to << createIndex(p.row(), p.column(), FieldId(doc.key, SegOf(pid) + static_cast<size_t>(shift)));
    }
  }
  changePersistentIndexList(from, to);
}

void TIDocTreeModel::TakeSegment(TDocNode& doc, uint32_t segRow, TRemovedNode& removed) {
  removed.key = doc.key;
  removed.pos = segRow;
  removed.wasModified = doc.modified;
  removed.segment = doc.segments[segRow];
  const TSegNode& gone = removed.segment;
  for (uint32_t f = gone.firstField; f < gone.firstField + gone.fieldCount; ++f) {
    if (auto it = doc.fieldEdits.find(f); it != doc.fieldEdits.end()) {
      removed.fieldEdits.emplace(f, std::move(it->second));
      doc.fieldEdits.erase(it);
    }
  }
  if (auto it = doc.segmentEdits.find(segRow); it != doc.segmentEdits.end()) {
    removed.edit = std::move(it->second);
    doc.segmentEdits.erase(it);
  }
  ShiftEditsDown(doc.segmentEdits, segRow + 1, static_cast<uint32_t>(doc.segments.size()));
  doc.segments.erase(doc.segments.begin() + segRow);
  doc.marks.clear();  // a check's marks name rows that have moved
  doc.modified = true;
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
      const size_t pos = docs_.size() - 1 - static_cast<size_t>(row);
      beginRemoveRows(QModelIndex(), row, row);
      removed->pos = pos;
      removed->key = docs_[pos]->key;
      keyToPos_[docs_[pos]->key] = -1;
      removed->doc = std::move(docs_[pos]);
      docs_.erase(docs_.begin() + static_cast<std::ptrdiff_t>(pos));
      for (size_t p = pos; p < docs_.size(); ++p) keyToPos_[docs_[p]->key] = static_cast<int32_t>(p);
      endRemoveRows();
      return removed;
    }
    case kLevelIDoc:
      return nullptr;
    case kLevelSeg: {
      TDocNode* doc = ref.doc;
      const auto segRow = static_cast<uint32_t>(ref.seg);
      const bool hier = doc->hier != nullptr;
      if (hier) {
        ChangeHierarchy(*doc, [&] { TakeSegment(*doc, segRow, *removed); });
        return removed;
      }
      beginRemoveRows(parent(node), row, row);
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
      if (auto it = doc->fieldEdits.find(pos); it != doc->fieldEdits.end()) {
        removed->edit = std::move(it->second);
        doc->fieldEdits.erase(it);
      }
      ShiftEditsDown(doc->fieldEdits, pos + 1, end);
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
    if (segRow > doc->segments.size()) return {};
    if (doc->hier) {
      ChangeHierarchy(*doc, [&] { PutSegment(*doc, *removed); });
    } else {
      beginInsertRows(index(docRow, 0), static_cast<int>(segRow), static_cast<int>(segRow));
      MoveFieldIndexes(*doc, segRow, 1);
      PutSegment(*doc, *removed);
      endInsertRows();
    }
    return SegIndex(*doc, segRow, 0);
  }
  if (removed->seg >= doc->segments.size()) return {};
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
  ShiftEditsUp(doc->fieldEdits, pos, end);
  if (removed->edit) doc->fieldEdits[pos] = std::move(*removed->edit);
  doc->modified = removed->wasModified;
  endInsertRows();
  return index(static_cast<int>(removed->pos), 0, segIndex);
}

void TIDocTreeModel::PutSegment(TDocNode& doc, TRemovedNode& removed) {
  const auto segRow = static_cast<uint32_t>(removed.pos);
  ShiftEditsUp(doc.segmentEdits, segRow, static_cast<uint32_t>(doc.segments.size()));
  doc.segments.insert(doc.segments.begin() + segRow, removed.segment);
  doc.marks.clear();
  if (removed.edit) doc.segmentEdits[segRow] = std::move(*removed.edit);
  for (auto& [key, text] : removed.fieldEdits) doc.fieldEdits[key] = std::move(text);
  doc.modified = removed.wasModified;
}

void TIDocTreeModel::TRemovedNodeDeleter::operator()(TRemovedNode* node) const { delete node; }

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
    const TSegNode& s = doc.segments[seg];
    bytesLack_ = !asciiBytes_.empty() && doc.asciiKept && s.Lazy() && doc.unshownEdits.empty() &&
                 std::string_view(s.text, s.textLength).find(asciiBytes_) == std::string_view::npos;
    namesLack_ = column_ == ColumnNames && s.Lazy() && !LayoutNameHolds(doc, s.layoutId);
  }
  // Whether no field row of the segment BeginSegment looked at can match: a
  // search of field names passes over a segment without nodes whose layout
  // names none that holds the text, without cutting its values.
  [[nodiscard]] bool FieldsCannotMatch() const { return namesLack_; }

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
    std::optional<QString> shown =
        edit ? (edit->isEmpty() ? std::nullopt : std::optional<QString>(*edit)) : model_.FieldValueText(doc, f);
    if (!shown) return shown;
    const auto kind = static_cast<TIDocFieldKind>(f.nameAndKind >> 24);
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
      if (!matcher.FieldsCannotMatch() && VisitFields(doc, s, false, [&](uint32_t row, const TFieldNode& node, const QString* edit) {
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
          if (!matcher.FieldsCannotMatch() && VisitFields(doc, seg, true, [&](uint32_t row, const TFieldNode& node, const QString* edit) {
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
                                     const TNumberDisplay& numberDisplay, Qt::CaseSensitivity cs) const {
  if (text.isEmpty() || docs_.empty() || column < 0 || column >= TreeColumnCount) return {};
  const std::optional<TSearchStart> from = SearchStartOf(start);
  if (!from || from->doc < 0 || from->doc >= static_cast<int>(docs_.size())) return {};
  TSearchMatcher matcher(*this, text, column, numberDisplay, cs);
  return forward ? FindForward(*from, matcher) : FindBackward(*from, matcher);
}

}  // namespace varnel
