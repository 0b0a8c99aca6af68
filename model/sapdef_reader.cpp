// Reads an IDoc flat file record window by record window, over a large
// buffered input instead of one system call per record.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "codepage.h"
#include "sapdef.h"
#include "textarena.h"
#include "utf8text.h"

namespace varnel {

namespace {

constexpr int64_t kDataRecordLength = 1063;
constexpr int64_t kWindowExtra = 64;
constexpr int64_t kBufferSize = int64_t{4} << 20;

// Buffered, positioned access to an open file: Window(pos, n) gives the bytes
// at [pos, pos + n), shorter at the end of the file. A failing read counts as
// the end of the file.
class WindowedFile {
 public:
  // A small file gets a buffer of its own size, not a large one to clear.
  WindowedFile(int fd, int64_t fileSize)
      : fd_(fd), buffer_(static_cast<size_t>(std::clamp<int64_t>(fileSize + 1, 8192, kBufferSize))) {}

  std::string_view Window(int64_t pos, int64_t n) {
    const bool inside = pos >= bufStart_ && pos <= bufStart_ + bufLen_;
    if (!(inside && (pos + n <= bufStart_ + bufLen_ || eof_))) Fill(pos, n);
    const int64_t from = pos - bufStart_;
    if (from < 0 || from >= bufLen_) return {};
    const int64_t len = std::min<int64_t>(n, bufLen_ - from);
    return {buffer_.data() + from, static_cast<size_t>(len)};
  }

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
      ssize_t got = pread(fd_, buffer_.data() + bufLen_, buffer_.size() - static_cast<size_t>(bufLen_),
                          static_cast<off_t>(bufStart_ + bufLen_));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        eof_ = true;
        break;
      }
      bufLen_ += got;
    }
  }

  int fd_;
  std::vector<char> buffer_;
  int64_t bufStart_ = 0;
  int64_t bufLen_ = 0;
  bool eof_ = false;
};

constexpr std::string_view kControlRecord = "EDI_DC40";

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
    auto doc = TIDoc::Create();
    // Non-blocking open, so that a pipe cannot stall the read; the mode is
    // cleared again for ordinary files.
    int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    // Only ordinary files are read: a folder or a pipe reads as a file that
    // cannot be opened instead of failing or blocking.
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
      close(fd);
      fd = -1;
    }
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const int64_t size = fd >= 0 ? static_cast<int64_t>(st.st_size) : -1;
    if (set_.onReadProgress_) set_.onReadProgress_(-1, size);
    if (fd < 0) return doc;
    struct Closer {
      int fd;
      ~Closer() { close(fd); }
    } closer{fd};
    ReadRecords(fd, size, *doc);
    return doc;
  }

 private:
  // Definition and field layout for a record name, looked up once per name
  // and read. Blank names are not remembered: each one registers another
  // generic definition, as the lookup itself does.
  struct Entry {
    TIDocRecord* definition;
    std::shared_ptr<const TRecordLayout> layout;
  };

  const Entry& Lookup(std::string_view name) {
    if (!TrimControl(name).empty()) {
      auto it = cache_.find(std::string(name));
      if (it != cache_.end()) return it->second;
    }
    TIDocRecord& def = set_.FindDefinition(name);
    auto lit = layouts_.find(&def);
    if (lit == layouts_.end()) lit = layouts_.emplace(&def, TRecordLayout::FromDefinition(def)).first;
    Entry entry{&def, lit->second};
    if (TrimControl(name).empty()) {
      scratch_ = entry;
      return scratch_;
    }
    return cache_.emplace(std::string(name), entry).first->second;
  }

  // Reads the records. Windows, record lengths and delimiter positions count
  // characters; with single-byte code pages a character is a byte, with a
  // UTF-8 IDoc code page the file position moves by the bytes they take.
  void ReadRecords(int fd, int64_t fileSize, TIDoc& doc) {
    WindowedFile file(fd, fileSize);
    const uint32_t external = set_.codePage_.External & 0xFFFF;
    const uint32_t internal = set_.codePage_.Internal & 0xFFFF;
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

    const int64_t controlLength = Lookup(kControlRecord).definition->TotalLength();
    int64_t L = controlLength;
    int64_t pos = 0;
    // A UTF-8 byte-order mark is not part of the first record.
    if (extUtf8 && file.Window(0, 3) == "\xEF\xBB\xBF") pos = 3;
    int64_t lastPos = 0;
    Window window = windowAt(pos, L + kWindowExtra);
    // The last bytes of a file form a record as long as they hold more than
    // line ends and blanks: a short last segment is not lost.
    while (window.chars > kWindowExtra + 1 || (doc.Count() > 0 && !TrimControl(window.bytes).empty())) {
      const std::string_view w = window.bytes;
      size_t found = set_.delimiter_.empty() ? std::string_view::npos : w.find(set_.delimiter_);
      if (found == std::string_view::npos && set_.delimiter_ == "\r\n") {
        set_.delimiter_ = "\n";
        doc.delimiter_ = '\n';  // a char: a literal here meets a false -Wrestrict of GCC 12 at -O3
        found = w.find('\n');
      }
      std::string_view text;
      int64_t next;
      if (found != std::string_view::npos) {
        text = w.substr(0, found);
        next = pos + static_cast<int64_t>(found) + set_.DelimiterLength();
      } else {
        doc.delimiter_.clear();
        text = w.substr(0, bytesOfChars(w, L));
        next = pos + static_cast<int64_t>(text.size());
      }
      if (set_.onReadProgress_) set_.onReadProgress_(next - lastPos, -1);
      lastPos = next;
      const std::string_view raw = text;
      utf8::Scan(raw, scan);
      if (convert) {
        converted.clear();
        converter->Convert(text, converted);
        text = converted;
      }
      const std::string_view name = RecordName(text, intUtf8);
      // A later control record of a fixed-length file: the next record starts
      // right after the control record's own length.
      if (L == kDataRecordLength && found == std::string_view::npos && name == kControlRecord)
        next = pos + static_cast<int64_t>(bytesOfChars(raw, controlLength));
      const Entry& entry = Lookup(name);
      // Records are kept without their blank fill: positions beyond the text read as blanks.
      std::string_view stored = arena->Store(TrimRightBlanks(text));
      auto record = std::make_unique<TIDocRecord>(entry.definition->Name(), entry.definition->IsDataRecord(),
                                                  entry.layout, stored);
      if (intUtf8) record->SetCountsCharacters(true);
      doc.AddRecord(std::move(record));
      L = kDataRecordLength;
      pos = next;
      window = windowAt(pos, L + kWindowExtra);
    }
    doc.sawMultiByteUtf8_ = scan.MultiByte;
    doc.sawInvalidUtf8_ = scan.Invalid;
  }

  // Only trailing blanks are dropped (they read back as blanks); other
  // control characters stay, so the text is kept exactly otherwise.
  static std::string_view TrimRightBlanks(std::string_view text) {
    size_t n = text.size();
    while (n > 0 && text[n - 1] == ' ') --n;
    return text.substr(0, n);
  }

  TIDoc& set_;
  std::unordered_map<std::string, Entry> cache_;
  std::unordered_map<const TIDocRecord*, std::shared_ptr<const TRecordLayout>> layouts_;
  Entry scratch_{};
};

std::unique_ptr<TIDoc> TIDoc::ReadIDocFile(const std::string& fileName) {
  TIDocReader reader(*this);
  return reader.Read(fileName);
}

}  // namespace varnel
