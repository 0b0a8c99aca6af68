#include "inifile.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "filestreams.h"

namespace varnel::platform {

namespace {

std::string_view Trim(std::string_view s) {
  // A CR that ends a file without a final LF counts as a blank.
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

struct Line {
  enum Kind : uint8_t { Other, Section, Key };
  size_t begin;  // first byte of the line
  size_t end;    // end of its text, before CR LF or LF
  size_t next;   // first byte of the next line
  Kind kind;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // a key's value, trimmed
};

Line ParseLine(std::string_view content, size_t begin) {
  Line line{begin, content.size(), content.size(), Line::Other, {}, {}};
  const size_t lf = content.find('\n', begin);
  if (lf != std::string_view::npos) {
    line.next = lf + 1;
    line.end = lf > begin && content[lf - 1] == '\r' ? lf - 1 : lf;
  }
  const std::string_view text = Trim(content.substr(begin, line.end - begin));
  if (text.empty() || text.front() == ';') return line;
  if (text.front() == '[') {
    line.kind = Line::Section;
    line.name = Trim(text.substr(1, text.find(']') - 1));
    return line;
  }
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) return line;
  line.kind = Line::Key;
  line.name = Trim(text.substr(0, eq));
  line.value = Trim(text.substr(eq + 1));
  return line;
}

// Reads an ordinary file whole; `stamp` describes the file that was read. A
// pipe in the file's place reads as no file.
bool ReadWholeFile(const std::string& fileName, std::string& bytes, TFileStamp& stamp) {
  TInputFile file;
  if (!file.Open(fileName) || !file.ReadAll(bytes)) return false;
  stamp = file.Stamp();
  return true;
}

// True when every later change of the file must show in its times. A change
// made within the file system's time granularity of the last one may keep the
// same times (and size), so a file changed that recently is read again in full.
bool SettledSince(const TFileStamp& stamp) {
  constexpr int64_t kSettled = int64_t{3} * 1'000'000'000;
  return stamp.Inode != 0 && NowNanoseconds() - std::max(stamp.Modified, stamp.Changed) >= kSettled;
}

std::optional<int> ParseInteger(std::string_view s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  unsigned base = 10;
  if (s.size() - i > 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  } else if (s.size() - i > 1 && s[i] == '$') {
    base = 16;
    i += 1;
  }
  if (i == s.size()) return std::nullopt;
  // Decimal stays within int; hexadecimal may use all 32 bits, as 0xFFFFFFFF for -1.
  const uint64_t limit = base == 16 ? 0xFFFFFFFFu : negative ? 0x80000000u : 0x7FFFFFFFu;
  uint64_t magnitude = 0;
  for (; i < s.size(); ++i) {
    const char c = LowerAscii(s[i]);
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else
      return std::nullopt;
    magnitude = magnitude * base + digit;
    if (magnitude > limit) return std::nullopt;
  }
  const auto bits = static_cast<uint32_t>(negative ? 0 - magnitude : magnitude);
  return static_cast<int>(bits);
}

}  // namespace

struct TIniFile::Snapshot {
  struct SectionIndex {
    size_t header;                                             // line of its first "[name]"
    std::vector<std::string_view> keys;                        // first spelling of each key, in file order
    std::unordered_map<std::string, std::string_view> values;  // folded key -> first value
  };

  std::string content;
  std::vector<Line> lines;
  TFileStamp file;       // what `content` was read from
  bool settled = false;  // whether `file` alone tells that the file is unchanged
  // Folded name -> the first section of that name; later ones of the same name are never read.
  std::unordered_map<std::string, SectionIndex> sections;

  // Views point into `content`, so a snapshot is filled in place and never moved.
  void Parse() {
    SectionIndex* current = nullptr;
    for (size_t pos = 0; pos < content.size();) {
      const Line& line = lines.emplace_back(ParseLine(content, pos));
      pos = line.next;
      if (line.kind == Line::Section) {
        auto [it, added] = sections.try_emplace(Folded(line.name), SectionIndex{lines.size() - 1, {}, {}});
        current = added ? &it->second : nullptr;
      } else if (line.kind == Line::Key && current) {
        if (current->values.try_emplace(Folded(line.name), line.value).second) current->keys.push_back(line.name);
      }
    }
  }

