#pragma once
// The parser of structure definition files (*.par): the descriptions of an IDoc
// type's control record and segments as SAP exports them.
#include <string>

#include "sapdef.h"

namespace varnel {

// Holds no state between calls; one parser may read any number of files.
class TSapParse {
 public:
  // Appends the definitions of `fileName`, each with its fields, in file order
  // to `definitions`. Throws EVarnelError "Parsing Error. File %s line %s (%d)\r%s"
  // (file, working line, line number, cause) on the first failure; what was
  // appended before it stays in the set. An unreadable file fails on line 1
  // with an empty line text.
  void ParseFile(const std::string& fileName, TIDoc& definitions);
};

}  // namespace varnel
