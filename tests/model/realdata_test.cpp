// Real IDoc files from other systems read with generic definitions: nothing
// throws and every line becomes one record.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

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
  // The project's copy of the licensed files, and the shared ones where they are.
  std::vector<std::filesystem::path> roots{std::filesystem::path(VARNEL_SAPIDOC_DIR)};
  const bool shared = std::filesystem::exists(VARNEL_REALDATA_DIR);
  if (shared) roots.emplace_back(VARNEL_REALDATA_DIR);
  size_t files = 0;
  for (const auto& root : roots) {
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
  }
  EXPECT_GE(files, shared ? 7u : 1u);
}

}  // namespace
}  // namespace varnel
