/*
 * Fills a message pattern in one pass: each %s or %d takes the next argument (nothing once they
 * run out), %% gives one percent sign, and anything else is copied, e.g. "a%sb%%" with {"X"} gives
 * "aXb%".
 */
#include "varnelerror.h"

namespace varnel {

std::string FormatPattern(std::string_view pattern, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(pattern.size() + 32);
  size_t next = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '%' && i + 1 < pattern.size()) {
      char k = pattern[i + 1];
      if (k == 's' || k == 'd') {
        if (next < args.size()) out += args[next];
        ++next;
        ++i;
        continue;
      }
      if (k == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace varnel
