#pragma once
// IDocs as tables for spreadsheets and SQL engines: CSV in UTF-8 with a
// header line and RFC 4180 quoting. The long layout has one row per
// non-blank field of every record; the segment layout one row per instance of
// one segment, with the keys of its ancestors so that item rows join to their
// headers; the type table describes an IDoc type field by field. Rows are
// written as records are read: memory does not grow with the input. Qt-free.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "idoctype.h"
#include "sapdef.h"

namespace varnel {

// Where the CSV text goes; returns false when it cannot be written.
using TCsvWrite = std::function<bool(std::string_view)>;

// Appends `utf8` as one CSV field: quoted (quotes doubled) when it holds a
// comma, a quote, CR or LF, or starts or ends with a blank.
void AppendCsvField(std::string& out, std::string_view utf8);

// Buffers rows for a TCsvWrite.
class TCsvOut {
 public:
  explicit TCsvOut(TCsvWrite write) : write_(std::move(write)) {}
  ~TCsvOut() = default;
  std::string& Buffer() { return buffer_; }
  // Hands the buffer on once it is large.
  void Rows() {
    if (buffer_.size() >= (1u << 20)) Flush();
  }
  // Writes what is buffered; false when any write failed.
  [[nodiscard]] bool Finish() {
    Flush();
    return !failed_;
  }

 private:
  void Flush() {
    if (!buffer_.empty() && !failed_ && !write_(buffer_)) failed_ = true;
    buffer_.clear();
  }
  TCsvWrite write_;
  std::string buffer_;
  bool failed_ = false;
};

// A layout: the header at construction, then the rows of documents as they
// are read (through Sink) or of documents read in full (Document).
class TCsvExport {
 public:
  virtual ~TCsvExport() = default;
  // A sink for the records of the flat file shown as `file`; valid until the next call.
  [[nodiscard]] virtual TRecordSink& Sink(const std::string& file) = 0;
  // The rows of a document read in full. `onProgress` hears a run of
  // doc.Count() units, one for each record; it may stop the rows
  // (ECancelled), and what was written of them is then to be thrown away.
  virtual void Document(const std::string& file, const TIDoc& doc, const TIDocProgressEvent& onProgress = {}) = 0;
  // Writes what is left; false when any write failed.
  [[nodiscard]] virtual bool Finish() = 0;
};

// file, docnum, record (from 1), segnum, psgnum, hlevel, segment (the type;
// EDI_DC40 for control records), definition, field, value (numbers canonical,
// dates and times as read, trimmed).
[[nodiscard]] std::unique_ptr<TCsvExport> MakeLongCsvExport(TCsvWrite write);

// file, docnum, segnum, then for each ancestor of `segment` in its IDoc type
// (from the top) its SEGNUM and, when qualified, its qualifier (columns named
// TYPE.FIELD), then a column per field of `segment`. The IDoc type is the
// first of `types` that holds `segment`; without one the definition of
// `segment` in `set` gives the fields, and there are no ancestor columns.
// Throws EVarnelError when neither knows `segment`.
[[nodiscard]] std::unique_ptr<TCsvExport> MakeSegmentCsvExport(TCsvWrite write, const std::string& segment,
                                                               const TIDocTypes& types, TIDoc& set);

// The IDoc types as a table: idoc_type, path (segment types from the top),
// segment, definition, field, offset (from 1), length, kind (as the
// structure file writes it), min, max (occurrences), mandatory, description.
// Returns false when a write failed.
[[nodiscard]] bool WriteTypeCsv(const TIDocTypes& types, TCsvWrite write);

}  // namespace varnel
