#pragma once
// The IDoc document model: fields with typed values, records, the definition
// set with its lookups, and reading and writing IDoc flat files.
//
// Text in the model is bytes in the internal code page. A record read from a
// file keeps its text once and cuts its field values out of it on demand; its
// field objects are made only when a caller asks for them (Fields, FieldByName,
// AddField ...). Callers that walk millions of fields use the record's Field*
// accessors, which never make field objects.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "varnelerror.h"

namespace varnel {

namespace platform {
class TInputFile;
}

class TTextArena;

// What stands in every IDoc file, named once.
inline constexpr int32_t DataRecordLength = 1063;    // a data record's width in characters
inline constexpr int32_t ControlRecordLength = 524;  // the standard control record's width
inline constexpr std::string_view ControlRecordName = "EDI_DC40";

// The record delimiters a file is written with, by the names a user picks
// them by; the first is a file without delimiters.
struct TDelimiterName {
  std::string_view Shown;
  std::string_view Text;
};
inline constexpr std::array<TDelimiterName, 5> DelimiterNames{
    {{"<none>", ""}, {"<CR>", "\r"}, {"<LF>", "\n"}, {"<CR><LF>", "\r\n"}, {"<LF><CR>", "\n\r"}}};
// `delimiter` as it is named to a user: "<none>" for none, each CR and LF as
// "<CR>" and "<LF>", other bytes as they are.
[[nodiscard]] std::string DelimiterName(std::string_view delimiter);
// What a user is told after reading a file whose first record is not a
// control record (see TIDoc::LacksControlRecord).
inline constexpr std::string_view NoControlRecordNotice =
    "No control record at the start: this does not look like an IDoc file";

// What a user is told after reading a file that ends in the middle of a
// record: "Record 2 (E2...) is cut short: the file ends after 300 of its 1063
// characters"; empty when no record is cut short.
[[nodiscard]] std::string CutShortNotice(const class TIDoc& doc);

// What followed a record in the file it was read from. Fixed: a record of a
// file without delimiters; None: a record of a delimited file that ended
// without one (cut at the end of the file or at its window's length).
enum class TLineEnd : uint8_t { Fixed, None, CrLf, Lf, Cr, LfCr };
[[nodiscard]] std::string_view LineEndText(TLineEnd end);
// The line end of a delimiter text; Fixed for an empty one.
[[nodiscard]] TLineEnd LineEndOf(std::string_view delimiter);

// Root of the persistent classes: Assign copies from a source of the same class
// and ignores a source of any other class.
class TPersistent {
 public:
  virtual ~TPersistent() = default;
  virtual void Assign(const TPersistent& source) = 0;
};

// How a field's text is interpreted; stored in 8 bits, any other value is text.
enum TIDocFieldKind : uint8_t {
  fkText = 0,
  fkInteger = 1,  // whole number
  fkDate = 2,     // "yyyymmdd"
  fkTime = 3,     // "hhnnss"
  fkDecimal = 4,  // decimal number, "." as separator
};

// Days since 30 December 1899, the time of day as the fraction.
using TDateTime = double;
// No date or no time (1 January 0100, 00:00:00).
inline constexpr TDateTime NullDateTime = -657434.0;

// The number format of field values: "." as decimal separator, no thousands separator.
struct TFormatSettings {
  char DecimalSeparator;
  char ThousandSeparator;  // 0: none
};
extern const TFormatSettings IDocFormatSettings;

// Date helpers over TDateTime. EncodeDate/EncodeTime return false for a value
// that is not a valid date (years 1 to 9999) or time of day.
[[nodiscard]] bool TryEncodeDate(int year, int month, int day, TDateTime& result);
[[nodiscard]] bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);

// True for bytes that the model trims from the end of values (0x00 to 0x20).
[[nodiscard]] inline bool IsBlankOrControl(unsigned char c) { return c <= 0x20; }
// `text` without its trailing characters at or below the blank.
[[nodiscard]] std::string_view TrimRightControl(std::string_view text);
// `text` without characters at or below the blank at both ends.
[[nodiscard]] std::string_view TrimControl(std::string_view text);
// `text` without its trailing blanks (other control characters stay).
[[nodiscard]] std::string_view TrimRightBlanks(std::string_view text);