  [[nodiscard]] const SectionIndex* Find(const std::string& section) const {
    auto it = sections.find(Folded(section));
    return it == sections.end() ? nullptr : &it->second;
  }

  // The line break the file already uses, so that an edit does not mix two kinds.
  [[nodiscard]] std::string_view LineBreak() const {
    const size_t lf = content.find('\n');
    return lf != std::string::npos && lf > 0 && content[lf - 1] == '\r' ? "\r\n" : "\n";
  }
};

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

const TIniFile::Snapshot& TIniFile::Load() const {
  TFileStamp st;
  if (cache_ && cache_->settled && PathStamp(fileName_, st) && st == cache_->file) return *cache_;
  std::string bytes;
  if (!ReadWholeFile(fileName_, bytes, st)) {
    bytes.clear();
    st = {};
  }
  if (!cache_ || cache_->content != bytes) {
    cache_ = std::make_shared<Snapshot>();
    cache_->content = std::move(bytes);
    cache_->Parse();
  }
  cache_->file = st;
  cache_->settled = SettledSince(st);
  return *cache_;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
  const Snapshot::SectionIndex* index = Load().Find(section);
  if (!index) return defaultValue;
  auto it = index->values.find(Folded(key));
  return it == index->values.end() ? defaultValue : std::string(it->second);
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int defaultValue) const {
  return ParseInteger(ReadString(section, key, std::string())).value_or(defaultValue);
}

bool TIniFile::SectionExists(const std::string& section) const { return Load().Find(section) != nullptr; }

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> keys;
  if (const Snapshot::SectionIndex* index = Load().Find(section))
    for (std::string_view key : index->keys) keys.emplace_back(key);
  return keys;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  const Snapshot& file = Load();
  const std::string_view content = file.content;
  const std::string_view lineBreak = file.LineBreak();
  // A line break would end the value anyway when it is read back; cutting it here
  // keeps the rest from turning into lines of their own.
  std::string entry = key + "=" + value.substr(0, value.find_first_of("\r\n"));

  std::string result;
  const Snapshot::SectionIndex* index = file.Find(section);
  if (!index) {
    result.reserve(content.size() + section.size() + entry.size() + 8);
    result = content;
    if (!result.empty() && result.back() != '\n') result += lineBreak;
    result.append("[").append(section).append("]").append(lineBreak);
    result.append(entry).append(lineBreak);
    Save(result);
    return;
  }

  // The key's first line in the section, or the line after which a new key goes:
  // the section's last key, so that blank lines and comments before the next
  // section stay where they are.
  size_t anchor = index->header;
  bool replace = false;
  for (size_t i = index->header + 1; i < file.lines.size() && file.lines[i].kind != Line::Section; ++i) {
    if (file.lines[i].kind != Line::Key) continue;
    anchor = i;
    if (SameName(file.lines[i].name, key)) {
      replace = true;
      break;
    }
  }
  const Line& line = file.lines[anchor];
  result.reserve(content.size() + entry.size() + 2);
  if (replace) {
    result.append(content.substr(0, line.begin)).append(entry).append(content.substr(line.end));
  } else if (content[line.next - 1] != '\n') {  // the last line of a file without a final line break
    result.append(content.substr(0, line.end)).append(lineBreak).append(entry).append(lineBreak);
  } else {
    result.append(content.substr(0, line.next)).append(entry).append(lineBreak).append(content.substr(line.next));
  }
  Save(result);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::EraseSection(const std::string& section) {
  const Snapshot& file = Load();
  // Every section of that name goes, not only the first: otherwise a second one,
  // unseen until now, would take its place.
  std::string result;
  bool erasing = false;
  bool erased = false;
  for (const Line& line : file.lines) {
    if (line.kind == Line::Section) erasing = SameName(line.name, section);
    if (erasing) {
      erased = true;
      continue;
    }
    result.append(file.content, line.begin, line.next - line.begin);
  }
  if (erased) Save(result);
}

void TIniFile::ThrowWriteError() const { throw TIniError("Unable to write to " + fileName_); }

// Writes a temporary file beside the target that replaces the target in one
// step, so the settings file is always either the old one or the new one in full.
void TIniFile::Save(const std::string& content) const {
  TReplacementFile file;
  if (!file.Create(fileName_) || !file.Write(content.data(), content.size()) || !file.Commit(true)) ThrowWriteError();
  cache_.reset();
}

}  // namespace varnel::platform
