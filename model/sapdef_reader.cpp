// Reads an IDoc flat file record window by record window, over a large
// buffered input instead of one system call per record.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "codepage.h"
#include "filestreams.h"
#include "sapdef.h"
#include "textarena.h"
#include "utf8text.h"

namespace varnel {

namespace {

constexpr int64_t kWindowExtra = 64;
// Small enough to stay in the cache between the read that fills it and the
// copy of its records into the document.
constexpr int64_t kBufferSize = int64_t{256} << 10;

// Buffered, positioned access to an open file: Window(pos, n) gives the bytes
// at [pos, pos + n), shorter at the end of the file. A failing read counts as
// the end of the file.
class WindowedFile {
 public:
  // A small file gets a buffer of its own size, not a large one to clear.
  WindowedFile(platform::TInputFile& file, int64_t fileSize)
      : file_(file), buffer_(static_cast<size_t>(std::clamp<int64_t>(fileSize + 1, 8192, kBufferSize))) {}

  std::string_view Window(int64_t pos, int64_t n) {
    // Most windows lie in the buffer.
    const int64_t at = pos - bufStart_;
    if (at >= 0 && n >= 0 && at + n <= bufLen_) return {buffer_.data() + at, static_cast<size_t>(n)};
    const bool inside = pos >= bufStart_ && pos <= bufStart_ + bufLen_;
    if (!(inside && (pos + n <= bufStart_ + bufLen_ || eof_))) Fill(pos, n);
    const int64_t from = pos - bufStart_;
    if (from < 0 || from >= bufLen_) return {};
    const int64_t len = std::min<int64_t>(n, bufLen_ - from);
    return {buffer_.data() + from, static_cast<size_t>(len)};
  }
  // Whether a read failed (it counted as the end of the file).
  [[nodiscard]] bool Failed() const { return failed_; }

 private:
  void Fill(int64_t pos, int64_t n) {
    if (static_cast<size_t>(n) > buffer_.size()) buffer_.resize(static_cast<size_t>(n));
    // Keep what is already buffered from `pos` on and read the rest after it.
    int64_t keep = 0;
    if (pos >= bufStart_ && pos < bufStart_ + bufLen_) {
      keep = bufStart_ + bufLen_ - pos;
      std::memmove(buffer_.data(), buffer_.data() + (pos - bufStart_), static_cast<size_t>(keep));
    }
    bufStart_ = pos;
    bufLen_ = keep;
    eof_ = false;
    while (bufLen_ < static_cast<int64_t>(buffer_.size())) {
      const int64_t got =
          file_.ReadAt(buffer_.data() + bufLen_, buffer_.size() - static_cast<size_t>(bufLen_), bufStart_ + bufLen_);
      if (got < 0) failed_ = true;
      if (got <= 0) {
        eof_ = true;
        break;
      }
      bufLen_ += got;
    }
  }

