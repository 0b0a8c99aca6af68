// Which format a file is in, from its first bytes.

#include "filestreams.h"
#include "idocformats.h"

namespace varnel {

std::string_view FormatName(TFileFormat format) {
  switch (format) {
    case TFileFormat::Xml:
      return "xml";
    case TFileFormat::Json:
      return "json";
    default:
      return "flat";
  }
}

TFileFormat DetectFormat(std::string_view head) {
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  // UTF-16 XML starts with a byte-order mark and '<'.
  if (head.starts_with("\xFF\xFE<") || head.starts_with("\xFE\xFF\0<")) return TFileFormat::Xml;
  size_t i = 0;
  while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n')) ++i;
  if (i == head.size()) return TFileFormat::Flat;
  if (head[i] == '<') return TFileFormat::Xml;
  if (head[i] == '{') return TFileFormat::Json;
  return TFileFormat::Flat;
}

TFileFormat DetectFileFormat(const std::string& fileName) {
  platform::TInputFile file;
  if (!file.Open(fileName)) return TFileFormat::Flat;
  return DetectFileFormat(file);
}

namespace {

// Whether more of a file than `head` could change the format it shows: after
// the byte-order mark there is nothing but white space.
bool Undecided(std::string_view head) {
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  return head.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

TFileFormat DetectFileFormat(platform::TInputFile& file) {
  if (!file.IsOpen()) return TFileFormat::Flat;
  // Up to the first 4 KB decide. The first bytes nearly always do, and
  // reading no more keeps a run over thousands of small files from copying
  // each one's first 4 KB twice (the reader reads them again).
  constexpr size_t kFirst = 64;
  char buffer[4096];
  int64_t got = file.ReadAt(buffer, kFirst, 0);
  if (got <= 0) return TFileFormat::Flat;
  if (static_cast<size_t>(got) == kFirst && Undecided(std::string_view(buffer, kFirst))) {
    if (const int64_t more = file.ReadAt(buffer, sizeof buffer, 0); more > 0) got = more;
  }
  return DetectFormat(std::string_view(buffer, static_cast<size_t>(got)));
}

std::string WhyNotFlat(const TXmlReadInfo& info) {
  if (info.MissingTypes.empty() && !info.Unplaced.empty())
    return info.Unplaced.front() +
           (info.Unplaced.size() > 1 ? " (and " + std::to_string(info.Unplaced.size() - 1) + " more)" : "") +
           ": a field without position in the structure file cannot go to a flat file (load a .par of the newer "
           "segment version)";
  if (info.MissingTypes.empty()) return {};
  std::string names;
  for (const std::string& t : info.MissingTypes) names += (names.empty() ? "" : ", ") + t;
  return "no loaded structure file (.par) describes the IDoc type " + names +
         ": without it the segments' fields have no positions, so no flat file can be written (load its .par)";
}

}  // namespace varnel
