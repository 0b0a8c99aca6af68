#pragma once
// The records of an opened document as the window keeps them, in the little
// memory a file of hundreds of MB allows: no object per record or field. A
// segment is a small struct in contiguous storage that views its record's
// text, read in the file's code page; its field values are cut from that text
// when they are first needed (field entries, a few per shown segment); names
// are interned once per document; values given to fields are kept apart
// (TFieldEdits). Qt-free: the window's tree shows a store, and the core makes
// documents of it for a check, a renumber or a save (recordsave.h).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fieldedits.h"
#include "sapdef.h"
#include "textarena.h"

namespace varnel {

// One segment: its record as read and where its field entries are.
struct TStoredSegment {
  static constexpr uint8_t kLazy = 1;      // field entries not made yet
  static constexpr uint8_t kHasRaw = 2;    // the bytes read are known
  static constexpr uint8_t kRawAside = 4;  // ... and kept in the store's rawAside

  uint32_t firstField;
  uint32_t fieldCount;
  int64_t number;      // AsInteger of DOCNUM / SEGNUM
  uint32_t captionId;  // interned caption; kHasNumber tells whether `number` is set
  uint32_t nameId;     // interned record name
  // The record's text as read (in the code page of the texts).
  const char* text;
  uint32_t textLength;
  uint32_t serial;  // names the segment while rows move: its place when read, or a new number
  // Field entries not made yet (kLazy): they are cut from `text` by layout
  // `layoutId` when the segment is first expanded or otherwise needs them.
  uint32_t layoutId;
  // The bytes it was read from with their blank fill and line end, so that a
  // save writes every record back as it was read: `text` followed by
  // `rawPadding` blanks, unless kRawAside says the bytes differ from the text
  // (a converted code page) or the fill is longer; then they are in rawAside.
  uint16_t rawPadding;
  TLineEnd lineEnd;
  uint8_t flags;

  [[nodiscard]] bool Lazy() const { return (flags & kLazy) != 0; }
  void SetLazy(bool on) { flags = static_cast<uint8_t>(on ? flags | kLazy : flags & ~kLazy); }
};
static_assert(sizeof(TStoredSegment) <= 48, "a segment is paid for by every record of a file");

// One field of a record: a view of its value, its name and kind.
struct TStoredField {
  const char* value;
  uint16_t valueLength;
  uint16_t fieldNum;
  uint32_t nameAndKind;  // name id in the low 24 bits, kind in the high 8
};
static_assert(sizeof(TStoredField) == 16);

struct TRecordStore {
  static constexpr uint32_t kNameMask = 0x00FFFFFF;
  static constexpr uint32_t kHasNumber = 0x80000000;

  std::string delimiter;
  uint32_t codePage = 0;
  // The IDoc code page of the file and what it held around its records.
  uint32_t externalCodePage = 0;
  std::string leading;
  std::string trailing;
  std::string sourceDelimiter;
  bool complete = true;
  std::shared_ptr<TTextArena> texts;
  std::unique_ptr<TTextArena> ownTexts;  // values that lie outside `texts`
  std::vector<TStoredSegment> segments;
  // The field entries made so far, each segment's in one range.
  std::vector<TStoredField> fields;
  // The record layouts of segments whose fields are made later, with the
  // interned names of their fields; whether blank fields get entries.
  struct TLayout {
    std::shared_ptr<const TRecordLayout> layout;
    bool dataRecord = false;
    std::vector<uint32_t> nameIds;
  };
  std::vector<TLayout> layouts;
  bool showEmpty = false;
  // Interned names and their texts in one storage (a file of random bytes
  // gives nearly every record a name of its own).
  std::vector<std::string_view> names;
  TTextArena nameTexts;
  // The names' ids by their text: open addressing, id + 1 in a slot (0 for
  // none), at most half the slots taken.
  std::vector<uint32_t> nameSlots;
  bool utf8 = false;  // the texts are UTF-8: widths count characters
  // Values given to fields, whether they have an entry or not (blank when
  // read and not shown, or a segment whose entries are not made): by the
  // segment's serial and the field's number, so that they stay put while
  // entries are made, moved, taken out and put back.
  TFieldEdits edits;
  // The serial that the next new segment gets.
  uint32_t nextSerial = 0;