// Typed views of a field's text, shared by TIDocField and callers that read
// values without field objects. `padded` is the field's text at its full width.
namespace fieldtext {
[[nodiscard]] TDateTime AsDate(std::string_view padded);
[[nodiscard]] TDateTime AsTime(std::string_view padded);
// Throws "Field %s %s" with `fieldName` when the text is not a number.
[[nodiscard]] double AsFloat(std::string_view fieldName, std::string_view padded);
[[nodiscard]] int64_t AsInteger(std::string_view fieldName, std::string_view padded);
// Whether the text is a value of its kind (blank always is; a date may be the
// all-zero null date; numbers may carry SAP's trailing minus).
[[nodiscard]] bool IsValid(TIDocFieldKind kind, std::string_view padded);
// `number` (an optional '-', digits, an optional '.' and digits; empty for no
// value) written in the form of the value read from the field: standing where
// it stood, zero-filled if it was, with at least as many decimals, the minus
// after the digits if it stood there. A field read blank gets the zero-filled
// form of the typed setters with `decimals` places. False when the result is
// longer than `length`.
[[nodiscard]] bool FormatNumberLike(std::string_view read, std::string_view number, int32_t length, int32_t decimals,
                                    std::string& out);
}  // namespace fieldtext

// One field of a record: a definition (no value) or a field with its value.
class TIDocField : public TPersistent {
 public:
  // Stores `name` without its trailing characters at or below the blank.
  TIDocField(std::string_view name, int32_t length, TIDocFieldKind kind = fkText, int32_t decimals = 0);
  ~TIDocField() override = default;

  // --- attributes
  [[nodiscard]] int32_t Offset() const { return offset_; }
  [[nodiscard]] int32_t Length() const { return length_; }
  [[nodiscard]] int32_t Decimals() const { return decimals_; }
  [[nodiscard]] const std::string& Name() const { return name_; }
  [[nodiscard]] const std::string& Value() const { return value_; }
  [[nodiscard]] TIDocFieldKind Kind() const { return kind_; }
  [[nodiscard]] int32_t Index() const { return index_; }
  [[nodiscard]] const std::string& Description() const { return description_; }

  // --- plain setters, no checks
  void SetName(std::string_view name) { name_ = name; }
  void SetLength(int32_t length) { length_ = length; }
  void SetOffset(int32_t offset) { offset_ = offset; }
  void SetKind(TIDocFieldKind kind) { kind_ = kind; }
  void SetDecimals(int32_t decimals) { decimals_ = decimals; }
  void SetIndex(int32_t index) { index_ = index; }
  void SetDescription(std::string_view text) { description_ = text; }
  // Whether Length counts characters of UTF-8 text (internal code page
  // UTF-8) instead of bytes.
  [[nodiscard]] bool CountsCharacters() const { return utf8_; }
  void SetCountsCharacters(bool flag) { utf8_ = flag; }

  // --- value
  // Throws "Field %s contents too long: [%s]" when `text` is longer than
  // Length (trailing blanks included), leaving the value unchanged.
  void SetValue(std::string_view text);
  // Value padded with blanks to Length: the field's text as in the file.
  [[nodiscard]] std::string PaddedValue() const;

  // --- typed views; AsFloat and AsInteger throw "Field %s %s"
  [[nodiscard]] TDateTime AsDate() const;
  [[nodiscard]] TDateTime AsTime() const;
  [[nodiscard]] double AsFloat() const;
  [[nodiscard]] int64_t AsInteger() const;

  // --- typed setters; each may throw "Field %s contents too long: [%s]"
  void SetAsDate(TDateTime value);
  void SetAsTime(TDateTime value);
  void SetAsFloat(double value);
  void SetAsInteger(int64_t value);

  // Copies name, offset, length, value, decimals, description and kind from
  // another field; Index stays. A source of another class changes nothing.
  void Assign(const TPersistent& source) override;

 private:
  int32_t offset_ = 0;
  int32_t length_ = 0;
  int32_t decimals_ = 0;
  int32_t index_ = 0;
  TIDocFieldKind kind_ = fkText;
  bool utf8_ = false;
  std::string name_;
  std::string value_;
  std::string description_;
};

