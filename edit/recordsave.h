#pragma once
// Documents made from a record store (recordstore.h): every record with the
// bytes it was read from, and the values given to its fields in their
// fields' forms in the file. What a save of the window's document writes, and
// what its check, renumber and compare work on, part by part for a large file.
#include <functional>
#include <memory>

#include "recordstore.h"
#include "sapdef.h"
#include "sapsaveidoc_records.h"

namespace varnel {

// Segments [first, first + count) of `store` (to its end with count -1) as a
// new document the caller owns, each record by its definition in
// `definitions`; see RebuildDocument for what goes to `onFieldError` and what
// throws. `onProgress` hears a phase of the segments and their steps.
[[nodiscard]] std::unique_ptr<TIDoc> BuildStoreDocument(const TRecordStore& store, TIDoc& definitions,
                                                        const TSaveChoices& choices,
                                                        const std::function<void(const TFieldError&)>& onFieldError = {},
                                                        int first = 0, int count = -1,
                                                        const TIDocProgressEvent& onProgress = {});

}  // namespace varnel
