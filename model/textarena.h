#pragma once
// Append-only storage for the texts of many records, in a few large blocks
// (asked for huge pages), so that a file's text costs little beyond its size.
// Views returned by Store stay valid for the arena's life.
#include <cstddef>
#include <string_view>
#include <vector>

namespace varnel {

class TTextArena {
 public:
  TTextArena() = default;
  ~TTextArena();
  TTextArena(const TTextArena&) = delete;
  TTextArena& operator=(const TTextArena&) = delete;

  // Copies `text` into the arena and returns the stored copy.
  std::string_view Store(std::string_view text);
  [[nodiscard]] size_t BytesReserved() const { return reserved_; }

 private:
  // Room for `size` bytes, in the current block or a new one.
  char* Allocate(size_t size);
  struct Block {
    char* data;
    size_t size;
  };
  std::vector<Block> blocks_;
  char* cur_ = nullptr;
  size_t left_ = 0;
  size_t reserved_ = 0;
};

}  // namespace varnel