  platform::TInputFile& file_;
  std::vector<char> buffer_;
  int64_t bufStart_ = 0;
  int64_t bufLen_ = 0;
  bool eof_ = false;
  bool failed_ = false;
};

// The delimiter of a file: the line end that ends its first line (CR LF, LF
// CR, LF or CR alone), looked for in its first 64 KiB; "" when there is none.
std::string_view DetectDelimiter(std::string_view head) {
  if (head.empty()) return {};  // (an empty file's view has no address to search)
  // The first LF, then a CR before it (a file without line ends is searched
  // whole, so the library's search does it).
  const auto* lf = static_cast<const char*>(std::memchr(head.data(), '\n', head.size()));
  const size_t lfAt = lf != nullptr ? static_cast<size_t>(lf - head.data()) : head.size();
  const auto* cr = static_cast<const char*>(std::memchr(head.data(), '\r', lfAt));
  if (cr == nullptr) {
    if (lf == nullptr) return {};
    // A CR right after the first LF ends the line with it: read as LF, every
    // later record would start with the CR and its fields shift by one.
    return lfAt + 1 < head.size() && head[lfAt + 1] == '\r' ? std::string_view("\n\r") : std::string_view("\n");
  }
  const auto end = static_cast<size_t>(cr - head.data());
  return end + 1 < head.size() && head[end + 1] == '\n' ? std::string_view("\r\n") : std::string_view("\r");
}

// The record name: the first 30 characters, cut before the first blank,
// trimmed of control characters at both ends. A name that begins with
// EDI_DC40 is the control record's, whatever follows: Unicode systems write
// the table name EDI_DC40_U, which leaves no blank before the client.
std::string_view RecordName(std::string_view text, bool utf8) {
  std::string_view head = text.substr(0, utf8 ? utf8::BytesOfChars(text, 30) : std::min<size_t>(text.size(), 30));
  size_t blank = head.find(' ');
  if (blank != std::string_view::npos) head = head.substr(0, blank);
  head = TrimControl(head);
  if (head.size() > ControlRecordName.size() && head.substr(0, ControlRecordName.size()) == ControlRecordName)
    return ControlRecordName;
  return head;
}

// A record window: its bytes and the number of characters they hold.
struct Window {
  std::string_view bytes;
  int64_t chars;
};

// One record cut from the file: the bytes read, their text in the internal
// code page, where the next record starts and how this one ended.
struct TCutRecord {
  std::string_view raw;
  std::string_view text;
  int64_t next = 0;
  bool delimited = false;  // ended by the delimiter, not by its window's length
};

// Cuts a file into record windows. Windows, record lengths and delimiter
// positions count characters; with single-byte code pages a character is a
// byte, with a UTF-8 file the position moves by the bytes they take.
class TRecordCutter {
 public:
  TRecordCutter(platform::TInputFile& fd, int64_t fileSize, const TCodePage& pages)
      : file_(fd, fileSize),
        fileSize_(fileSize),
        extUtf8_((pages.External & 0xFFFF) == utf8::CodePage),
        convert_((pages.Internal & 0xFFFF) != (pages.External & 0xFFFF)) {
    if (convert_)
      converter_ = std::make_unique<platform::CodePageConverter>(pages.External & 0xFFFF, pages.Internal & 0xFFFF);
    // A UTF-8 byte-order mark is not part of the first record.
    if (extUtf8_ && file_.Window(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    start_ = pos_;
    // Each file's own delimiter: nothing is carried over from an earlier read.
    // (No more than the file holds: a small file keeps its small buffer.)
    delimiter_ = DetectDelimiter(file_.Window(pos_, std::min(int64_t{64} << 10, fileSize - pos_)));
    delimiterEnd_ = LineEndOf(delimiter_);
    delimitedFile_ = !delimiter_.empty();
  }

  // Whether a record of up to `chars` characters starts at the position. The
  // last bytes of a file form a record as long as they hold more than line
  // ends and blanks: a short last segment is not lost.
  bool HasRecord(int64_t chars, bool afterFirst) {
    window_ = WindowAt(pos_, chars + kWindowExtra);
    return window_.chars > kWindowExtra + 1 || (afterFirst && !TrimControl(window_.bytes).empty());
  }

  // The record in the window HasRecord looked at: up to the delimiter, or
  // `chars` characters when there is none in the window.
  TCutRecord Cut(int64_t chars) {
    const std::string_view w = window_.bytes;
    size_t found = delimiter_.empty()       ? std::string_view::npos
                   : delimiter_.size() == 1 ? w.find(delimiter_[0])
                                            : w.find(delimiter_);
    if (found == std::string_view::npos && delimiter_ == "\r\n") {
      delimiter_ = "\n";
      delimiterEnd_ = TLineEnd::Lf;
      found = w.find('\n');
    }
    TCutRecord record;
    if (found != std::string_view::npos) {
      record.raw = w.substr(0, found);
      record.next = pos_ + static_cast<int64_t>(found) + static_cast<int64_t>(delimiter_.size());
      record.delimited = true;
      terminated_ = true;
    } else {
      record.raw = w.substr(0, BytesOfChars(w, chars));
      record.next = pos_ + static_cast<int64_t>(record.raw.size());
    }
    record.text = Convert(record.raw);
    return record;
  }

  // Shortens a record cut without a delimiter to `chars` characters.
  void Shorten(TCutRecord& record, int64_t chars) {
    record.raw = record.raw.substr(0, BytesOfChars(record.raw, chars));
    record.next = pos_ + static_cast<int64_t>(record.raw.size());
    record.text = Convert(record.raw);
  }

  void MoveTo(int64_t pos) { pos_ = pos; }

  [[nodiscard]] bool Converts() const { return convert_; }
  // The characters of a record's bytes as the file counts them.
  [[nodiscard]] int64_t CharsOf(std::string_view raw) const {
    return extUtf8_ ? static_cast<int64_t>(utf8::CountChars(raw)) : static_cast<int64_t>(raw.size());
  }
  // Whether the file's records are ended by a delimiter, not by their widths.
  [[nodiscard]] bool Delimited() const { return delimitedFile_; }
  [[nodiscard]] int64_t FileSize() const { return fileSize_; }
  [[nodiscard]] TLineEnd LineEnd(const TCutRecord& record) const {
    if (record.delimited) return delimiterEnd_;
    return delimitedFile_ ? TLineEnd::None : TLineEnd::Fixed;
  }
  // The delimiter that ended records: empty when none did.
  [[nodiscard]] std::string UsedDelimiter() const { return terminated_ ? delimiter_ : std::string(); }
  [[nodiscard]] bool HadByteOrderMark() const { return start_ > 0; }
  // What follows the last record (copied at once: the next window may refill
  // the buffer it lies in), and whether the file was read to its end.
  [[nodiscard]] std::string Rest() { return std::string(file_.Window(pos_, std::max<int64_t>(0, fileSize_ - pos_))); }
  [[nodiscard]] bool ReadToEnd(const std::string& rest) const {
    return !file_.Failed() && pos_ + static_cast<int64_t>(rest.size()) >= fileSize_;
  }

 private:
  Window WindowAt(int64_t pos, int64_t chars) {
    if (!extUtf8_) {
      const std::string_view w = file_.Window(pos, chars);
      return {w, static_cast<int64_t>(w.size())};
    }
    // Enough bytes for `chars` characters of up to four bytes each.
    const std::string_view w = file_.Window(pos, chars * 4);
    size_t found = 0;
    // A record that ends in the delimiter within the window: its characters
    // are counted only as far as the delimiter and the few that tell a record
    // from the end of the file, not over the whole window (a file of short
    // lines would count a thousand characters for each). The delimiter's
    // bytes continue no UTF-8 sequence, so the count stops right after it.
    if (const size_t end = delimiter_.empty() ? std::string_view::npos : w.find(delimiter_);
        end != std::string_view::npos) {
      const size_t upto = end + delimiter_.size();
      const size_t head = utf8::BytesOfChars(w.substr(0, upto), static_cast<size_t>(chars), &found);
      if (head == upto) {
        const auto least = static_cast<size_t>(std::min<int64_t>(chars, kWindowExtra + 2));
        if (found >= least) return {w.substr(0, head), static_cast<int64_t>(found)};
        const size_t bytes = utf8::BytesOfChars(w, least, &found);
        return {w.substr(0, bytes), static_cast<int64_t>(found)};
      }
    }
    const size_t bytes = utf8::BytesOfChars(w, static_cast<size_t>(chars), &found);
    return {w.substr(0, bytes), static_cast<int64_t>(found)};
  }
  [[nodiscard]] size_t BytesOfChars(std::string_view text, int64_t chars) const {
    if (!extUtf8_) return static_cast<size_t>(std::min<int64_t>(chars, static_cast<int64_t>(text.size())));
    return utf8::BytesOfChars(text, static_cast<size_t>(chars));
  }
  std::string_view Convert(std::string_view raw) {
    if (!convert_) return raw;
    converted_.clear();
    converter_->Convert(raw, converted_);
    return converted_;
  }

  WindowedFile file_;
  const int64_t fileSize_;
  const bool extUtf8_;
  const bool convert_;
  std::unique_ptr<platform::CodePageConverter> converter_;
  std::string converted_;
  std::string delimiter_;
  TLineEnd delimiterEnd_ = TLineEnd::Fixed;  // what ends a record the delimiter ends
  bool delimitedFile_ = false;
  bool terminated_ = false;
  int64_t pos_ = 0;
  int64_t start_ = 0;
  Window window_{};
};

}  // namespace

// Reads one file against a definition set; the friend of TIDoc that fills a
// new document's records directly.
class TIDocReader {
 public:
  explicit TIDocReader(TIDoc& set, TRecordSink* sink = nullptr, bool keepTexts = true)
      : set_(set), sink_(sink), keepTexts_(keepTexts || sink == nullptr) {}