// The shape of a record as cut by the reader: the fields of its definition
// (names, offsets, widths, kinds, decimals; no descriptions). Immutable and
// shared by every record read with the same definition.
struct TFieldLayout {
  std::string Name;
  int32_t Offset;
  int32_t Length;
  int32_t Decimals;
  TIDocFieldKind Kind;
};
struct TRecordLayout {
  std::vector<TFieldLayout> Fields;
  int32_t TotalLength = 0;
  // Fields follow one another from position 1 without gaps or overlaps.
  bool Contiguous = true;
  // The definition's name when the layout was taken; records of that name
  // share it instead of holding a copy each.
  std::string Name;
  // A snapshot of `definition`'s fields (the definition's own layout while
  // its fields are not made: generic definitions share one).
  [[nodiscard]] static std::shared_ptr<const TRecordLayout> FromDefinition(const class TIDocRecord& definition);
};

class TIDoc;

struct TRecordWidthError {
  int32_t Record = -1;
  int32_t Width = 0;
};

// The last record of a file without delimiters when the file ends before its
// width: the file was cut in the middle of it.
struct TCutShortRecord {
  int64_t Record = -1;  // in the file, from 0; -1 when no record is cut short
  std::string Name;
  int64_t Chars = 0;  // characters read
  int64_t Width = 0;  // characters a whole record of it has
};

// One record: a segment definition, or a record of a document with values.
class TIDocRecord : public TPersistent {
 public:
  static constexpr int32_t GrowBy = 32;

  // A data record gets the six header fields, SEGNAM set to `name`; a name of
  // more than 30 characters throws "Field %s contents too long: [%s]".
  TIDocRecord(std::string_view name, bool isDataRecord);
  // As above, with lengths counted in characters of UTF-8 text from the start
  // (the name's 30 characters may take more bytes).
  TIDocRecord(std::string_view name, bool isDataRecord, bool countsCharacters);
  // A record whose fields are cut from `text` by `layout`: field i holds the
  // trimmed `Length` characters at its offset (beyond the text: blanks). `text`
  // must outlive the record (it lives in the owning document's text storage).
  TIDocRecord(std::string_view name, bool isDataRecord, std::shared_ptr<const TRecordLayout> layout,
              std::string_view text);
  ~TIDocRecord() override;

  // --- identity
  [[nodiscard]] const std::string& Name() const { return *name_; }
  void SetName(std::string_view name);
  [[nodiscard]] bool IsDataRecord() const { return isDataRecord_; }
  void SetIsDataRecord(bool value) { isDataRecord_ = value; }
  [[nodiscard]] TIDoc* Owner() const { return owner_; }
  [[nodiscard]] bool SortedLookup() const { return sortedLookup_; }
  // Whether offsets and widths count characters of UTF-8 text; passed on to
  // the record's fields. Set for records held in the UTF-8 internal code page.
  [[nodiscard]] bool CountsCharacters() const { return utf8_; }
  void SetCountsCharacters(bool flag);

  // --- fields as objects (made on first use for a record read from text)
  [[nodiscard]] int32_t Count() const;
  [[nodiscard]] int32_t Capacity() const { return capacity_; }
  [[nodiscard]] TIDocField& Fields(int32_t index);
  [[nodiscard]] const TIDocField& Fields(int32_t index) const;
  // Takes ownership; sets the field's Index and recomputes all offsets.
  TIDocField& AddField(std::unique_ptr<TIDocField> field);
  void SetField(int32_t index, std::unique_ptr<TIDocField> field);
  void ClearFields();
  [[nodiscard]] int32_t TotalLength() const;
  // -1 when there is none; exact name (sorted index) in a definition set,
  // ASCII case-insensitive in a document.
  [[nodiscard]] int32_t IndexOfField(std::string_view name) const;
  // Throws "Field %s->%s not found".
  [[nodiscard]] TIDocField& FieldByName(std::string_view name);

  // --- fields without objects: cheap for millions of fields
  [[nodiscard]] const std::string& FieldName(int32_t index) const;
  [[nodiscard]] int32_t FieldOffset(int32_t index) const;
  [[nodiscard]] int32_t FieldLength(int32_t index) const;
  [[nodiscard]] int32_t FieldDecimals(int32_t index) const;
  [[nodiscard]] TIDocFieldKind FieldKind(int32_t index) const;
  // The field's value (no trailing blanks); valid until the record changes.
  [[nodiscard]] std::string_view FieldValue(int32_t index) const;
  // Sets the value of field `index` as its field's SetValue would (the same
  // "contents too long" error), without making field objects: cheap for a few
  // fields of each of millions of records.
  void SetFieldValue(int32_t index, std::string_view text);
  // Appends the record's line as the writer puts it: every field's value
  // padded with blanks to its width, in field order.
  void AppendPaddedFields(std::string& out) const;
  // The text the record was read from (after code page conversion), as long as
  // it was read; empty for records built field by field.
  [[nodiscard]] std::string_view SourceText() const { return Text(); }

