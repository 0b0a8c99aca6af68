#pragma once
// What the parts of the tree model share and no one else uses: how an index's
// internal id names its node, and the helpers more than one part needs.
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "idoctreemodel.h"
#include "sapdef.h"

namespace varnel::treemodel {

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

constexpr uint32_t kNameMask = TRecordStore::kNameMask;
constexpr uint32_t kHasNumber = TRecordStore::kHasNumber;

// A delimiter with its control characters named, so that the cell shows "CR LF".
QString VisibleDelimiter(const std::string& delimiter);

// Moves the edits keyed in [first, end) down by `by` places; the keys
// [first - by, first) must be free (their nodes are gone).
void ShiftEditsDown(std::unordered_map<uint32_t, QString>& edits, uint32_t first, uint32_t end, uint32_t by = 1);
// Moves the edits keyed in [first, end) up by `by` places; the keys
// [end, end + by) must be free.
void ShiftEditsUp(std::unordered_map<uint32_t, QString>& edits, uint32_t first, uint32_t end, uint32_t by = 1);

// An edit as the tree's cells take it, and back.
inline QString EditText(const std::string& edit) { return QString::fromStdString(edit); }
inline std::string EditValue(const QString& text) { return text.toStdString(); }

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

}  // namespace varnel::treemodel

namespace varnel {

// A change of `doc`'s segment list while the tree shows the hierarchy (see
// the declaration); a template, so here for every part that changes segments.
template <typename Change>
void TIDocTreeModel::ChangeHierarchy(TDocNode& doc, Change&& change) {
  using namespace treemodel;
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

}  // namespace varnel
