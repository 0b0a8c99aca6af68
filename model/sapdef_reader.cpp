// Reads an IDoc flat file record window by record window, over a large
// buffered input instead of one system call per record.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <unordered_map>

#include "codepage.h"
#include "filestreams.h"
#include "sapdef.h"
#include "textarena.h"
#include "utf8text.h"

namespace varnel {

namespace {

constexpr int64_t kDataRecordLength = DataRecordLength;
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
      const int64_t got = file_.ReadAt(buffer_.data() + bufLen_, buffer_.size() - static_cast<size_t>(bufLen_),
                                       bufStart_ + bufLen_);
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

// The delimiter of a file: the line end that ends its first line (CR LF, LF or
// CR alone), looked for in its first 64 KiB; "" when there is none.
std::string_view DetectDelimiter(std::string_view head) {
  const size_t end = head.find_first_of("\r\n");
  if (end == std::string_view::npos) return {};
  if (head[end] == '\n') return "\n";
  return end + 1 < head.size() && head[end + 1] == '\n' ? std::string_view("\r\n") : std::string_view("\r");
}

constexpr std::string_view kControlRecord = ControlRecordName;

// The record name: the first 30 characters, cut before the first blank,
// trimmed of control characters at both ends. A name that begins with
// EDI_DC40 is the control record's, whatever follows: Unicode systems write
// the table name EDI_DC40_U, which leaves no blank before the client.
std::string_view RecordName(std::string_view text, bool utf8) {
  std::string_view head = text.substr(0, utf8 ? utf8::BytesOfChars(text, 30) : std::min<size_t>(text.size(), 30));
  size_t blank = head.find(' ');
  if (blank != std::string_view::npos) head = head.substr(0, blank);
  head = TrimControl(head);
  if (head.size() > kControlRecord.size() && head.substr(0, kControlRecord.size()) == kControlRecord)
    return kControlRecord;
  return head;
}

// A record window: its bytes and the number of characters they hold.
struct Window {
  std::string_view bytes;
  int64_t chars;
};

}  // namespace

// Reads one file against a definition set; the friend of TIDoc that fills a
// new document's records directly.
class TIDocReader {
 public:
  explicit TIDocReader(TIDoc& set) : set_(set) {}

  std::unique_ptr<TIDoc> Read(const std::string& fileName) {
    // Only ordinary files are read: a folder or a pipe reads as a file that
    // cannot be opened instead of failing or blocking.
    platform::TInputFile fd;
    const int64_t size = fd.Open(fileName) ? fd.Size() : -1;
    if (set_.onReadProgress_) set_.onReadProgress_(-1, size);
    if (!fd.IsOpen()) return TIDoc::Create();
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
    TIDocRecord* definition;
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
    TIDocRecord& def = set_.FindDefinition(name);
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
    } else if (def.generic_ && !(def.extra_ && def.name_ == &def.extra_->name)) {
      entry.name = def.name_;  // in the set's generic names, which the document keeps
    } else {
      entry.name = &doc.ownNames_.emplace_back(def.Name());
    }
    if (blank || (def.generic_ && genericCached_ >= kGenericNamesRemembered)) {
      scratch_ = entry;
      return scratch_;
    }
    if (def.generic_) ++genericCached_;
    const auto it = cache_.emplace(std::string(name), entry).first;
    recent = {&it->first, &it->second};
    return it->second;
  }