  // --- the record as it stands in its file, so that it is written back as read
  // The bytes it was read from, in the IDoc code page and without its line end:
  // RawText() followed by RawPadding() blanks. Views must outlive the record.
  [[nodiscard]] bool HasRaw() const { return hasRaw_; }
  [[nodiscard]] std::string_view RawText() const { return {raw_, rawSize_}; }
  [[nodiscard]] int32_t RawPadding() const { return rawPadding_; }
  [[nodiscard]] TLineEnd LineEnd() const { return lineEnd_; }
  void SetRaw(std::string_view raw, int32_t padding, TLineEnd end);
  // The fields whose value differs from the value read (indexes, in order):
  // these are the positions a writer replaces. False when the record's fields
  // no longer match the layout it was read with (fields added, removed or
  // reshaped), so that it can only be written field by field.
  [[nodiscard]] bool ChangedFields(std::vector<int32_t>& indexes) const;

  // Copies name, data-record flag and copies of all fields of another record.
  void Assign(const TPersistent& source) override;
  // A new record that the caller owns, equal to this one as a writer sees
  // it: the same text and bytes read (views into the same storage, which must
  // outlive the copy), line end, layout and values set since.
  [[nodiscard]] std::unique_ptr<TIDocRecord> Copy() const;

 private:
  friend class TIDoc;
  friend class TIDocReader;
  friend struct TRecordLayout;
  friend struct TRecordDelete;
  // A record of a read file, in its document's record storage: `name` is
  // shared and outlives it (its layout's, or a name its document keeps).
  TIDocRecord(const std::string* name, bool isDataRecord, std::shared_ptr<const TRecordLayout> layout,
              std::string_view text);
  void Materialize() const;
  // The value of field `index` cut from the text read (layout_ must be set).
  [[nodiscard]] std::string_view ValueRead(int32_t index) const;
  [[nodiscard]] std::string_view Text() const { return {text_, textSize_}; }
  void SetText(std::string_view text);
  void UpdateOffsets();
  // What few records need: an own name, values set before fields are made.
  struct Extra {
    std::string name;
    std::vector<std::pair<int32_t, std::string>> setValues;
  };
  Extra& Extras() const;

  // A document holds millions of records: members are ordered to pack, texts
  // are pointer and size, and the name is shared.
  const std::string* name_;
  TIDoc* owner_ = nullptr;
  std::shared_ptr<const TRecordLayout> layout_;  // set while fields are not made
  const char* text_ = nullptr;
  const char* raw_ = nullptr;
  uint32_t textSize_ = 0;
  uint32_t rawSize_ = 0;
  int32_t rawPadding_ = 0;
  int32_t capacity_ = 0;
  bool isDataRecord_ = false;
  bool sortedLookup_ = false;
  bool utf8_ = false;
  bool asciiText_ = true;  // the text holds no byte above 0x7F
  bool hasRaw_ = false;
  bool pooled_ = false;   // lives in its document's record storage
  bool generic_ = false;  // a generic definition made for an unknown name
  TLineEnd lineEnd_ = TLineEnd::None;
  struct Materialized;
  mutable std::unique_ptr<Materialized> fields_;
  mutable std::unique_ptr<Extra> extra_;
};

// Destroys a record of a document: records of a read file live in their
// document's record storage, others on the heap.
struct TRecordDelete {
  void operator()(TIDocRecord* record) const;
};
// A record taken out of a document; one of a read file must not outlive the
// document it was taken from (it lives in that document's record storage).
using TRecordPtr = std::unique_ptr<TIDocRecord, TRecordDelete>;

// The code pages for reading and writing; only the low 16 bits count, 0 is the
// system's ANSI code page.
class TCodePage {
 public:
  uint32_t Internal = 0;  // values in memory
  uint32_t External = 0;  // IDoc files
};

// Progress: (-1, N) starts a run of N units, (S, -1) reports S more units.
// A callback may throw ECancelled to stop the work it hears from; the loops
// that report leave what they work on as it was (or drop what they made).
using TIDocProgressEvent = std::function<void(int64_t step, int64_t total)>;

