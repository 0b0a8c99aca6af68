#pragma once
// Reading a flat file record by record into a sink, each record once. Qt-free.
#include <memory>
#include <string>

#include "sapdef.h"

namespace varnel {

// Whether the file at `path` holds multi-byte UTF-8 sequences and no bytes
// that are not UTF-8; false for a file that cannot be read.
[[nodiscard]] bool FileLooksLikeUtf8(const std::string& path);

// Reads `path` against `set` as TIDoc::ReadIDocFile with a sink does, but
// with the code pages the reader would settle on decided first: under the
// default IDoc code page a file that looks like UTF-8 is read as UTF-8 from
// its start, so that `sink` takes every record once (the reader alone would
// hand them over a second time). `keepTexts` as ReadIDocFile takes it.
[[nodiscard]] std::unique_ptr<TIDoc> ReadFlatOnce(TIDoc& set, const std::string& path, TRecordSink& sink,
                                                  bool keepTexts = false);

}  // namespace varnel
