// Any bytes as a structure file for IDoc types. The parser either fails with a
// structure error naming the file and line, or gives types whose tree holds
// together: every segment stands for one item, parents sit above their
// children, every segment is found by its name. Each type then checks and
// renumbers an IDoc made of its segments in its order; after renumbering no
// SEGNUM finding is left.
#include <fstream>
#include <string>

#include "fuzzsupport.h"
#include "idoctype.h"
#include "syntaxcheck.h"

using namespace varnel;

namespace {

void CheckType(const TIDocType& type) {
  const int32_t segments = static_cast<int32_t>(type.Segments.size());
  const int32_t items = static_cast<int32_t>(type.Items.size());
  for (int32_t s = 0; s < segments; ++s) {
    const TTypeSegment& segment = type.Segments[static_cast<size_t>(s)];
    if (segment.Item < 0 || segment.Item >= items) fuzz::Fail("segment " + segment.Definition + " has no item");
    if (type.Items[static_cast<size_t>(segment.Item)].Segment != s)
      fuzz::Fail("item of " + segment.Definition + " stands for another segment");
    if (segment.Parent >= s) fuzz::Fail("parent of " + segment.Definition + " does not come before it");
    const int32_t found = type.FindSegment(segment.Definition);
    if (found < 0 || type.Segments[static_cast<size_t>(found)].Definition != segment.Definition)
      fuzz::Fail("segment " + segment.Definition + " not found by its name");
    if (segment.RecordLength() > DataRecordLength)
      fuzz::Fail("segment " + segment.Definition + " longer than a record");
  }
  for (int32_t i = 0; i < items; ++i) {
    const TTypeItem& item = type.Items[static_cast<size_t>(i)];
    if (item.Segment < 0 || item.Segment >= segments) fuzz::Fail("item without segment");
    const std::vector<int32_t>& siblings = type.ChildrenOf(item.Parent);
    if (item.Position < 0 || item.Position >= static_cast<int32_t>(siblings.size()) ||
        siblings[static_cast<size_t>(item.Position)] != i)
      fuzz::Fail("item not at its position among its siblings");
  }
}

// An IDoc of the type's segments in their order, numbers blank.
std::string IDocOf(const TIDocType& type) {
  std::string text = "EDI_DC40  100000000000000004274031        ";
  text.resize(39, ' ');
  text += type.BasicType.substr(0, 30);
  text.resize(69, ' ');
  text += type.Extension.substr(0, 30);
  text += "\n";
  for (const TTypeSegment& segment : type.Segments) {
    std::string line = segment.Definition.substr(0, 30);
    line.resize(30, ' ');
    line += "1000000000000000042";
    text += line + "\n";
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::TMemoryFile parFile;
  static fuzz::TMemoryFile idocFile;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TIDocTypes types;
  try {
    types.ParseFile(parFile.Write(bytes));
  } catch (const EVarnelError& e) {
    if (std::string_view(e.what()).substr(0, 16) != "Structure error.")
      fuzz::Fail(std::string("odd error: ") + e.what());
    return 0;
  }
  static fuzz::TDefinitionSets sets;
  TIDoc& set = sets.Get(false, true);
  for (int32_t t = 0; t < types.Count() && t < 4; ++t) {
    const TIDocType& type = types.Types(t);
    CheckType(type);
    std::unique_ptr<TIDoc> doc = set.ReadIDocFile(idocFile.Write(IDocOf(type)));
    (void)CheckDocument(*doc, types);
    (void)RenumberDocument(*doc, types);
    for (const TIDocFindings& idoc : CheckDocument(*doc, types).IDocs)
      for (const TFinding& finding : idoc.Findings)
        if (finding.Code == TFindingCode::Segnum) fuzz::Fail("SEGNUM wrong after renumbering: " + finding.Message);
  }
  return 0;
}
