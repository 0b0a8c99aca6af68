// Writes a document as an IDoc flat file. The output goes to a temporary file
// beside the target, which replaces the target only when every byte was
// written, so a failing write never leaves a truncated file.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "codepage.h"
#include "filestreams.h"
#include "sapdef.h"
#include "utf8text.h"

namespace varnel {

namespace {

constexpr size_t kFlushSize = size_t{1} << 20;

class OutputFile {
 public:
  // Creates a temporary file in the target's folder; ok() tells whether it worked.
  explicit OutputFile(const std::string& target) : ok_(file_.Create(target)) {}

  [[nodiscard]] bool ok() const { return ok_; }

  void Append(std::string_view bytes) {
    buffer_.append(bytes);
    FlushIfFull();
  }
  // The pending output, for callers that build a record in place.
  std::string& Buffer() { return buffer_; }
  void FlushIfFull() {
    if (buffer_.size() >= kFlushSize) Flush();
  }

  // Writes what is left and puts the file in the target's place.
  bool Commit() {
    Flush();
    return file_.Commit();
  }

 private:
  void Flush() {
    file_.Write(buffer_.data(), buffer_.size());
    buffer_.clear();
  }

  platform::TReplacementFile file_;
  bool ok_;
  std::string buffer_;
};

}  // namespace

struct TRecordBytes::Converters {
  platform::CodePageConverter toExternal;
  Converters(uint32_t from, uint32_t to) : toExternal(from, to) {}
};

TRecordBytes::TRecordBytes(uint32_t internal, uint32_t external)
    : internal_(internal & 0xFFFF), external_(external & 0xFFFF) {
  convert_ = internal_ != external_;
  extUtf8_ = external_ == utf8::CodePage;
  const auto charUnit = [](uint32_t page) {
    return page == utf8::CodePage || !platform::IsMultiByteCodePage(platform::ResolveCodePage(page));
  };
  unitChars_ = !convert_ || (charUnit(internal_) && charUnit(external_));
  if (convert_) conv_ = std::make_unique<Converters>(internal_, external_);
}

TRecordBytes::~TRecordBytes() = default;

int64_t TRecordBytes::TextWidth(std::string_view bytes) const {
  const std::string_view text = TrimRightControl(bytes);
  return static_cast<int64_t>(extUtf8_ ? utf8::CountChars(text) : text.size());
}

void TRecordBytes::Append(const TIDocRecord& record, std::string& out) {
  if (record.HasRaw() && record.ChangedFields(changed_)) {
    if (changed_.empty()) {
      out.append(record.RawText());
      out.append(static_cast<size_t>(std::max(record.RawPadding(), 0)), ' ');
    } else {
      Splice(record, changed_, out);
    }
    return;
  }
  // A record built field by field: its fields padded to their widths.
  if (!convert_) {
    record.AppendPaddedFields(out);
    return;
  }
  scratch_.clear();
  record.AppendPaddedFields(scratch_);
  conv_->toExternal.Convert(scratch_, out);
}

void TRecordBytes::Splice(const TIDocRecord& record, const std::vector<int32_t>& changed, std::string& out) {
  const bool intUtf8 = internal_ == utf8::CodePage;
  // Byte position of character `chars` in `line` (in the code page `utf8` says).
  const auto byteAt = [](const std::string& line, int64_t chars, bool utf8) -> size_t {
    if (!utf8) return static_cast<size_t>(std::min<int64_t>(chars, static_cast<int64_t>(line.size())));
    return utf8::BytesOfChars(line, static_cast<size_t>(chars));
  };
  const auto charsOf = [](std::string_view text, bool utf8) {
    return static_cast<int64_t>(utf8 ? utf8::CountChars(text) : text.size());
  };
  const auto replace = [&](std::string& line, int64_t offset, int64_t length, std::string_view value, bool utf8) {
    const int64_t have = charsOf(line, utf8);
    if (have < offset + length) line.append(static_cast<size_t>(offset + length - have), ' ');
    const size_t from = byteAt(line, offset, utf8);
    const size_t to = from + byteAt(line.substr(from), length, utf8);
    line.replace(from, to - from, value);
  };
  const auto padded = [&](int32_t index, std::string& value) {
    value.assign(record.FieldValue(index));
    const int64_t width = std::max(record.FieldLength(index), 0);
    const int64_t size = charsOf(value, intUtf8);
    if (size < width) value.append(static_cast<size_t>(width - size), ' ');
  };
  std::string value;
  if (unitChars_) {
    // One character of the values is one character of the file: the changed
    // positions are replaced in the bytes read and nothing else moves.
    std::string line(record.RawText());
    line.append(static_cast<size_t>(std::max(record.RawPadding(), 0)), ' ');
    std::string bytes;
    for (const int32_t i : changed) {
      padded(i, value);
      std::string_view written = value;
      if (convert_) {
        bytes.clear();
        conv_->toExternal.Convert(value, bytes);
        written = bytes;
      }
      replace(line, record.FieldOffset(i) - 1, record.FieldLength(i), written, extUtf8_);
    }
    // A field that reached beyond the bytes read (a trimmed line) makes the
    // record longer only by what its new value needs, not by its blank fill.
    // Counted in the file's characters: a new value may take more bytes than the old one.
    const int64_t readLength = charsOf(record.RawText(), extUtf8_) + std::max(record.RawPadding(), 0);
    int64_t length = charsOf(line, extUtf8_);
    size_t keep = line.size();
    while (length > readLength && line[keep - 1] == ' ') --keep, --length;
    line.resize(keep);
    out.append(line);
    return;
  }
  // Code pages whose characters take a varying number of bytes on one side:
  // the text read is changed in the values' code page and converted whole.
  std::string line(record.SourceText());
  for (const int32_t i : changed) {
    padded(i, value);
    replace(line, record.FieldOffset(i) - 1, record.FieldLength(i), value, intUtf8);
  }
  conv_->toExternal.Convert(line, out);
}

TRecordWidthError TIDoc::FirstRecordBeyondWidth() const {
  TRecordBytes recordBytes(codePage_.Internal, codePage_.External);
  std::string bytes;
  for (int32_t r = 0; r < Count(); ++r) {
    const TIDocRecord& record = Records(r);
    const int32_t width = record.IsDataRecord() ? DataRecordLength : std::max(record.TotalLength(), 0);
    bytes.clear();
    recordBytes.Append(record, bytes);
    if (recordBytes.TextWidth(bytes) > width) return {r, width};
  }
  return {};
}

bool TIDoc::WriteIDocFile(const std::string& fileName) {
  OutputFile out(fileName);
  if (!out.ok()) return false;
  if (onWriteProgress_) onWriteProgress_(-1, Count());
  TRecordBytes recordBytes(codePage_.Internal, codePage_.External);
  const bool extUtf8 = (codePage_.External & 0xFFFF) == utf8::CodePage;
  // The delimiter written after each record: none when it is not used.
  const std::string target = useDelimiter_ ? delimiter_ : std::string();
  out.Append(leading_);
  for (int32_t r = 0; r < Count(); ++r) {
    const TIDocRecord* record = &Records(r);
    std::string& bytes = out.Buffer();
    const size_t start = bytes.size();
    recordBytes.Append(*record, bytes);
    const TLineEnd end = record->HasRaw() ? record->LineEnd() : TLineEnd::None;
    if (useDelimiter_) {
      // A record that ended without a line end in a delimited file (the last
      // one, cut short) keeps ending without one.
      if (!record->HasRaw() || end != TLineEnd::None) bytes.append(target);
    } else if (!record->HasRaw() || end != TLineEnd::Fixed) {
      // Without delimiter every record fills its width; in a UTF-8 file the
      // fill counts characters. Records of a file without delimiters are
      // written as read, a short last one included.
      const std::string_view line(bytes.data() + start, bytes.size() - start);
      const size_t written = extUtf8 ? utf8::CountChars(line) : line.size();
      const size_t width = record->IsDataRecord() ? static_cast<size_t>(DataRecordLength)
                                                  : static_cast<size_t>(std::max(record->TotalLength(), 0));
      if (written < width) bytes.append(width - written, ' ');
    }
    out.FlushIfFull();
    if (onWriteProgress_) onWriteProgress_(1, -1);
  }
  // What followed the last record: as read, its line ends in the delimiter written.
  if (target == sourceDelimiter_ || sourceDelimiter_.empty()) {
    out.Append(trailing_);
  } else {
    std::string trailing;
    for (size_t i = 0; i < trailing_.size();) {
      if (trailing_.compare(i, sourceDelimiter_.size(), sourceDelimiter_) == 0) {
        trailing += target;
        i += sourceDelimiter_.size();
      } else {
        trailing += trailing_[i++];
      }
    }
    out.Append(trailing);
  }
  return out.Commit();
}

}  // namespace varnel
