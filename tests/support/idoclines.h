#pragma once
// IDoc flat-file lines laid out by hand for the tests: a control record of the
// built-in layout and data records with the 63-character header.
#include <string>

#include "sapdef.h"

namespace varnel::test {

// `s` blank-filled to `width` (never cut).
inline std::string Pad(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// A control record line of the built-in layout (524 characters): a DELVRY03
// IDoc of message type DESADV created at `credat` 12:05:00.
inline std::string ControlLine(const std::string& docnum, const std::string& credat = "20140301") {
  std::string s = Pad(std::string(ControlRecordName), 10) + "800" + Pad(docnum, 16) + Pad("740", 4) + "30" + "2" + " " +
                  " " + " " + Pad("DELVRY03", 30) + Pad("", 30) + Pad("DESADV", 30);
  s = Pad(s, 378) + credat + "120500";
  return Pad(s, ControlRecordLength);
}

// A data record line: the 63-character header, then `data`, blank-filled to `width`.
inline std::string DataLine(const std::string& segnam, const std::string& data, size_t width = DataRecordLength,
                            const std::string& docnum = "0000000000123456", const std::string& segnum = "000001") {
  std::string s = Pad(segnam, 30) + "800" + Pad(docnum, 16) + Pad(segnum, 6) + "000000" + "02" + data;
  return Pad(s, width);
}

}  // namespace varnel::test