  std::unique_ptr<TIDoc> Read(const std::string& fileName) {
    // Only ordinary files are read: a folder or a pipe reads as a file that
    // cannot be opened instead of failing or blocking.
    platform::TInputFile fd;
    (void)fd.Open(fileName);
    return Read(fd);
  }

  std::unique_ptr<TIDoc> Read(platform::TInputFile& fd) {
    const int64_t size = fd.IsOpen() ? fd.Size() : -1;
    if (set_.onReadProgress_) set_.onReadProgress_(-1, size);
    if (!fd.IsOpen()) {
      auto empty = TIDoc::Create();
      if (sink_) sink_->Begin(*empty);
      return empty;
    }
    const TCodePage pages = set_.codePage_;
    auto doc = ReadRecords(fd, size, pages);
    // With the default IDoc code page, a file that is UTF-8 (it holds
    // multi-byte sequences and nothing that is not UTF-8) is read as such;
    // values are then held in UTF-8 too, unless a code page is set for them.
    if ((pages.External & 0xFFFF) == 0 && doc->LooksLikeUtf8()) {
      TCodePage utf8Pages = pages;
      utf8Pages.External = utf8::CodePage;
      if ((pages.Internal & 0xFFFF) == 0) utf8Pages.Internal = utf8::CodePage;
      // Generic definitions made meanwhile count the characters of their names.
      struct Restore {
        TIDoc& set;
        TCodePage pages;
        ~Restore() { set.codePage_ = pages; }
      } restore{set_, pages};
      set_.codePage_ = utf8Pages;
      if (set_.onReadProgress_) set_.onReadProgress_(-1, size);
      doc = ReadRecords(fd, size, utf8Pages);
      doc->readAsUtf8_ = true;
    }
    return doc;
  }

