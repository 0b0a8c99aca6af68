// Real IDoc files from other systems read with generic definitions: nothing
// throws and every record of the file, by its own delimiter, becomes one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "sapdef.h"

namespace varnel {
namespace {

// Records by the file's own delimiter (the line end of its first line); a
// file without one holds a 524-character control record and 1063-character
// data records, the last one possibly cut short.
size_t CountRecords(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t end = bytes.find_first_of("\r\n");
  if (end == std::string::npos) return bytes.size() <= 524 ? 1 : 1 + (bytes.size() - 524 + 1062) / 1063;
  const std::string delimiter = bytes[end] == '\n' ? "\n" : (bytes.compare(end, 2, "\r\n") == 0 ? "\r\n" : "\r");
  size_t records = 0;
  for (size_t pos = 0; pos < bytes.size();) {
    size_t next = bytes.find(delimiter, pos);
    if (next == std::string::npos) next = bytes.size();
    if (next > pos) ++records;
    pos = next + delimiter.size();
  }
  return records;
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
      EXPECT_EQ(static_cast<size_t>(doc->Count()), CountRecords(entry.path().string()));
      ++files;
    }
  }
  EXPECT_GE(files, shared ? 7u : 1u);
}

}  // namespace
}  // namespace varnel
