#pragma once
// The definitions the program carries itself, for when no structure file is
// available: the control record and 37 segments of delivery and goods
// movement IDocs.
#include "sapdef.h"

namespace varnel {

// Appends the control record definition EDI_DC40 (36 fields, 524 characters).
void AddBuiltInControlRecord(TIDoc& definitions);
// Appends the 37 built-in segment definitions, in their fixed order.
void AddBuiltInSegments(TIDoc& definitions);

}  // namespace varnel
