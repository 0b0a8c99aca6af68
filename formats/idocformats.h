#pragma once
// IDoc documents in other formats than the flat file: IDoc-XML as SAP's XML
// file ports and middleware write it, and the JSON of `varnel-cli dump`.
// Every reader builds an ordinary document whose records keep the bytes a
// flat file of them holds, so the model's writer writes them as any document
// read from a flat file. Failures throw EVarnelError with a message that names
// the file, the line (XML) or record, and the element or field.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "idoctype.h"
#include "sapdef.h"

namespace varnel {

namespace platform {
class TReplacementFile;
}

// --- format detection
enum class TFileFormat { Flat, Xml, Json };
[[nodiscard]] std::string_view FormatName(TFileFormat format);  // "flat", "xml", "json"
// From the first bytes of a file: '<' (after an optional byte-order mark and
// white space) is XML, '{' JSON, anything else a flat file.
[[nodiscard]] TFileFormat DetectFormat(std::string_view head);
// The same for a file; a file that cannot be read counts as flat (the flat
// reader then tells what is wrong with it).
[[nodiscard]] TFileFormat DetectFileFormat(const std::string& fileName);
// The same for a file the caller opened (its first bytes are read).
[[nodiscard]] TFileFormat DetectFileFormat(platform::TInputFile& file);

// --- IDoc-XML
// Element names: "/" becomes "_-", any other character that may not stand in
// an XML name "_--" and two hex digits (as may "_" or "-" where they would be
// read back as such an escape).
[[nodiscard]] std::string XmlNameOf(std::string_view sapName);
[[nodiscard]] std::string SapNameOf(std::string_view xmlName);

// Where an IDoc-XML file held the values of its document, so that a save
// after edits copies the file and puts new text only into the elements whose
// values changed (line ends, indentation, comments and the rest stay as read).
struct TXmlValuePlace {
  int32_t Record = 0;
  int32_t Field = 0;
  // The element's text in the file's bytes; Offset -1 for a value the reader
  // gave the record without an element (TABNAM, the type from the root).
  int64_t Offset = -1;
  int64_t Length = 0;
  bool EmptyTag = false;  // written as <NAME/>: Offset and Length span the tag
  uint64_t Hash = 0;      // of the value (internal code page, trailing blanks cut)
};
class TXmlSourceMap {
 public:
  // Places sorted by record and field.
  std::vector<TXmlValuePlace> Places;
  // Per record: the fields that follow from the hierarchy (SEGNAM ... HLEVEL
  // of a data record), as bits by field number; IDoc-XML does not carry them.
  std::vector<uint64_t> DerivedFields;
  int64_t FileSize = 0;
  uint64_t FileHash = 0;
  bool Utf8 = true;  // the file's encoding (else ASCII or ISO-8859-1)
  // The file's line end and indentation step, for writing it anew.
  std::string LineEnd = "\n";
  std::string Indent = "  ";

