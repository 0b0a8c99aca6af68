#pragma once
// IDocs cut out of a read file byte for byte: for split (one file per IDoc)
// and extract (the IDocs that meet conditions). Qt-free.
#include <cstdint>
#include <string>
#include <vector>

#include "sapdef.h"

namespace varnel {

// Appends the bytes that records [first, end) of `doc` were read from, each
// with the line end it had: what the file held there. `bytes` must be made
// with the document's code pages.
void AppendRecordBytes(const TIDoc& doc, int32_t first, int32_t end, TRecordBytes& bytes, std::string& out);

// The names of the files split writes for IDocs starting at `starts`: the
// IDoc's DOCNUM (only letters, digits, '-' and '_' kept) with ".idoc";
// "idoc-N.idoc" (N its place from 1, zero-filled) when it is blank, and
// "DOCNUM-N.idoc" when another IDoc has the same one.
[[nodiscard]] std::vector<std::string> SplitFileNames(const TIDoc& doc, const std::vector<int32_t>& starts);

}  // namespace varnel
