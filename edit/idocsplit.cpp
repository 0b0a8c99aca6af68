/*
 * Cuts IDocs out of a read document for splitting. It appends the bytes that a range of records
 * was read from, and it gives each IDoc start the name of its output file. A name comes from the
 * IDoc's DOCNUM with only certain characters kept, and a zero-filled ordinal is added when that
 * DOCNUM is blank or shared.
 */
#include "idocsplit.h"

#include <cctype>
#include <unordered_map>

namespace varnel {

void AppendRecordBytes(const TIDoc& doc, int32_t first, int32_t end, TRecordBytes& bytes, std::string& out) {
  for (int32_t r = first; r < end; ++r) {
    const TIDocRecord& record = doc.Records(r);
    bytes.Append(record, out);
    // A record whose read bytes are known carries its own line end, and Fixed adds nothing. A
    // record without read bytes gets the document's delimiter, but only when the document uses
    // one.
    if (record.HasRaw()) {
      if (record.LineEnd() != TLineEnd::Fixed) out.append(LineEndText(record.LineEnd()));
    } else if (doc.UseDelimiter()) {
      out.append(doc.Delimiter());
    }
  }
}

std::vector<std::string> SplitFileNames(const TIDoc& doc, const std::vector<int32_t>& starts) {
  std::vector<std::string> docnums;
  std::unordered_map<std::string, int32_t> count;
  for (const int32_t start : starts) {
    const TIDocRecord& record = doc.Records(start);
    std::string docnum;
    const int32_t field = record.IsDataRecord() ? -1 : record.IndexOfField("DOCNUM");
    if (field >= 0) {
      for (const char c : TrimControl(record.FieldValue(field))) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') docnum += c;
      }
    }
    if (!docnum.empty()) ++count[docnum];
    docnums.push_back(std::move(docnum));
  }
  // The width of the largest ordinal: 120 starts give a width of 3, so the first file is numbered
  // 001.
  const size_t width = std::to_string(starts.size()).size();
  std::vector<std::string> names;
  for (size_t i = 0; i < docnums.size(); ++i) {
    std::string number = std::to_string(i + 1);
    number.insert(0, width - number.size(), '0');
    if (docnums[i].empty()) {
      names.push_back("idoc-" + number + ".idoc");
    } else if (count[docnums[i]] > 1) {
      names.push_back(docnums[i] + "-" + number + ".idoc");
    } else {
      names.push_back(docnums[i] + ".idoc");
    }
  }
  return names;
}

}  // namespace varnel
