// Saves an IDoc-XML file after edits by copying its bytes and putting new
// text only into the elements whose values changed, so that a save changes
// exactly what the user changed: line ends, indentation, comments, attributes
// and the order of the elements stay as they were read.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>

#include "codepage.h"
#include "filestreams.h"
#include "idocformats.h"
#include "utf8text.h"
#include "xmlsource.h"

namespace varnel {

uint64_t XmlValueHash(std::string_view value) {
  uint64_t hash = 14695981039346656037ULL;
  for (const char c : value) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  return hash;
}

const TXmlValuePlace* TXmlSourceMap::Find(int32_t record, int32_t field) const {
  const auto it = std::lower_bound(Places.begin(), Places.end(), std::pair{record, field},
                                   [](const TXmlValuePlace& p, const std::pair<int32_t, int32_t>& key) {
                                     return std::pair{p.Record, p.Field} < key;
                                   });
  return it != Places.end() && it->Record == record && it->Field == field ? &*it : nullptr;
}

std::vector<int32_t> TXmlSourceMap::FieldsOf(int32_t record) const {
  std::vector<int32_t> fields;
  auto it = std::lower_bound(Places.begin(), Places.end(), record,
                             [](const TXmlValuePlace& p, int32_t r) { return p.Record < r; });
  for (; it != Places.end() && it->Record == record; ++it) fields.push_back(it->Field);
  return fields;
}

namespace formats_detail {

namespace {

// Where the markup starting at `at` ('<') ends (one past it), for markup
// that is no start tag; npos when unclosed.
size_t SkipMarkup(std::string_view bytes, size_t at) {
  auto past = [&](std::string_view end) {
    const size_t found = bytes.find(end, at);
    return found == std::string_view::npos ? found : found + end.size();
  };
  const std::string_view rest = bytes.substr(at);
  if (rest.starts_with("<?")) return past("?>");
  if (rest.starts_with("<!--")) return past("-->");
  if (rest.starts_with("<![CDATA[")) return past("]]>");
  return past(">");
}

// One past the '>' of the start tag at `at`, quotes respected.
size_t StartTagEnd(std::string_view bytes, size_t at) {
  char quote = 0;
  for (size_t i = at + 1; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

bool DeclaresUtf8(std::string_view bytes) {
  if (!bytes.starts_with("<?xml")) return true;
  const std::string_view decl = bytes.substr(0, bytes.find("?>"));
  const size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return true;
  const size_t quote = decl.find_first_of("\"'", at);
  if (quote == std::string_view::npos) return true;
  std::string name(decl.substr(quote + 1, decl.find(decl[quote], quote + 1) - quote - 1));
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return name == "UTF-8" || name == "UTF8";
}

}  // namespace

void PlaceXmlElements(std::string_view bytes, TXmlSourceMap& map) {
  std::sort(map.Places.begin(), map.Places.end(), [](const TXmlValuePlace& a, const TXmlValuePlace& b) {
    return std::pair{a.Record, a.Field} < std::pair{b.Record, b.Field};
  });
  // The places by element number, to be met in document order.
  std::vector<TXmlValuePlace*> wanted;
  for (TXmlValuePlace& p : map.Places)
    if (p.Offset >= 0) wanted.push_back(&p);
  std::sort(wanted.begin(), wanted.end(),
            [](const TXmlValuePlace* a, const TXmlValuePlace* b) { return a->Offset < b->Offset; });
  size_t next = 0;
  int64_t ordinal = 0;
  size_t at = bytes.find('<');
  while (at != std::string_view::npos && next < wanted.size()) {
    const char second = at + 1 < bytes.size() ? bytes[at + 1] : '\0';
    if (second == '?' || second == '!' || second == '/') {
      const size_t end = SkipMarkup(bytes, at);
      if (end == std::string_view::npos) break;
      at = bytes.find('<', end);
      continue;
    }
    const size_t end = StartTagEnd(bytes, at);
    if (end == std::string_view::npos) break;
    while (next < wanted.size() && wanted[next]->Offset < ordinal) ++next;
    if (next < wanted.size() && wanted[next]->Offset == ordinal) {
      TXmlValuePlace& place = *wanted[next];
      if (bytes[end - 2] == '/') {
        place.EmptyTag = true;
        place.Offset = static_cast<int64_t>(at);
        place.Length = static_cast<int64_t>(end - at);
      } else {
        // A field holds text only: its end tag is the first one after it
        // (comments and CDATA sections in the text skipped).
        size_t close = bytes.find('<', end);
        while (close != std::string_view::npos && bytes.substr(close, 2) != "</") {
          const size_t skip = SkipMarkup(bytes, close);
          close = skip == std::string_view::npos ? skip : bytes.find('<', skip);
        }
        if (close == std::string_view::npos) break;
        place.Offset = static_cast<int64_t>(end);
        place.Length = static_cast<int64_t>(close - end);
      }
      // Equal numbers stand for one element (a value set again after it).
      while (next + 1 < wanted.size() && wanted[next + 1]->Offset == ordinal) {
        ++next;
        wanted[next]->Offset = place.Offset;
        wanted[next]->Length = place.Length;
        wanted[next]->EmptyTag = place.EmptyTag;
      }
      ++next;
    }
    ++ordinal;
    at = bytes.find('<', end);
  }
  // Places whose element was not met (not expected for what the reader read) have none.
  for (size_t i = next; i < wanted.size(); ++i) wanted[i]->Offset = -1;
  map.FileSize = static_cast<int64_t>(bytes.size());
  map.FileHash = XmlValueHash(bytes);
  map.Utf8 = DeclaresUtf8(bytes);
  // The first line end, and the white space before the first element of the
  // second level (IDOC) as one step of nesting.
  const size_t lf = bytes.find('\n');
  map.LineEnd = lf != std::string_view::npos && lf > 0 && bytes[lf - 1] == '\r' ? "\r\n" : "\n";
  if (const size_t idoc = bytes.find("<IDOC"); idoc != std::string_view::npos) {
    size_t from = idoc;
    while (from > 0 && (bytes[from - 1] == ' ' || bytes[from - 1] == '\t')) --from;
    if (from < idoc && from > 0 && bytes[from - 1] == '\n') map.Indent = std::string(bytes.substr(from, idoc - from));
  }
}

}  // namespace formats_detail

namespace {

// The value as element text: references for the characters XML reserves, and
// for all but ASCII when the file is not UTF-8. False when a character cannot
// stand in XML.
bool EscapeValue(std::string_view utf8Value, bool fileUtf8, std::string& out, std::string& why) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8Value.data());
  for (size_t i = 0; i < utf8Value.size();) {
    const unsigned char c = bytes[i];
    if (c >= 0x80) {
      const size_t n = utf8::SequenceLength(bytes + i, utf8Value.size() - i);
      if (n == 0) {
        why = "the value holds bytes that are not UTF-8 text";
        return false;
      }
      if (fileUtf8) {
        out.append(utf8Value.substr(i, n));
      } else {
        uint32_t code = c & (0xFF >> (n + 1));
        for (size_t k = 1; k < n; ++k) code = code << 6 | (bytes[i + k] & 0x3F);
        out += "&#" + std::to_string(code) + ";";
      }
      i += n;
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\r':
        out += "&#13;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\t':
        out += "&#9;";
        break;
      default:
        if (c < 0x20) {
          why = "the value holds the control character " + std::to_string(c) + ", which cannot stand in XML";
          return false;
        }
        out += static_cast<char>(c);
    }
    ++i;
  }
  return true;
}

// One element text to put in: where, what it replaces, and the place it makes.
struct TReplacement {
  const TXmlValuePlace* Place;
  std::string Text;  // escaped value, or the whole element for an empty tag
  uint64_t Hash;
  int64_t TextStart;  // within Text, where the value starts
  int64_t ValueLength;
};

}  // namespace

bool WriteIDocXmlEdits(const TXmlSourceMap& map, const std::string& sourceFile, uint32_t internalCodePage,
                       const std::vector<TXmlRecordValues>& records, const std::function<bool(std::string_view)>& sink,
                       std::string& why, TXmlSourceMap* after) {
  std::unique_ptr<platform::CodePageConverter> toUtf8;
  const uint32_t internal = internalCodePage & 0xFFFF;
  if (internal != utf8::CodePage) toUtf8 = std::make_unique<platform::CodePageConverter>(internal, utf8::CodePage);
  std::vector<TReplacement> replacements;
  std::string utf8;
  auto take = [&](int32_t record, int32_t field, std::string_view value) -> bool {
    if (record < 0 || record >= map.Records()) {
      why = "record " + std::to_string(record + 1) + " is not one of the file";
      return false;
    }
    if (field < 64 && (map.DerivedFields[static_cast<size_t>(record)] >> field & 1) != 0) return true;
    value = TrimRightControl(value);
    const uint64_t hash = XmlValueHash(value);
    const TXmlValuePlace* place = map.Find(record, field);
    if (place == nullptr ? value.empty() : place->Hash == hash) return true;
    if (place == nullptr || place->Offset < 0) {
      why = "record " + std::to_string(record + 1) + ", field " + std::to_string(field + 1) +
            " has a value but no element in the file";
      return false;
    }
    std::string_view text = value;
    if (toUtf8 && !value.empty()) {
      utf8.clear();
      toUtf8->Convert(value, utf8);
      text = utf8;
    }
    TReplacement r{place, {}, hash, 0, 0};
    std::string problem;
    if (!EscapeValue(text, map.Utf8, r.Text, problem)) {
      why = "record " + std::to_string(record + 1) + ", field " + std::to_string(field + 1) + ": " + problem;
      return false;
    }
    r.ValueLength = static_cast<int64_t>(r.Text.size());
    replacements.push_back(std::move(r));
    return true;
  };
  for (const TXmlRecordValues& values : records) {
    for (const auto& [field, value] : values.Values)
      if (!take(values.Record, field, value)) return false;
    if (!values.AllFields) continue;
    for (const int32_t field : map.FieldsOf(values.Record)) {
      const bool listed =
          std::any_of(values.Values.begin(), values.Values.end(), [field](const auto& v) { return v.first == field; });
      if (!listed && !take(values.Record, field, {})) return false;
    }
  }

  std::string bytes;
  platform::TInputFile file;
  if (!file.Open(sourceFile) || !file.ReadAll(bytes)) {
    why = "the file " + sourceFile + " cannot be read again: " + file.Error();
    return false;
  }
  if (static_cast<int64_t>(bytes.size()) != map.FileSize || XmlValueHash(bytes) != map.FileHash) {
    why = "the file " + sourceFile + " was changed since it was read";
    return false;
  }
  // One replacement per element, the last value given winning; in file order.
  std::stable_sort(replacements.begin(), replacements.end(),
                   [](const TReplacement& a, const TReplacement& b) { return a.Place->Offset < b.Place->Offset; });
  size_t kept = 0;
  for (size_t i = 0; i < replacements.size(); ++i) {
    if (i + 1 < replacements.size() && replacements[i + 1].Place->Offset == replacements[i].Place->Offset) continue;
    if (kept != i) replacements[kept] = std::move(replacements[i]);
    ++kept;
  }
  replacements.resize(kept);
  for (TReplacement& r : replacements) {
    if (!r.Place->EmptyTag) continue;
    // <NAME attributes/> becomes <NAME attributes>value</NAME>.
    const std::string_view tag(bytes.data() + r.Place->Offset, static_cast<size_t>(r.Place->Length));
    size_t nameEnd = 1;
    while (nameEnd < tag.size() && !std::strchr(" \t\r\n/>", tag[nameEnd])) ++nameEnd;
    std::string head(tag.substr(0, tag.size() - 2));
    while (!head.empty() && std::strchr(" \t\r\n", head.back())) head.pop_back();
    head += '>';
    r.TextStart = static_cast<int64_t>(head.size());
    r.Text = head + r.Text + "</" + std::string(tag.substr(1, nameEnd - 1)) + ">";
  }

  std::string out;
  out.reserve(bytes.size() + 64);
  size_t copied = 0;
  std::vector<std::pair<int64_t, int64_t>> moved;  // per replacement: new offset and length of the value
  std::vector<int64_t> shiftAt;                    // old end of each replacement, to shift later places
  std::vector<int64_t> shiftBy;
  int64_t shift = 0;
  for (const TReplacement& r : replacements) {
    const auto offset = static_cast<size_t>(r.Place->Offset);
    out.append(bytes, copied, offset - copied);
    moved.emplace_back(static_cast<int64_t>(out.size()) + r.TextStart, r.ValueLength);
    out += r.Text;
    copied = offset + static_cast<size_t>(r.Place->Length);
    shift += static_cast<int64_t>(r.Text.size()) - r.Place->Length;
    shiftAt.push_back(static_cast<int64_t>(copied));
    shiftBy.push_back(shift);
  }
  out.append(bytes, copied, std::string::npos);
  if (!sink(out)) {
    why = "the output cannot be written";
    return false;
  }
  if (after != nullptr) {
    TXmlSourceMap next = map;
    for (TXmlValuePlace& p : next.Places) {
      if (p.Offset < 0) continue;
      const auto it = std::upper_bound(shiftAt.begin(), shiftAt.end(), p.Offset);
      if (it != shiftAt.begin()) p.Offset += shiftBy[static_cast<size_t>(it - shiftAt.begin() - 1)];
    }
    std::unordered_map<int64_t, size_t> replaced;  // old offset -> replacement
    for (size_t i = 0; i < replacements.size(); ++i) replaced.emplace(replacements[i].Place->Offset, i);
    for (size_t k = 0; k < next.Places.size(); ++k) {
      const auto it = replaced.find(map.Places[k].Offset);
      if (map.Places[k].Offset < 0 || it == replaced.end()) continue;
      TXmlValuePlace& p = next.Places[k];
      p.Offset = moved[it->second].first;
      p.Length = moved[it->second].second;
      p.EmptyTag = false;
      p.Hash = replacements[it->second].Hash;
    }
    next.FileSize = static_cast<int64_t>(out.size());
    next.FileHash = XmlValueHash(out);
    *after = std::move(next);
  }
  return true;
}

}  // namespace varnel