// The user stopped a long command; thrown from a progress callback. Code that
// turns the system's errors into messages lets this one pass.
class ECancelled : public EVarnelError {
 public:
  ECancelled() : EVarnelError("Cancelled") {}
};

// Takes the records of a file one by one as they are read, in place of a
// document that keeps them all: for a reader that builds its own view of them
// (the window's tree) or only counts them.
class TRecordSink {
 public:
  virtual ~TRecordSink() = default;
  // A read into `doc` begins. A file found to be UTF-8 on the way is read a
  // second time into another document: Begin is then called again, and the
  // records taken before belong to the document dropped.
  virtual void Begin(const TIDoc& doc) = 0;
  // The record at `index`: the object lives during the call only; its texts
  // as long as the document's TextStorage() when the read keeps texts.
  virtual void Take(const TIDocRecord& record, int64_t index) = 0;
};

// An ordered list of records: a definition set or a document.
class TIDoc {
 public:
  static constexpr int32_t GrowBy = 32;

  // An empty document: no AutoDefine, no UseDelimiter, Delimiter CR LF.
  TIDoc();
  ~TIDoc();
  TIDoc(const TIDoc&) = delete;
  TIDoc& operator=(const TIDoc&) = delete;
  [[nodiscard]] static std::unique_ptr<TIDoc> Create();
  [[nodiscard]] static std::unique_ptr<TIDoc> CreateDefinitionSet();

  // --- records
  [[nodiscard]] int32_t Count() const { return static_cast<int32_t>(records_.size()); }
  [[nodiscard]] int32_t Capacity() const { return capacity_; }
  // A generic definition of a set gets its record object on first use.
  [[nodiscard]] TIDocRecord& Records(int32_t index) {
    TIDocRecord* record = records_[index].get();
    return record != nullptr ? *record : GenericRecord(index);
  }
  // (Making that object changes nothing a caller sees; no TIDoc is itself const.)
  [[nodiscard]] const TIDocRecord& Records(int32_t index) const { return const_cast<TIDoc*>(this)->Records(index); }
  // Takes ownership and returns the record.
  TIDocRecord& AddRecord(std::unique_ptr<TIDocRecord> record);
  // Documents only: takes records [first, first + count) out, in order, and
  // puts records in at position `at` (0 to Count()); the records keep their
  // values and bytes. Time is linear in Count().
  [[nodiscard]] std::vector<TRecordPtr> TakeRecords(int32_t first, int32_t count);
  void InsertRecords(int32_t at, std::vector<TRecordPtr> records);
  void Clear();
  // Drops the records from position `count` on: a definition set forgets the
  // generic definitions that reads with AutoDefine added since it held
  // `count`. Documents read before keep the names their records bear.
  void Truncate(int32_t count);

  // --- lookups
  // The definition for a segment name: by name prefix, then by segment type
  // without its version, else a generic one (AutoDefine) or "Segment %s not found".
  TIDocRecord& FindDefinition(std::string_view segmentName);
  // First record with that name, ASCII case ignored; -1 when none.
  [[nodiscard]] int32_t IndexOfName(std::string_view name) const;
  // Records(index).Name() without making the record object of a generic
  // definition: for callers that list the names of a set's definitions.
  [[nodiscard]] const std::string& RecordName(int32_t index) const;

  // --- settings
  [[nodiscard]] bool AutoDefine() const { return autoDefine_; }
  void SetAutoDefine(bool flag) { autoDefine_ = flag; }
  [[nodiscard]] bool UseDelimiter() const { return useDelimiter_; }
  void SetUseDelimiter(bool flag) { useDelimiter_ = flag; }
  [[nodiscard]] const std::string& Delimiter() const { return delimiter_; }
  [[nodiscard]] int32_t DelimiterLength() const { return static_cast<int32_t>(delimiter_.size()); }
  void SetDelimiter(std::string_view text) { delimiter_ = text; }
  [[nodiscard]] bool IsDefinitionSet() const { return isDefinitionSet_; }
  [[nodiscard]] TCodePage& CodePage() { return codePage_; }
  [[nodiscard]] const TCodePage& CodePage() const { return codePage_; }
  void SetOnReadProgress(TIDocProgressEvent callback) { onReadProgress_ = std::move(callback); }
  void SetOnWriteProgress(TIDocProgressEvent callback) { onWriteProgress_ = std::move(callback); }
  [[nodiscard]] const TIDocProgressEvent& OnReadProgress() const { return onReadProgress_; }
  [[nodiscard]] const TIDocProgressEvent& OnWriteProgress() const { return onWriteProgress_; }

