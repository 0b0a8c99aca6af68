#pragma once
// A drag's data made by the tests: files, an address and virtual items as
// plain values, the contents handed out in chunks of a chosen size.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "shelldropper.h"

namespace varnel::test {

// The 8-bit file group descriptor of items with these names.
inline std::string Descriptor(const std::vector<std::string>& names) {
  std::string block(4 + 332 * names.size(), '\0');
  const auto count = static_cast<uint32_t>(names.size());
  for (int i = 0; i < 4; ++i) block[static_cast<size_t>(i)] = static_cast<char>((count >> (8 * i)) & 0xFF);
  for (size_t i = 0; i < names.size(); ++i) {
    std::memcpy(block.data() + 4 + 332 * i + 72, names[i].data(), std::min<size_t>(names[i].size(), 260));
  }
  return block;
}

// One item's contents, handed out in reads of at most `chunk` bytes; with
// `failAfter` set, the read after that many bytes fails.
class FakeStream : public IDropStream {
 public:
  FakeStream(std::string bytes, size_t chunk, std::optional<size_t> failAfter, int& reads)
      : bytes_(std::move(bytes)), chunk_(chunk), failAfter_(failAfter), reads_(reads) {}
  bool Read(char* buffer, size_t size, size_t& bytesRead) override {
    ++reads_;
    if (failAfter_ && position_ >= *failAfter_) return false;
    bytesRead = std::min({size, chunk_, bytes_.size() - position_});
    std::memcpy(buffer, bytes_.data() + position_, bytesRead);
    position_ += bytesRead;
    return true;
  }

 private:
  std::string bytes_;
  size_t chunk_;
  std::optional<size_t> failAfter_;
  size_t position_ = 0;
  int& reads_;
};

struct FakeItem {
  std::string name;
  std::optional<std::string> contents;  // nullopt: no stream
  std::optional<size_t> failAfter;
};

class FakeData : public IDropDataObject {
 public:
  std::string identity = "drag";
  std::optional<std::vector<std::string>> files;
  std::optional<std::u16string> url;
  std::optional<std::vector<FakeItem>> items;  // virtual files
  size_t chunk = SIZE_MAX;
  int fileListFetches = 0;
  int streamReads = 0;

  [[nodiscard]] std::string DragIdentity() const override { return identity; }
  [[nodiscard]] bool HasFileList() const override { return files.has_value(); }
  [[nodiscard]] bool HasURL() const override { return url.has_value(); }
  std::optional<std::vector<std::string>> GetFileList() override {
    ++fileListFetches;
    return files;
  }
  std::optional<std::u16string> GetURL() override { return url; }
  std::optional<std::string> GetFileGroupDescriptor() override {
    if (!items) return std::nullopt;
    std::vector<std::string> names;
    for (const FakeItem& item : *items) names.push_back(item.name);
    return Descriptor(names);
  }
  std::unique_ptr<IDropStream> GetFileContents(int32_t index) override {
    if (!items || index < 0 || static_cast<size_t>(index) >= items->size()) return nullptr;
    const FakeItem& item = (*items)[static_cast<size_t>(index)];
    if (!item.contents) return nullptr;
    return std::make_unique<FakeStream>(*item.contents, chunk, item.failAfter, streamReads);
  }
};

}  // namespace varnel::test