  // The bytes read of the segments flagged kRawAside, by serial; serials
  // only grow, so the entries are appended in order and found by bisection.
  // An entry stays when its segment is removed: undo puts the segment back.
  struct TRawAside {
    uint32_t serial;
    uint32_t length;
    const char* raw;
    int32_t padding;
  };
  std::vector<TRawAside> rawAside;
  // Keeps the bytes `raw` + `padding` blanks + `end` that segment `seg` was read from.
  void SetRaw(TStoredSegment& seg, std::string_view raw, int32_t padding, TLineEnd end);
  // Segment `from`'s bytes for its copy `to` (with its own serial).
  void CopyRaw(const TStoredSegment& from, TStoredSegment& to);
  [[nodiscard]] const TRawAside* RawAsideOf(uint32_t serial) const;
  void PutRawAside(const TRawAside& entry);

  // The id of `name`, interned when new. Throws EVarnelError beyond kNameMask names.
  uint32_t Intern(std::string_view name);
  // The entry of field `fieldNum` (name id `nameId`, kind `kind`) whose value
  // is `value`, cut to 65535 bytes: a view into `recordText` when the value
  // lies there, else into a copy the store keeps (a record built field by field).
  [[nodiscard]] TStoredField FieldEntry(std::string_view recordText, std::string_view value, uint32_t fieldNum,
                                        uint32_t nameId, TIDocFieldKind kind);

  // The record text of segment `seg` as read.
  [[nodiscard]] std::string_view SegmentText(size_t seg) const { return {segments[seg].text, segments[seg].textLength}; }
  // Gives `record` the bytes segment `seg` was read from, when they are known.
  void SetSegmentRaw(size_t seg, TIDocRecord& record) const;
  // Gives a new document the code pages, what the file held around its
  // records and the delimiter its records ended in.
  void SetFileSource(TIDoc& doc) const;
  // A value as TFieldEdits holds it (UTF-8) in the code page of the texts.
  [[nodiscard]] std::string ToCodePage(const std::string& utf8) const;

  // The values given to fields of segment `seg` that have no entry (all of
  // them while its entries are not made), in field order.
  [[nodiscard]] std::vector<std::pair<uint32_t, const std::string*>> UnshownEdits(size_t seg) const;

  // The value given to field `fieldNum` of segment `seg`; null while it
  // holds the value read.
  [[nodiscard]] const std::string* EditOf(size_t seg, uint32_t fieldNum) const {
    return edits.empty() ? nullptr : edits.Find(segments[seg].serial, fieldNum);
  }
};

// Fills a store record by record as a document is read or made: a segment
// per record, its field entries now or when they are first needed.
class TRecordStoreBuilder {
 public:
  explicit TRecordStoreBuilder(TRecordStore& store) : store_(store) {}

  // A segment for `record`, without caption and number until they are set.
  // The record's text must stay valid as long as the store (it lives in the
  // store's `texts`).
  void AddSegment(const TIDocRecord& record);
  void SetSegmentCaption(std::string_view caption);
  void SetSegmentNumber(int64_t number);
  // What the document was read with: code pages, file ends, completeness.
  void SetSource(const TIDoc& doc);
  // A field entry for field `fieldIndex` of the record of the last segment.
  void AddField(int32_t fieldIndex);
  // Leaves the field entries of the last segment to be made when they are
  // needed, blank fields included when `showEmpty`; false (nothing done) for
  // a record whose values are not cut from its text.
  bool AddFieldsLater(bool showEmpty);
  // The store is complete: the next new segment's serial follows those
  // added, and the builder's lookups are freed.
  void Finish();

 private:
  TRecordStore& store_;
  const TIDocRecord* record_ = nullptr;
  // Name ids of the fields of the record layouts met so far, by the address of
  // the layout's first field name (shared by every record of that layout).
  std::unordered_map<const void*, std::vector<uint32_t>> layoutNames_;
  const std::vector<uint32_t>* recordNames_ = nullptr;
  // The store's layout of the same records, once registered.
  std::unordered_map<const void*, uint32_t> layoutIds_;
  // Name ids by the address of the name's string, in a small table where a
  // name takes the place of the one before it at its slot: records of one
  // definition share their name's string, but a file of random bytes gives
  // nearly every record a name of its own, which a map would keep to the end.
  struct TNameCacheEntry {
    const std::string* name = nullptr;
    uint32_t id = 0;
  };
  static constexpr size_t kNameCacheSize = 1024;
  std::vector<TNameCacheEntry> nameCache_;
  // The id of no name.
  uint32_t emptyId_ = UINT32_MAX;
  uint32_t NameId(const std::string& name);
  // The name ids of the current record's fields (null for a record without).
  const std::vector<uint32_t>* RecordNames();
};

}  // namespace varnel