 private:
  // Definition, field layout and record name for a name read, looked up once
  // per name and read. Blank names are not remembered: each one registers
  // another generic definition, as the lookup itself does. Nor are more than
  // a few thousand names of generic definitions: in a file of random bytes
  // every name is new, and the set's own lookup of them is quick.
  struct Entry {
    const TIDocRecord* definition;  // for a generic definition: GenericShape()
    std::shared_ptr<const TRecordLayout> layout;
    const std::string* name;  // outlives the document's records
  };
  static constexpr size_t kGenericNamesRemembered = 4096;

  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };

  // A few names looked up last, found by a hash of their last bytes (where
  // segment names differ) before the full hash of the table.
  struct Recent {
    const std::string* name = nullptr;
    const Entry* entry = nullptr;
  };
  static constexpr size_t kRecent = 64;
  static size_t RecentSlot(std::string_view name) {
    size_t h = name.size();
    for (size_t i = name.size() > 8 ? name.size() - 8 : 0; i < name.size(); ++i)
      h = h * 131 + static_cast<unsigned char>(name[i]);
    return h % kRecent;
  }

  const Entry& Lookup(std::string_view name, TIDoc& doc) {
    Recent& recent = recent_[RecentSlot(name)];
    if (recent.name != nullptr && *recent.name == name) return *recent.entry;
    const bool blank = TrimControl(name).empty();
    if (!blank) {
      auto it = cache_.find(name);
      if (it != cache_.end()) {
        recent = {&it->first, &it->second};
        return it->second;
      }
    }
    const TIDoc::TDefinitionRef found = set_.FindDefinitionRef(name);
    if (found.record == nullptr) {
      // A generic definition without record object: the shape all of them
      // share, and the name in the set's generic names.
      const TIDocRecord& shape = TIDoc::GenericShape();
      return Remember(name, Entry{&shape, shape.layout_, found.genericName}, true, blank);
    }
    TIDocRecord& def = *found.record;
    Entry entry{&def, nullptr, nullptr};
    if (!def.fields_ && def.layout_) {
      entry.layout = def.layout_;
    } else {
      auto lit = layouts_.find(&def);
      if (lit == layouts_.end()) lit = layouts_.emplace(&def, TRecordLayout::FromDefinition(def)).first;
      entry.layout = lit->second;
    }
    if (entry.layout->Name == def.Name()) {
      entry.name = &entry.layout->Name;
      // Records handed to a sink are gone after the read; their names must not be.
      if (sink_ && namedBy_.insert(entry.layout.get()).second) doc.nameLayouts_.push_back(entry.layout);
    } else if (def.generic_ && !(def.extra_ && def.name_ == &def.extra_->name)) {
      entry.name = def.name_;  // in the set's generic names, which the document keeps
    } else {
      entry.name = &doc.ownNames_.emplace_back(def.Name());
    }
    return Remember(name, entry, def.generic_, blank);
  }

