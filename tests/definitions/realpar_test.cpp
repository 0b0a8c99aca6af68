// Structure files exported by other people's SAP systems: every one parses and
// gives the segments and fields it lists. The expectations are read from the
// file by its block structure (BEGIN_... / END_... and the first word of each
// line), not by the parser's column rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sapparse.h"

namespace varnel {
namespace {

// Length stays -1 until a LENGTH line follows the field's NAME; Kind stays text unless a TYPE word
// starts with DATS or TIMS.
struct TListedField {
  std::string Name;
  int Length = -1;
  TIDocFieldKind Kind = fkText;
  std::string Text;
};

// False for the control record, whether it starts with BEGIN_CONTROL_RECORD or with a
// BEGIN_SEGMENT named EDI_DC40.
struct TListedSegment {
  std::string Name;
  bool IsDataRecord = true;
  std::vector<TListedField> Fields;
};

// Only a to z are changed; every other byte, including those above ASCII, passes through
// unchanged.
std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// Returns what follows the first occurrence of keyword, without leading blanks and tabs or
// trailing blanks, tabs and CRs; a line holding only the keyword gives an empty string, and "TEXT
// Net weight " gives "Net weight".
std::string RestAfterKeyword(const std::string& line, const std::string& keyword) {
  const size_t start = line.find(keyword) + keyword.size();
  const size_t first = line.find_first_not_of(" \t", start);
  if (first == std::string::npos) return {};
  const size_t last = line.find_last_not_of(" \t\r");
  return line.substr(first, last - first + 1);
}

std::vector<TListedSegment> ListedSegments(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<TListedSegment> segments;
  bool inBlock = false;
  std::string line;
  while (std::getline(in, line)) {
    // getline splits on LF only, so a CR left by CR LF endings is dropped before the words are
    // split.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string keyword, value;
    // Only the first two words are taken, so a TEXT line's value is read from the whole line
    // instead.
    words >> keyword >> value;
    if (keyword == "BEGIN_CONTROL_RECORD") {
      segments.push_back({"EDI_DC40", false, {}});
      inBlock = true;
    } else if (keyword == "BEGIN_SEGMENT") {
      segments.push_back({value, value != "EDI_DC40", {}});
      inBlock = true;
    } else if (keyword == "END_CONTROL_RECORD" || keyword == "END_SEGMENT") {
      inBlock = false;
    } else if (inBlock && keyword == "NAME") {
      // Each NAME starts a new field; the LENGTH, TYPE and TEXT lines after it fill in that latest
      // field.
      segments.back().Fields.push_back({value, -1, fkText, {}});
    } else if (inBlock && keyword == "LENGTH") {
      segments.back().Fields.back().Length = std::stoi(value);
    } else if (inBlock && keyword == "TYPE") {
      segments.back().Fields.back().Kind = value.starts_with("DATS")   ? fkDate
                                           : value.starts_with("TIMS") ? fkTime
                                                                       : fkText;
    } else if (inBlock && keyword == "TEXT") {
      segments.back().Fields.back().Text = Upper(RestAfterKeyword(line, "TEXT"));
    }
  }
  return segments;
}

std::vector<std::string> RealStructureFiles() {
  std::vector<std::string> files;
  // The project's copy of the licensed files, and the shared ones where they are.
  for (const std::filesystem::path root : {VARNEL_SAPIDOC_DIR, VARNEL_REALDATA_DIR}) {
    if (!std::filesystem::is_directory(root)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (entry.is_regular_file() && entry.path().extension() == ".par") files.push_back(entry.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(RealStructureFiles, ParseIntoTheSegmentsAndFieldsTheyList) {
  const std::vector<std::string> files = RealStructureFiles();
  ASSERT_FALSE(files.empty()) << "no structure files at " << VARNEL_SAPIDOC_DIR;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::vector<TListedSegment> listed = ListedSegments(file);
    ASSERT_FALSE(listed.empty());
    auto set = TIDoc::CreateDefinitionSet();
    ASSERT_NO_THROW(TSapParse().ParseFile(file, *set));
    ASSERT_EQ(set->Count(), static_cast<int>(listed.size()));
    for (int r = 0; r < set->Count(); ++r) {
      const TIDocRecord& def = set->Records(r);
      const TListedSegment& want = listed[r];
      SCOPED_TRACE(want.Name);
      EXPECT_EQ(def.Name(), want.Name);
      EXPECT_EQ(def.IsDataRecord(), want.IsDataRecord);
      // A data record has six header fields before its own, and its own start at offset 64, while
      // control record fields start at 1; each offset is the previous one plus its length, so
      // lengths 10 and 3 give offsets 64, 74, then 77.
      const int header = def.IsDataRecord() ? 6 : 0;
      ASSERT_EQ(def.Count() - header, static_cast<int>(want.Fields.size()));
      int offset = header ? 64 : 1;
      for (size_t f = 0; f < want.Fields.size(); ++f) {
        const TIDocField& field = def.Fields(header + static_cast<int>(f));
        EXPECT_EQ(field.Name(), want.Fields[f].Name);
        EXPECT_EQ(field.Length(), want.Fields[f].Length) << field.Name();
        EXPECT_EQ(field.Kind(), want.Fields[f].Kind) << field.Name();
        EXPECT_EQ(field.Description(), want.Fields[f].Text) << field.Name();
        EXPECT_EQ(field.Offset(), offset) << field.Name();
        offset += field.Length();
      }
    }
  }
}

// Field names of one segment are unique in every real file, so no field takes
// another's editor or hint; SAP's column layout once cut them to 14 characters.
TEST(RealStructureFiles, FieldNamesOfASegmentAreDistinct) {
  const std::vector<std::string> files = RealStructureFiles();
  ASSERT_FALSE(files.empty()) << "no structure files at " << VARNEL_SAPIDOC_DIR;
  for (const std::string& file : files) {
    auto set = TIDoc::CreateDefinitionSet();
    TSapParse().ParseFile(file, *set);
    for (int r = 0; r < set->Count(); ++r) {
      const TIDocRecord& def = set->Records(r);
      for (int f = 0; f < def.Count(); ++f) {
        // IndexOfField finds the first field with the name, so it equals f only when no earlier
        // field of the segment shares that name.
        EXPECT_EQ(def.IndexOfField(def.Fields(f).Name()), f)
            << file << " " << def.Name() << "." << def.Fields(f).Name();
      }
    }
  }
}

}  // namespace
}  // namespace varnel
