// Real IDoc files from other systems read with generic definitions: nothing
// throws and every line becomes one record.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sapdef.h"

namespace varnel {
namespace {

size_t CountLines(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  size_t lines = 0;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line != "\r") ++lines;
  return lines;
}

TEST(RealDataTest, EveryLineIsOneRecord) {
  const std::filesystem::path root = VARNEL_REALDATA_DIR;
  if (!std::filesystem::exists(root)) GTEST_SKIP() << "no real data beside the checkout";
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".txt" && ext != ".idoc") continue;
    SCOPED_TRACE(entry.path().string());
    auto set = TIDoc::CreateDefinitionSet();
    set->SetAutoDefine(true);
    // The control record of 524 characters, as the built-in one.
    auto dc = std::make_unique<TIDocRecord>("EDI_DC40", false);
    dc->AddField(std::make_unique<TIDocField>("TABNAM", 10));
    dc->AddField(std::make_unique<TIDocField>("REST", 514));
    set->AddRecord(std::move(dc));
    std::unique_ptr<TIDoc> doc;
    ASSERT_NO_THROW(doc = set->ReadIDocFile(entry.path().string()));
    EXPECT_EQ(static_cast<size_t>(doc->Count()), CountLines(entry.path().string()));
    ++files;
  }
  EXPECT_GE(files, 6u);
}

}  // namespace
}  // namespace varnel