  [[nodiscard]] int32_t Records() const { return static_cast<int32_t>(DerivedFields.size()); }
  [[nodiscard]] const TXmlValuePlace* Find(int32_t record, int32_t field) const;
  // The fields of `record` that have a place.
  [[nodiscard]] std::vector<int32_t> FieldsOf(int32_t record) const;
};
[[nodiscard]] uint64_t XmlValueHash(std::string_view value);

// The current values of one record's fields (internal code page). With
// AllFields, a placed field that is not listed counts as blank (its node was
// removed); otherwise only the listed fields are looked at.
struct TXmlRecordValues {
  int32_t Record = 0;
  bool AllFields = false;
  std::vector<std::pair<int32_t, std::string>> Values;
};
// Writes the file the map was made from with the values that differ from
// those read put into their elements, escaped; nothing else changes. False
// (nothing written) with `why` when that is not possible: the file changed
// since it was read, a changed value has no element to go to, or a value
// cannot stand in XML. `after` (when given) gets the map of the bytes written.
bool WriteIDocXmlEdits(const TXmlSourceMap& map, const std::string& sourceFile, uint32_t internalCodePage,
                       const std::vector<TXmlRecordValues>& records, const std::function<bool(std::string_view)>& sink,
                       std::string& why, TXmlSourceMap* after = nullptr);

// What a read of IDoc-XML found beside the document.
struct TXmlReadInfo {
  // Types (CIMTYP, else IDOCTYP) that no loaded structure file describes: the
  // segments of their IDocs are records of the element names found, their
  // fields not at the positions of a flat file.
  std::vector<std::string> MissingTypes;
  // Field elements that the segment's definition lacks (a newer segment
  // version than the structure file's), one message each: their segments are
  // records of the element names found as well.
  std::vector<std::string> Unplaced;
  std::string RootElement;
  int32_t IDocs = 0;
  // Set KeepSource before a read of a file to get where its values stand.
  bool KeepSource = false;
  std::shared_ptr<TXmlSourceMap> Source;
};

// Reads IDoc-XML against a definition set (control record, segment
// definitions) and the IDoc types of the structure files, into a new
// document that the caller owns. Records are filled with blanks to their full
// width (control record as defined, data records 1063), SEGNUM, PSGNUM and
// HLEVEL numbered from the hierarchy, MANDT and DOCNUM taken from the control
// record; line ends LF. The code pages are the set's, with 0 (default) meaning
// UTF-8 for the document. No DTD, entity or external reference is accepted,
// nesting is bounded. Throws EVarnelError "FILE, line N: ..." on any fault.
[[nodiscard]] std::unique_ptr<TIDoc> ReadIDocXml(TIDoc& set, const TIDocTypes& types, const std::string& fileName,
                                                 TXmlReadInfo* info = nullptr);
// As ReadIDocXml over text in memory; `name` stands for the file in messages.
[[nodiscard]] std::unique_ptr<TIDoc> ReadIDocXmlText(TIDoc& set, const TIDocTypes& types, std::string_view text,
                                                     const std::string& name, TXmlReadInfo* info = nullptr);
// Why a document read from IDoc-XML cannot be written as a flat file (types
// missing, fields unplaced); empty when it can.
[[nodiscard]] std::string WhyNotFlat(const TXmlReadInfo& info);

// Writes the document as IDoc-XML: one root named by the IDoc type (the
// extension when the control record names one), one IDOC per control record,
// segments by segment type nested by the type's hierarchy, values without
// trailing blanks, empty fields left out, UTF-8. Each IDoc's type must be
// described by `types`, all IDocs of the file must be of one type.
// The file is replaced only when written completely. Throws EVarnelError
// naming the record (from 1) for what IDoc-XML cannot hold.
// `lineEnd` and `indent` (one step of nesting) give the file's layout.
void WriteIDocXml(const TIDoc& doc, const TIDocTypes& types, const std::string& fileName,
                  const std::string& lineEnd = "\n", const std::string& indent = "  ");
// The same to a sink that takes the output piece by piece and returns false
// when it cannot write.
using TTextSink = std::function<bool(std::string_view)>;
void WriteIDocXml(const TIDoc& doc, const TIDocTypes& types, const TTextSink& sink, const std::string& lineEnd = "\n",
                  const std::string& indent = "  ");

// --- JSON (the dump of varnel-cli; schema in docs/json-format.md)
inline constexpr std::string_view JsonFormatVersion = "varnel-idoc-json/1";

// What a record's JSON carries beside its fields so that the flat bytes can be
// made again: the text beyond its fields, or (when the fields cannot give the
// text back, e.g. a control character at the end of a field) the record's
// bytes themselves.
struct TJsonRecordExtras {
  std::string Rest;  // internal code page; text after the last field
  bool NeedsRaw = false;
};
[[nodiscard]] TJsonRecordExtras JsonRecordExtras(const TIDocRecord& record, const TCodePage& pages);
[[nodiscard]] std::string_view LineEndName(TLineEnd end);  // "crlf", "lf", "cr", "lfcr", "none", "fixed"
// The blanks that fill a record's bytes `raw` (in the file's code page) to its
// width: 1063 characters for a data record, `totalLength` for another.
[[nodiscard]] int32_t WidthPadding(bool dataRecord, int32_t totalLength, std::string_view raw, bool fileUtf8);
[[nodiscard]] std::string HexOf(std::string_view bytes);

// Reads the JSON of the dump (a file, streamed) into new documents, one per
// entry of "documents". Records keep the bytes they stood with in their file;
// a field value that differs from them is set as an edit. Throws EVarnelError
// "FILE: ..." naming the document, record and field.
[[nodiscard]] std::vector<std::unique_ptr<TIDoc>> ReadIDocJson(const std::string& fileName);
[[nodiscard]] std::vector<std::unique_ptr<TIDoc>> ReadIDocJsonText(std::string_view text, const std::string& name);

// --- output
// A file written beside its target and put in its place only when complete.
class TOutputFile {
 public:
  // Throws EVarnelError "Cannot write file F: reason" when it cannot be created.
  explicit TOutputFile(const std::string& target);
  ~TOutputFile();
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;
  bool Write(std::string_view bytes);
  // Puts the file in place; throws EVarnelError when anything failed.
  void Commit();

 private:
  std::string target_;
  std::unique_ptr<platform::TReplacementFile> file_;
};

}  // namespace varnel