  const Entry& Remember(std::string_view name, const Entry& entry, bool generic, bool blank) {
    if (blank || (generic && genericCached_ >= kGenericNamesRemembered)) {
      scratch_ = entry;
      return scratch_;
    }
    if (generic) ++genericCached_;
    const auto it = cache_.emplace(std::string(name), entry).first;
    recent_[RecentSlot(name)] = {&it->first, &it->second};
    return it->second;
  }

  // Reads the records. Every record keeps the bytes it was read from and its
  // line end.
  std::unique_ptr<TIDoc> ReadRecords(platform::TInputFile& fd, int64_t fileSize, const TCodePage& pages) {
    auto result = NewDocument(fileSize, pages);
    TIDoc& doc = *result;
    if (sink_) sink_->Begin(doc);
    TRecordCutter cutter(fd, fileSize, pages);
    TTextArena& arena = *doc.arena_;
    const bool intUtf8 = (pages.Internal & 0xFFFF) == utf8::CodePage;
    utf8::TScan scan;
    const int64_t controlLength = Lookup(ControlRecordName, doc).definition->TotalLength();
    int64_t length = controlLength;
    int64_t lastPos = 0;
    int64_t count = 0;
    while (cutter.HasRecord(length, count > 0)) {
      TCutRecord record = cutter.Cut(length);
      const std::string_view name = RecordName(record.text, intUtf8);
      if (set_.onReadProgress_) set_.onReadProgress_(record.next - lastPos, -1);
      lastPos = record.next;
      // A later control record of a fixed-length file: the next record starts
      // right after the control record's own length.
      int64_t width = length;
      if (length == DataRecordLength && !record.delimited && name == ControlRecordName) {
        cutter.Shorten(record, controlLength);
        width = controlLength;
      }
      // Records of a file without delimiters fill their widths: a last one
      // that ends with the file before it is whole was cut off there.
      if (!cutter.Delimited() && record.next >= cutter.FileSize())
        NoteCutShort(doc, cutter, record, name, width, count);
      if (count == 0) doc.lacksControlRecord_ = name != ControlRecordName;
      // Once a byte that starts no UTF-8 sequence was seen the file is not
      // UTF-8, whatever follows: the rest is not scanned.
      if (!scan.Invalid) utf8::Scan(record.raw, scan);
      AppendRecord(doc, arena, record, cutter, Lookup(name, doc), count);
      ++count;
      length = DataRecordLength;
      cutter.MoveTo(record.next);
    }
    FinishDocument(doc, cutter, scan);
    return result;
  }

  static void NoteCutShort(TIDoc& doc, const TRecordCutter& cutter, const TCutRecord& record, std::string_view name,
                           int64_t width, int64_t index) {
    const int64_t chars = cutter.CharsOf(record.raw);
    if (chars >= width) return;
    doc.cutShort_ = {index, std::string(name), chars, width};
  }

  // An empty document of the code pages, its lookups cleared for a new read.
  std::unique_ptr<TIDoc> NewDocument(int64_t fileSize, const TCodePage& pages) {
    auto doc = TIDoc::Create();
    doc->codePage_ = pages;
    doc->arena_ = std::make_shared<TTextArena>();
    // Records are counted from the file's size: a guess on the high side, whose
    // pages are not touched unless records come to fill them.
    if (!sink_) doc->records_.reserve(static_cast<size_t>(std::clamp<int64_t>(fileSize / 128, 16, int64_t{1} << 26)));
    cache_.clear();
    namedBy_.clear();
    recent_.fill({});
    genericCached_ = 0;
    return doc;
  }

