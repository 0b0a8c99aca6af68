// Which format a file is in, from its first bytes.
#include <fcntl.h>
#include <unistd.h>

#include "idocformats.h"

namespace varnel {

std::string_view FormatName(TFileFormat format) {
  switch (format) {
    case TFileFormat::Xml: return "xml";
    case TFileFormat::Json: return "json";
    default: return "flat";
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
  const int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return TFileFormat::Flat;
  char buffer[4096];
  ssize_t got = read(fd, buffer, sizeof buffer);
  close(fd);
  if (got <= 0) return TFileFormat::Flat;
  return DetectFormat(std::string_view(buffer, static_cast<size_t>(got)));
}

}  // namespace varnel
