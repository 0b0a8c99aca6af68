// The storage of record texts: what it reserves for small and large files,
// and that every stored text stays intact as blocks are added.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sapdef.h"
#include "testutil.h"
#include "textarena.h"

namespace varnel {
namespace {

// A file of a few records reserves little: fresh memory is cleared when first
// touched, so a large first block would make every small file slow to read.
TEST(TextArenaTest, SmallFileReservesLittle) {
  test::TScratchFolder dir;
  const std::string file = dir.Write(
      "small.txt", test::ControlLine("0000000000123456") + "\n" + test::DataLine("E2EDK14", "006ORG-4711") + "\n");
  auto set = test::MakeSet();
  const std::unique_ptr<TIDoc> doc = set->ReadIDocFile(file);
  ASSERT_EQ(doc->Count(), 2);
  ASSERT_NE(doc->TextStorage(), nullptr);
  EXPECT_LE(doc->TextStorage()->BytesReserved(), size_t{64} << 10);
}

// Texts of every size, a single one larger than any block among them: each
// view keeps its bytes while later texts fill further blocks, and what is
// reserved stays within twice what is stored plus the largest block.
TEST(TextArenaTest, TextsStayIntactAcrossBlocks) {
  TTextArena arena;
  std::vector<std::string> texts;
  std::vector<std::string_view> stored;
  size_t total = 0;
  for (int i = 0; total < (size_t{8} << 20); ++i) {
    const size_t size = i == 40 ? (size_t{3} << 20) : static_cast<size_t>(1 + (i * 7919) % 60000);
    texts.emplace_back(size, static_cast<char>('a' + i % 26));
    texts.back().front() = static_cast<char>('0' + i % 10);
    stored.push_back(arena.Store(texts.back()));
    total += size;
  }
  EXPECT_TRUE(arena.Store("").empty());
  for (size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(stored[i], texts[i]) << "text " << i;
  EXPECT_LE(arena.BytesReserved(), 2 * total + (size_t{3} << 20));
}

}  // namespace
}  // namespace varnel
