#pragma once
// The code page catalogue: the code pages offered in the options dialog, each
// shown as "<number>  (<name>)" with its number attached. Qt-free.
#include <cstdint>
#include <string>
#include <vector>

namespace varnel {

// One catalogue entry: what the list shows, and the number the settings store.
struct TCodePageEntry {
  std::string Text;  // e.g. "1252  (ANSI - Latin I)"
  uint32_t Number;   // e.g. 1252; never 0

  friend bool operator==(const TCodePageEntry&, const TCodePageEntry&) = default;
};

// Replaces the contents of `List` by the catalogue: every code page of the
// table that this system can convert, in the table's order.
void FillCodePageList(std::vector<TCodePageEntry>& List);

}  // namespace varnel