  // --- files
  // Reads an IDoc flat file against this definition set into a new document
  // that the caller owns. A file that cannot be opened gives an empty document;
  // a segment without definition (AutoDefine off) throws "Segment %s not found".
  [[nodiscard]] std::unique_ptr<TIDoc> ReadIDocFile(const std::string& fileName);
  // Reads the same way, but hands each record to `sink` instead of keeping
  // it: the document returned holds no records, only what is read around
  // them. Without `keepTexts` the records' texts are not stored at all (they
  // live during Take only), for a reader that keeps nothing of them.
  [[nodiscard]] std::unique_ptr<TIDoc> ReadIDocFile(const std::string& fileName, TRecordSink& sink,
                                                    bool keepTexts = true);
  // Reads a file the caller opened, from its first byte, as ReadIDocFile
  // of its name would (a file that is not open gives an empty document).
  [[nodiscard]] std::unique_ptr<TIDoc> ReadIDocFile(platform::TInputFile& file);
  [[nodiscard]] std::unique_ptr<TIDoc> ReadIDocFile(platform::TInputFile& file, TRecordSink& sink,
                                                    bool keepTexts = true);
  // Writes the records; false when the file cannot be created or any write
  // fails. The target is replaced only when everything was written, so a
  // failing write leaves an existing file as it was.
  [[nodiscard]] bool WriteIDocFile(const std::string& fileName);

  // After a read: the bytes before the first record (a UTF-8 byte-order mark)
  // and after the last one (line ends and blanks too short for a record), and
  // the delimiter the file's records end in ("" for a file without). The
  // writer writes them back; Delimiter() starts as this delimiter too.
  [[nodiscard]] const std::string& Leading() const { return leading_; }
  [[nodiscard]] const std::string& Trailing() const { return trailing_; }
  [[nodiscard]] const std::string& SourceDelimiter() const { return sourceDelimiter_; }
  void SetFileEnds(std::string_view leading, std::string_view trailing, std::string_view sourceDelimiter);
  // The first record whose text reaches beyond its width when written without
  // delimiter (Record -1 when none), and that width.
  [[nodiscard]] struct TRecordWidthError FirstRecordBeyondWidth() const;

  // After a read: false when reading stopped before the end of the file (a
  // read error); such a document must not replace its own file.
  [[nodiscard]] bool Complete() const { return complete_; }
  void SetComplete(bool flag) { complete_ = flag; }
  // After a read with the IDoc code page 0: whether the file was found to be
  // UTF-8 and read as code page 65001 (see CodePage()).
  [[nodiscard]] bool ReadAsUtf8() const { return readAsUtf8_; }
  // After a read of a flat file: whether it held records and the first one
  // was not named as a control record, so that the user is told
  // NoControlRecordNotice. False for an empty file and for other formats.
  [[nodiscard]] bool LacksControlRecord() const { return lacksControlRecord_; }
  // After a read of a flat file: the record that the end of the file cut
  // short (Record -1 when none; see CutShortNotice).
  [[nodiscard]] const TCutShortRecord& CutShort() const { return cutShort_; }

  // After a read: whether the file held UTF-8 sequences of more than one byte
  // and no bytes that are not UTF-8, that is whether it looks like UTF-8.
  [[nodiscard]] bool LooksLikeUtf8() const { return sawMultiByteUtf8_ && !sawInvalidUtf8_; }

  // The storage that holds the texts of records read from a file. A caller that
  // keeps views of record texts beyond the document's life takes it over.
  [[nodiscard]] std::shared_ptr<TTextArena> TextStorage() const { return arena_; }
  // For a document built record by record from another format: the storage
  // its record texts live in, kept for the document's life.
  void SetTextStorage(std::shared_ptr<TTextArena> arena) { arena_ = std::move(arena); }

