/*
 * Tells whether a file reads as UTF-8, and when the file code page is unset, reads such a file as
 * UTF-8. The check scans 1 MB blocks and carries a sequence split at a block's end into the next
 * block. It also requires at least one multi-byte character, so a plain ASCII file takes the
 * normal read.
 */
#include "streamread.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "filestreams.h"
#include "utf8text.h"

namespace varnel {

bool FileLooksLikeUtf8(const std::string& path) {
  platform::TInputFile file;
  if (!file.Open(path)) return false;
  constexpr size_t kBlock = 1 << 20;
  // Four spare bytes make room for a carried partial sequence ahead of a full block.
  std::vector<char> buffer(kBlock + 4);
  size_t carried = 0;  // bytes of a sequence cut by the end of the last block
  int64_t offset = 0;
  bool multiByte = false;
  for (;;) {
    const int64_t n = file.ReadAt(buffer.data() + carried, kBlock, offset);
    if (n < 0) return false;
    offset += n;
    const size_t size = carried + static_cast<size_t>(n);
    const auto* p = reinterpret_cast<const unsigned char*>(buffer.data());
    size_t i = 0;
    while (i < size) {
      // Eight ASCII bytes at a time: most of an IDoc file is ASCII.
      while (i + 8 <= size) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ull) break;
        i += 8;
      }
      if (i >= size) break;
      if (p[i] < 0x80) {
        ++i;
        continue;
      }
      const size_t want = utf8::kLeads[p[i]].length;
      if (want == 0) return false;
      // Only a block boundary defers a short tail; at the end of the file, SequenceLength judges
      // the tail instead.
      if (size - i < want && n > 0) break;  // the rest comes with the next block
      const size_t length = utf8::SequenceLength(p + i, size - i);
      if (length == 0) return false;
      multiByte = true;
      i += length;
    }
    // An empty read marks the end of the file.
    if (n == 0) return multiByte && i >= size;
    carried = size - i;
    for (size_t k = 0; k < carried; ++k) buffer[k] = buffer[i + k];
  }
}

std::unique_ptr<TIDoc> ReadFlatOnce(TIDoc& set, const std::string& path, TRecordSink& sink, bool keepTexts) {
  const TCodePage pages = set.CodePage();
  if ((pages.External & 0xFFFF) != 0 || !FileLooksLikeUtf8(path)) return set.ReadIDocFile(path, sink, keepTexts);
  struct Restore {
    TIDoc& set;
    TCodePage pages;
    ~Restore() { set.CodePage() = pages; }
  } restore{set, pages};
  set.CodePage().External = utf8::CodePage;
  // The internal page switches to UTF-8 only when it too was unset.
  if ((pages.Internal & 0xFFFF) == 0) set.CodePage().Internal = utf8::CodePage;
  return set.ReadIDocFile(path, sink, keepTexts);
}

}  // namespace varnel