  // Appends a record of `entry`'s definition, or hands it to the sink.
  // Records are kept without their blank fill: positions beyond the text read
  // as blanks, and the fill of the bytes read is kept as a count. Only
  // trailing blanks are dropped; other control characters stay, so the text
  // is kept exactly otherwise.
  void AppendRecord(TIDoc& doc, TTextArena& arena, const TCutRecord& cut, const TRecordCutter& cutter,
                    const Entry& entry, int64_t index) {
    const std::string_view rawTrimmed = TrimRightBlanks(cut.raw);
    const std::string_view storedRaw = keepTexts_ ? arena.Store(rawTrimmed) : rawTrimmed;
    const std::string_view text = cutter.Converts() ? TrimRightBlanks(cut.text) : storedRaw;
    const std::string_view stored = cutter.Converts() && keepTexts_ ? arena.Store(text) : text;
    if (sink_) {
      TIDocRecord record(entry.name, entry.definition->IsDataRecord(), entry.layout, stored);
      record.owner_ = &doc;
      record.SetRaw(storedRaw, static_cast<int32_t>(cut.raw.size() - rawTrimmed.size()), cutter.LineEnd(cut));
      sink_->Take(record, index);
      return;
    }
    std::unique_ptr<TIDocRecord, TRecordDelete> record(
        new (doc.RecordRoom()) TIDocRecord(entry.name, entry.definition->IsDataRecord(), entry.layout, stored));
    record->pooled_ = true;
    record->SetRaw(storedRaw, static_cast<int32_t>(cut.raw.size() - rawTrimmed.size()), cutter.LineEnd(cut));
    doc.AppendRecord(record.release());
  }

  // What the document keeps of the read beside its records: generic names,
  // what the UTF-8 scan saw, the file's ends and its delimiter.
  void FinishDocument(TIDoc& doc, TRecordCutter& cutter, const utf8::TScan& scan) {
    // Records of generic definitions are named by the set's generic names.
    doc.genericNames_ = set_.genericNames_;
    doc.sawMultiByteUtf8_ = scan.MultiByte;
    doc.sawInvalidUtf8_ = scan.Invalid;
    // What follows the last record: line ends and blanks too short for one.
    const std::string rest = cutter.Rest();
    doc.complete_ = cutter.ReadToEnd(rest);
    const std::string used = cutter.UsedDelimiter();
    doc.SetFileEnds(cutter.HadByteOrderMark() ? std::string_view("\xEF\xBB\xBF") : std::string_view(),
                    doc.complete_ ? std::string_view(rest) : std::string_view(), used);
    doc.delimiter_ = used;
  }

  TIDoc& set_;
  TRecordSink* sink_;
  bool keepTexts_;
  std::unordered_map<std::string, Entry, NameHash, std::equal_to<>> cache_;
  size_t genericCached_ = 0;
  std::array<Recent, kRecent> recent_{};
  std::unordered_map<const TIDocRecord*, std::shared_ptr<const TRecordLayout>> layouts_;
  std::unordered_set<const TRecordLayout*> namedBy_;  // layouts in the document's nameLayouts_
  Entry scratch_{};
};

std::unique_ptr<TIDoc> TIDoc::ReadIDocFile(const std::string& fileName) {
  TIDocReader reader(*this);
  return reader.Read(fileName);
}

std::unique_ptr<TIDoc> TIDoc::ReadIDocFile(const std::string& fileName, TRecordSink& sink, bool keepTexts) {
  TIDocReader reader(*this, &sink, keepTexts);
  return reader.Read(fileName);
}

std::unique_ptr<TIDoc> TIDoc::ReadIDocFile(platform::TInputFile& file) {
  TIDocReader reader(*this);
  return reader.Read(file);
}

std::unique_ptr<TIDoc> TIDoc::ReadIDocFile(platform::TInputFile& file, TRecordSink& sink, bool keepTexts) {
  TIDocReader reader(*this, &sink, keepTexts);
  return reader.Read(file);
}

}  // namespace varnel