  // Reads the records. Windows, record lengths and delimiter positions count
  // characters; with single-byte code pages a character is a byte, with a
  // UTF-8 IDoc code page the file position moves by the bytes they take.
  // Every record keeps the bytes it was read from and its line end.
  std::unique_ptr<TIDoc> ReadRecords(platform::TInputFile& fd, int64_t fileSize, const TCodePage& pages) {
    auto result = TIDoc::Create();
    TIDoc& doc = *result;
    doc.codePage_ = pages;
    cache_.clear();
    recent_.fill({});
    genericCached_ = 0;
    // Records are counted from the file's size: a guess on the high side, whose
    // pages are not touched unless records come to fill them.
    doc.records_.reserve(static_cast<size_t>(std::clamp<int64_t>(fileSize / 128, 16, int64_t{1} << 26)));
    WindowedFile file(fd, fileSize);
    const uint32_t external = pages.External & 0xFFFF;
    const uint32_t internal = pages.Internal & 0xFFFF;
    const bool extUtf8 = external == utf8::CodePage;
    const bool intUtf8 = internal == utf8::CodePage;
    const bool convert = internal != external;
    std::unique_ptr<platform::CodePageConverter> converter;
    if (convert) converter = std::make_unique<platform::CodePageConverter>(external, internal);
    auto arena = std::make_shared<TTextArena>();
    doc.arena_ = arena;
    std::string converted;
    utf8::TScan scan;

    auto windowAt = [&](int64_t pos, int64_t chars) -> Window {
      if (!extUtf8) {
        const std::string_view w = file.Window(pos, chars);
        return {w, static_cast<int64_t>(w.size())};
      }
      // Enough bytes for `chars` characters of up to four bytes each.
      const std::string_view w = file.Window(pos, chars * 4);
      size_t found = 0;
      const size_t bytes = utf8::BytesOfChars(w, static_cast<size_t>(chars), &found);
      return {w.substr(0, bytes), static_cast<int64_t>(found)};
    };
    auto bytesOfChars = [&](std::string_view text, int64_t chars) -> size_t {
      if (!extUtf8) return static_cast<size_t>(std::min<int64_t>(chars, static_cast<int64_t>(text.size())));
      return utf8::BytesOfChars(text, static_cast<size_t>(chars));
    };

    const int64_t controlLength = Lookup(kControlRecord, doc).definition->TotalLength();
    int64_t L = controlLength;
    int64_t pos = 0;
    // A UTF-8 byte-order mark is not part of the first record.
    if (extUtf8 && file.Window(0, 3) == "\xEF\xBB\xBF") pos = 3;
    const int64_t start = pos;
    // Each file's own delimiter: nothing is carried over from an earlier read.
    // (No more than the file holds: a small file keeps its small buffer.)
    std::string delimiter(DetectDelimiter(file.Window(pos, std::min(int64_t{64} << 10, fileSize - pos))));
    const bool delimited = !delimiter.empty();
    bool terminated = false;
    int64_t lastPos = 0;
    Window window = windowAt(pos, L + kWindowExtra);
    // The last bytes of a file form a record as long as they hold more than
    // line ends and blanks: a short last segment is not lost.
    while (window.chars > kWindowExtra + 1 || (doc.Count() > 0 && !TrimControl(window.bytes).empty())) {
      const std::string_view w = window.bytes;
      size_t found = delimiter.empty()        ? std::string_view::npos
                     : delimiter.size() == 1 ? w.find(delimiter[0])
                                             : w.find(delimiter);
      if (found == std::string_view::npos && delimiter == "\r\n") {
        delimiter = "\n";
        found = w.find('\n');
      }
      std::string_view raw;
      int64_t next;
      if (found != std::string_view::npos) {
        raw = w.substr(0, found);
        next = pos + static_cast<int64_t>(found) + static_cast<int64_t>(delimiter.size());
        terminated = true;
      } else {
        raw = w.substr(0, bytesOfChars(w, L));
        next = pos + static_cast<int64_t>(raw.size());
      }
      std::string_view text = Convert(raw, convert, converter.get(), converted);
      const std::string_view name = RecordName(text, intUtf8);
      if (set_.onReadProgress_) set_.onReadProgress_(next - lastPos, -1);
      lastPos = next;
      // A later control record of a fixed-length file: the next record starts
      // right after the control record's own length.
      if (L == kDataRecordLength && found == std::string_view::npos && name == kControlRecord) {
        raw = raw.substr(0, bytesOfChars(raw, controlLength));
        next = pos + static_cast<int64_t>(raw.size());
        text = Convert(raw, convert, converter.get(), converted);
      }
      if (doc.Count() == 0) doc.lacksControlRecord_ = name != kControlRecord;
      // Once a byte that starts no UTF-8 sequence was seen the file is not
      // UTF-8, whatever follows: the rest is not scanned.
      if (!scan.Invalid) utf8::Scan(raw, scan);
      const Entry& entry = Lookup(name, doc);
      // Records are kept without their blank fill: positions beyond the text
      // read as blanks, and the fill of the bytes read is kept as a count.
      const std::string_view rawTrimmed = TrimRightBlanks(raw);
      const std::string_view storedRaw = arena->Store(rawTrimmed);
      const std::string_view stored = convert ? arena->Store(TrimRightBlanks(text)) : storedRaw;
      std::unique_ptr<TIDocRecord, TRecordDelete> record(new (doc.RecordRoom()) TIDocRecord(
          entry.name, entry.definition->IsDataRecord(), entry.layout, stored));
      record->pooled_ = true;
      const TLineEnd end =
          found != std::string_view::npos ? LineEndOf(delimiter) : (delimited ? TLineEnd::None : TLineEnd::Fixed);
      record->SetRaw(storedRaw, static_cast<int32_t>(raw.size() - rawTrimmed.size()), end);
      doc.AppendRecord(record.release());
      L = kDataRecordLength;
      pos = next;
      window = windowAt(pos, L + kWindowExtra);
    }
    // Records of generic definitions are named by the set's generic names.
    doc.genericNames_ = set_.genericNames_;
    doc.sawMultiByteUtf8_ = scan.MultiByte;
    doc.sawInvalidUtf8_ = scan.Invalid;
    // What follows the last record: line ends and blanks too short for one.
    // (Copied at once: the next window may refill the buffer it lies in.)
    const std::string rest(file.Window(pos, std::max<int64_t>(0, fileSize - pos)));
    doc.complete_ = !file.Failed() && pos + static_cast<int64_t>(rest.size()) >= fileSize;
    const std::string used = terminated ? delimiter : std::string();
    doc.SetFileEnds(start > 0 ? std::string_view("\xEF\xBB\xBF") : std::string_view(),
                    doc.complete_ ? std::string_view(rest) : std::string_view(), used);
    doc.delimiter_ = used;
    return result;
  }

  static std::string_view Convert(std::string_view raw, bool convert, platform::CodePageConverter* converter,
                                  std::string& converted) {
    if (!convert) return raw;
    converted.clear();
    converter->Convert(raw, converted);
    return converted;
  }

  // Only trailing blanks are dropped (they read back as blanks); other
  // control characters stay, so the text is kept exactly otherwise.
  static std::string_view TrimRightBlanks(std::string_view text) {
    size_t n = text.size();
    while (n > 0 && text[n - 1] == ' ') --n;
    return text.substr(0, n);
  }

  TIDoc& set_;
  std::unordered_map<std::string, Entry, NameHash, std::equal_to<>> cache_;
  size_t genericCached_ = 0;
  std::array<Recent, kRecent> recent_{};
  std::unordered_map<const TIDocRecord*, std::shared_ptr<const TRecordLayout>> layouts_;
  Entry scratch_{};
};

std::unique_ptr<TIDoc> TIDoc::ReadIDocFile(const std::string& fileName) {
  TIDocReader reader(*this);
  return reader.Read(fileName);
}

}  // namespace varnel