 private:
  friend class TIDocReader;
  // Room for a record of a read file (see TRecordDelete); AppendRecord takes
  // the record made there.
  void* RecordRoom();
  TIDocRecord& AppendRecord(TIDocRecord* record);
  // What FindDefinition finds, without making the record object of a generic
  // definition (the reader needs only its name): `record` is null for such a
  // one, which is then generic definition number `generic` named *genericName.
  struct TDefinitionRef {
    int32_t position;
    TIDocRecord* record;
    int32_t generic;
    const std::string* genericName;
  };
  TDefinitionRef FindDefinitionRef(std::string_view segmentName);
  // The generic definition for `segmentName` (AutoDefine): its fields shared
  // with every other one, its name kept in genericNames_. In a definition set
  // its record object is made when it is asked for.
  TDefinitionRef AddGenericDefinition(std::string_view segmentName);
  // The record object of the generic definition at `position`, made now.
  TIDocRecord& GenericRecord(int32_t position);
  TIDocRecord& MakeGenericRecord(int32_t position, int32_t generic);
  // A record of the shape every generic definition has (name aside).
  [[nodiscard]] static const TIDocRecord& GenericShape();
  struct RecordBlocks;
  std::unique_ptr<RecordBlocks> recordBlocks_;  // before records_: outlives them
  std::vector<std::unique_ptr<TIDocRecord, TRecordDelete>> records_;
  int32_t capacity_ = 0;
  bool autoDefine_ = false;
  bool useDelimiter_ = false;
  bool isDefinitionSet_ = false;
  std::string delimiter_ = "\r\n";
  TCodePage codePage_;
  TIDocProgressEvent onReadProgress_;
  TIDocProgressEvent onWriteProgress_;
  std::shared_ptr<TTextArena> arena_;
  // Names of a definition set's records, sorted, with their positions: the
  // prefix lookup searches it instead of scanning every definition. Rebuilt
  // when a record of the set is renamed.
  friend class TIDocRecord;
  // Generic definitions are indexed apart: the lookup of a known name does
  // not search the names that a file of random bytes makes up.
  std::multimap<std::string_view, int32_t> nameIndex_;
  bool nameIndexStale_ = false;
  void RebuildNameIndex();
  // A file of random bytes makes a generic definition of nearly every record,
  // so each costs little: its name, its position, a node of a prefix index,
  // and its record object only once asked for (records_ holds null till then).
  struct GenericDefinitions;
  std::unique_ptr<GenericDefinitions> generics_;
  // The names of generic definitions, shared with the documents read against
  // this set (their records name themselves by them), so kept alive by each.
  std::shared_ptr<std::deque<std::string>> genericNames_;
  // Names of records read that neither a layout nor genericNames_ holds.
  std::deque<std::string> ownNames_;
  // After a read into a sink: the layouts whose names its records were named
  // by, kept as long as the document (the records themselves are gone).
  std::vector<std::shared_ptr<const TRecordLayout>> nameLayouts_;
  bool sawMultiByteUtf8_ = false;
  bool sawInvalidUtf8_ = false;
  bool complete_ = true;
  bool readAsUtf8_ = false;
  bool lacksControlRecord_ = false;
  TCutShortRecord cutShort_;
  std::string leading_;
  std::string trailing_;
  std::string sourceDelimiter_;
};

// How a record is written before its line end, in the IDoc code page: a record
// with its raw bytes gets them back, with only the changed fields' positions
// replaced; any other record gets its fields padded to their widths.
class TRecordBytes {
 public:
  // Code pages of the values (`internal`) and of the file (`external`).
  TRecordBytes(uint32_t internal, uint32_t external);
  ~TRecordBytes();
  TRecordBytes(const TRecordBytes&) = delete;
  TRecordBytes& operator=(const TRecordBytes&) = delete;
  // Appends the record's bytes to `out`.
  void Append(const TIDocRecord& record, std::string& out);
  // The record's width in the file's characters when written as read: the
  // length of its bytes up to their last character above the blank.
  [[nodiscard]] int64_t TextWidth(std::string_view bytes) const;

 private:
  void Splice(const TIDocRecord& record, const std::vector<int32_t>& changed, std::string& out);
  uint32_t internal_;
  uint32_t external_;
  bool convert_;
  bool extUtf8_;
  bool unitChars_;  // a character of the values is one character of the file
  struct Converters;
  std::unique_ptr<Converters> conv_;
  std::vector<int32_t> changed_;
  std::string scratch_;
};

// Conversion of text between a code page and UTF-16. Empty text and unknown
// code pages give empty text; conversion to UTF-16 stops at a zero byte.
[[nodiscard]] std::u16string CodePageToWide(std::string_view text, uint32_t codePage);
[[nodiscard]] std::string WideToCodePage(std::u16string_view text, uint32_t codePage);

}  // namespace varnel
