#include "sapparse.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#include "filestreams.h"
#include "linecursor.h"

namespace varnel {

namespace {

// A failure inside the line rules; ParseFile wraps it into the parse error.
class TLineFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Only ordinary files are read: a folder would read as empty and a pipe would
// block until something writes to it.
std::string ReadWholeFile(const std::string& fileName) {
  platform::TInputFile file;
  if (!file.Open(fileName)) {
    if (file.NotAFile()) throw TLineFailure("Cannot read \"" + fileName + "\": " + file.Error());
    throw TLineFailure("Cannot open file \"" + fileName + "\": " + file.Error());
  }
  std::string data;
  if (!file.ReadAll(data)) throw TLineFailure("Cannot read file \"" + fileName + "\": " + file.Error());
  return data;
}

// Trimmed of characters 0 to 32 at both ends; ASCII letters in upper case.
// Into `line`, whose room is kept from line to line.
void WorkingLine(std::string_view raw, std::string& line) {
  line.assign(TrimControl(raw));
  for (char& c : line) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

// Characters `first` to `last` (1-based, inclusive) of `line`, as far as it reaches.
std::string_view Window(std::string_view line, size_t first, size_t last) {
  if (first > line.size()) return {};
  return line.substr(first - 1, last - first + 1);
}

bool StartsWith(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

// A decimal integer with optional leading zeros; anything else, a negative
// number included, gives 0.
int32_t LengthValue(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<int32_t>::max()) return 0;
  }
  return static_cast<int32_t>(value);
}

TIDocFieldKind KindOfTypeWord(std::string_view word) {
  if (word == "CHARACTER") return fkText;
  if (StartsWith(word, "DATS")) return fkDate;
  if (StartsWith(word, "TIMS")) return fkTime;
  return fkText;
}

// The state of one parse run.
struct TParseRun {
  explicit TParseRun(TIDoc& set) : definitions(set) {}

  TIDoc& definitions;
  // Field lines are taken from the start of the file on.
  bool active = true;
  std::string currentName;
  TIDocFieldKind currentKind = fkText;
  std::string pendingDescription;

  // Whether a line that starts with `first` (in upper case) can mean
  // anything here: the keywords below start with B, N, T or L.
  static bool MayMatter(char first) { return first == 'B' || first == 'N' || first == 'T' || first == 'L'; }

  void Process(std::string_view line) {
    if (line.empty() || !MayMatter(line.front())) return;
    if (StartsWith(line, "BEGIN_DATA_RECORD")) {
      // The data-record header fields come from the model, not from the file.
      active = false;
    } else if (StartsWith(line, "BEGIN_CONTROL_RECORD")) {
      definitions.AddRecord(std::make_unique<TIDocRecord>(ControlRecordName, false));
      active = true;
    } else if (StartsWith(line, "BEGIN_SEGMENT ")) {
      const std::string segmentName(TrimControl(Window(line, 15, 64)));
      currentName = segmentName;
      definitions.AddRecord(std::make_unique<TIDocRecord>(segmentName, segmentName != ControlRecordName));
      active = true;
    } else if (!active) {
      return;
    } else if (StartsWith(line, "NAME ")) {
      // SAP aligns values in a column: skip the blanks after the keyword so
      // that long names are not cut by a window counted from the keyword.
      std::string_view value = line.substr(4);
      while (!value.empty() && IsBlankOrControl(static_cast<unsigned char>(value.front()))) value.remove_prefix(1);
      currentName = TrimControl(value.substr(0, 29));
    } else if (StartsWith(line, "TEXT ")) {
      pendingDescription = TrimControl(line.substr(5));
    } else if (StartsWith(line, "TYPE ")) {
      currentKind = KindOfTypeWord(TrimControl(Window(line, 5, 34)));
    } else if (StartsWith(line, "LENGTH ")) {
      AddField(LengthValue(TrimControl(Window(line, 7, 36))));
    }
  }

  void AddField(int32_t length) {
    const std::string fieldName = currentName.empty() ? std::string("without name") : currentName;
    if (definitions.Count() == 0) {
      throw TLineFailure("Field " + fieldName +
                         " stands before any segment or control record: there is no definition to add it to");
    }
    // No record of an IDoc file is longer than a data record; a longer
    // definition could never be filled from a file, and lengths summed without
    // a bound would run past what the offsets can count.
    const TIDocRecord& target = definitions.Records(definitions.Count() - 1);
    const int64_t total = int64_t{target.TotalLength()} + length;
    if (total > DataRecordLength) {
      throw TLineFailure("Field " + fieldName + " of length " + std::to_string(length) + " makes " + target.Name() +
                         " " + std::to_string(total) + " characters long; a record holds at most " +
                         std::to_string(DataRecordLength));
    }
    auto field = std::make_unique<TIDocField>(currentName, length, currentKind);
    if (!pendingDescription.empty()) {
      field->SetDescription(pendingDescription);
      pendingDescription.clear();
    }
    definitions.Records(definitions.Count() - 1).AddField(std::move(field));
  }
};

}  // namespace

void TSapParse::ParseFile(const std::string& fileName, TIDoc& definitions) {
  std::string line;
  int64_t lineNumber = 1;
  try {
    const std::string data = ReadWholeFile(fileName);
    TParseRun run(definitions);
    TLineCursor lines(data);
    std::string_view raw;
    for (int64_t next = 1; lines.Next(raw); ++next) {
      lineNumber = next;
      // Most lines hold a keyword nothing here reads: they need no working copy.
      const std::string_view trimmed = TrimControl(raw);
      if (trimmed.empty() || !TParseRun::MayMatter(static_cast<char>(trimmed.front() & ~0x20))) continue;
      WorkingLine(trimmed, line);
      run.Process(line);
    }
  } catch (const std::exception& e) {
    Raise(msg::ParsingError, fileName, line, lineNumber, e.what());
  }
}

}  // namespace varnel
