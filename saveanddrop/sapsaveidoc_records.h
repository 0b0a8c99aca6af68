#pragma once
// Saving without a window: the document a save writes, rebuilt record by record
// from what the tree holds (the records as read and the values edited since),
// with the delimiter chosen for the file. Qt-free; the tree hands its edited
// cells over as canonical values through ISaveSource.
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sapdef.h"
#include "varnelerror.h"

namespace varnel {

// ---------------------------------------------------------------- choices

// The delimiters the save offers are the model's DelimiterNames, in that
// order; the first is "no delimiter".
inline constexpr int DelimiterChoiceCount = static_cast<int>(DelimiterNames.size());
// The entry whose characters are exactly `delimiter`; 0 ("<none>") when none is.
[[nodiscard]] int DelimiterChoiceIndex(std::string_view delimiter);

// How the records are ended in the file written.
struct TSaveChoices {
  std::string Delimiter;
  // Without a delimiter every record is written at its width, and text beyond
  // it cannot be kept.
  bool UseDelimiter = true;
  // The choice of the save dialog: no delimiter when its text is empty.
  [[nodiscard]] static TSaveChoices ForFile(std::string delimiter) {
    const bool use = !delimiter.empty();
    return {std::move(delimiter), use};
  }
};

// ---------------------------------------------------------------- the source

// An edited value as the tree hands it over. Valid: the canonical value of the
// field's kind (numbers as "-12.5", dates yyyymmdd, times hhmmss, other kinds
// as text in the code page of the document's texts; empty for no value).
// Not valid: the cell's text, in that code page, for the message.
struct TEditedValue {
  std::string Value;
  bool Valid = true;
};
// An edit as the tree keeps it (see ISaveSource::UnshownEdits) read as a value
// of `kind`: numbers must be canonical, dates yyyymmdd, times hhmmss; other
// kinds and an empty edit (no value) are always valid.
[[nodiscard]] TEditedValue ValueOfEdit(TIDocFieldKind kind, std::string edit);

// One document of the tree as a save reads it: its segments by their place,
// each with its record as read and its field nodes (fields shown in the tree).
// Field nodes stand for field `FieldNum` of their segment's definition.
class ISaveSource {
 public:
  virtual ~ISaveSource() = default;
  // Gives the new document the code pages and what the file held around its records.
  virtual void SetFileSource(TIDoc& doc) const = 0;
  // The code page in which the texts are held.
  [[nodiscard]] virtual uint32_t CodePage() const = 0;

  [[nodiscard]] virtual int SegmentCount() const = 0;
  // The segment's caption: its record's name, for the control record followed
  // by a blank and more.
  [[nodiscard]] virtual std::string_view SegmentCaption(int seg) const = 0;
  // The record's text as read, without trailing blanks.
  [[nodiscard]] virtual std::string_view SegmentText(int seg) const = 0;
  // Gives the record the bytes it was read from, when they are known.
  virtual void SetSegmentRaw(int seg, TIDocRecord& record) const = 0;

  // False when the segment has no field nodes yet: every field is as read,
  // and all its edits are unshown edits.
  [[nodiscard]] virtual bool FieldsMade(int seg) const = 0;
  [[nodiscard]] virtual int FieldCount(int seg) const = 0;
  [[nodiscard]] virtual int FieldNum(int seg, int field) const = 0;
  [[nodiscard]] virtual std::string_view FieldName(int seg, int field) const = 0;
  [[nodiscard]] virtual bool FieldEdited(int seg, int field) const = 0;
  // The value as read (its layout is kept when an edited number is written).
  [[nodiscard]] virtual std::string_view FieldValue(int seg, int field) const = 0;
  // The edited value of a field node, read as a value of `kind`.
  [[nodiscard]] virtual TEditedValue EditedValue(int seg, int field, TIDocFieldKind kind) const = 0;
  // Values given to fields without a node: field number and edit, in the code
  // page of the texts: numbers canonical, dates yyyymmdd, times hhmmss, other
  // kinds as text, or a text that is no value of its kind as it was given
  // (see ValueOfEdit).
  [[nodiscard]] virtual std::vector<std::pair<int, std::string>> UnshownEdits(int seg) const = 0;
};

// ---------------------------------------------------------------- rebuilding

// A field that could not take its edited value: what went wrong, and where.
struct TFieldError {
  std::string Message;
  int Record;  // 1-based place of the segment in the document
  std::string Segment;
  std::string Field;
};

// An error that ends the save before anything is written, and the record
// (1-based place of its segment) where it happened.
class ESaveRecordError : public EVarnelError {
 public:
  ESaveRecordError(const std::string& message, int record) : EVarnelError(message), record_(record) {}
  [[nodiscard]] int Record() const { return record_; }

 private:
  int record_;
};

// The document that a save of `source` writes, as a new document the caller
// owns: every record gets back the bytes it was read from, and only the fields
// whose values were edited (or whose nodes were deleted: they get their
// definition's value) change, in the layout of the value read. A field that
// cannot take its value goes to `onFieldError` and keeps the value read.
// Throws ESaveRecordError for a segment without definition, and, without a
// delimiter, for a record that holds text beyond its width.
[[nodiscard]] std::unique_ptr<TIDoc> RebuildDocument(const ISaveSource& source, TIDoc& definitions,
                                                     const TSaveChoices& choices,
                                                     const std::function<void(const TFieldError&)>& onFieldError = {});

}  // namespace varnel
