/*
 * Builds the code page catalogue from the platform's table of known pages, keeping only those the
 * system reports valid and replacing whatever the list held.
 */
#include "cpfuncs.h"

#include "codepage.h"

namespace varnel {

void FillCodePageList(std::vector<TCodePageEntry>& List) {
  List.clear();
  for (const platform::CodePageInfo& page : platform::KnownCodePages()) {
    if (!platform::IsValidCodePage(page.Number)) continue;
    List.push_back({std::to_string(page.Number) + "  (" + page.Name + ")", page.Number});
  }
}

}  // namespace varnel
