/*
 * Presents a slice of a record store to RebuildDocument through the ISaveSource interface. Each
 * segment index the save asks for is offset by the slice's first segment. Fields are found through
 * the segment's firstField range, and edited values are converted from UTF-8 into the store's code
 * page before they are handed on. Progress is announced as a phase of count segments and then
 * reported in steps of 64.
 */
#include "recordsave.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace varnel {

namespace {

// Segments [first, first + count) of a store as a save reads them.
class TStoreSaveSource : public ISaveSource {
 public:
  // Keeps references to the store and to the callback, so both must outlive the source;
  // BuildStoreDocument uses it only within one call.
  TStoreSaveSource(const TRecordStore& store, int first, int count, const TIDocProgressEvent& onProgress)
      : store_(store), first_(first), count_(count), onProgress_(onProgress) {}

  void SetFileSource(TIDoc& doc) const override {
    // -1 together with the count opens a phase of count segments before any steps are reported.
    if (onProgress_) onProgress_(-1, count_);
    store_.SetFileSource(doc);
  }
  [[nodiscard]] uint32_t CodePage() const override { return store_.codePage; }
  [[nodiscard]] int SegmentCount() const override { return count_; }
  [[nodiscard]] std::string_view SegmentCaption(int seg) const override {
    return store_.names[Segment(seg).nameId];
  }
  [[nodiscard]] std::string_view SegmentText(int seg) const override { return store_.SegmentText(At(seg)); }
  void SetSegmentRaw(int seg, TIDocRecord& record) const override {
    // A segment takes a few hundred nanoseconds: reported by the 64.
    if (onProgress_ && (seg & 63) == 63) onProgress_(64, -1);
    store_.SetSegmentRaw(At(seg), record);
  }
  // A lazy segment has no field entries yet, so its fieldCount is not the record's field count.
  [[nodiscard]] bool FieldsMade(int seg) const override { return !Segment(seg).Lazy(); }
  [[nodiscard]] int FieldCount(int seg) const override { return static_cast<int>(Segment(seg).fieldCount); }
  [[nodiscard]] int FieldNum(int seg, int field) const override { return Field(seg, field).fieldNum; }
  [[nodiscard]] std::string_view FieldName(int seg, int field) const override {
    return store_.names[Field(seg, field).nameAndKind & TRecordStore::kNameMask];
  }
  [[nodiscard]] bool FieldEdited(int seg, int field) const override {
    return store_.EditOf(At(seg), Field(seg, field).fieldNum) != nullptr;
  }
  [[nodiscard]] std::string_view FieldValue(int seg, int field) const override {
    const TStoredField& f = Field(seg, field);
    return {f.value, f.valueLength};
  }
  [[nodiscard]] TEditedValue EditedValue(int seg, int field, TIDocFieldKind kind) const override {
    const std::string* edit = store_.EditOf(At(seg), Field(seg, field).fieldNum);
    // With no edit, the value is made from an empty string.
    return ValueOfEdit(kind, edit ? store_.ToCodePage(*edit) : std::string());
  }
  [[nodiscard]] std::vector<std::pair<int, std::string>> UnshownEdits(int seg) const override {
    std::vector<std::pair<int, std::string>> edits;
    for (const auto& [field, edit] : store_.UnshownEdits(At(seg)))
      edits.emplace_back(static_cast<int>(field), store_.ToCodePage(*edit));
    return edits;
  }

 private:
  [[nodiscard]] size_t At(int seg) const { return static_cast<size_t>(first_ + seg); }
  [[nodiscard]] const TStoredSegment& Segment(int seg) const { return store_.segments[At(seg)]; }
  [[nodiscard]] const TStoredField& Field(int seg, int field) const {
    return store_.fields[Segment(seg).firstField + static_cast<uint32_t>(field)];
  }

  const TRecordStore& store_;
  int first_;
  int count_;
  const TIDocProgressEvent& onProgress_;
};

}  // namespace

std::unique_ptr<TIDoc> BuildStoreDocument(const TRecordStore& store, TIDoc& definitions, const TSaveChoices& choices,
                                          const std::function<void(const TFieldError&)>& onFieldError, int first,
                                          int count, const TIDocProgressEvent& onProgress) {
  const int segments = static_cast<int>(store.segments.size());
  // first is held within 0..segments, and count is held to what remains after first; -1 means up
  // to the end. With 10 segments, first 8 and count 5 give count 2, and first 12 gives first 10
  // and count 0.
  first = std::clamp(first, 0, segments);
  count = count < 0 ? segments - first : std::min(count, segments - first);
  return RebuildDocument(TStoreSaveSource(store, first, count, onProgress), definitions, choices, onFieldError);
}

}  // namespace varnel
