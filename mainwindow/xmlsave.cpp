// Saving a document read from IDoc-XML back as IDoc-XML: the file it was read
// from is copied and only the values that changed go into their elements, so
// a save changes exactly what the user changed.
#include <memory>
#include <string>
#include <vector>

#include "cellformats.h"
#include "guiconvert.h"
#include "idocformats.h"
#include "idoctreemodel.h"
#include "sapsaveidoc_records.h"
#include "savecommands.h"

namespace varnel {

namespace {

// A field node's value as it stands now, in the code page of the texts: the
// value read, or the edited cell read back from its locale form. False with
// `why` for a cell that holds no value of its field's kind.
bool CurrentValue(const TIDocTreeModel::TDocumentNodes& nodes, int seg, int field, std::string& value,
                  std::string& why) {
  if (!nodes.FieldEdited(seg, field)) {
    value.assign(nodes.FieldValue(seg, field));
    return true;
  }
  const QString edit = nodes.FieldEdit(seg, field);
  TEditedValue edited = ValueOfEdit(nodes.FieldKind(seg, field), nodes.ToCodePage(edit));
  if (!edited.Valid) {
    why = "record " + std::to_string(seg + 1) + ", field " + std::string(nodes.FieldName(seg, field)) + ": '" +
          edit.toStdString() + "' is no value of the field's kind";
    return false;
  }
  value = std::move(edited.Value);
  return true;
}

}  // namespace

bool SaveXmlKeepingBytes(TIDocTreeModel& model, const QModelIndex& documentNode, const QString& fileName,
                         std::string& why) {
  const TIDocTreeModel::TDocumentNodes nodes = model.DocumentNodes(documentNode);
  if (!nodes.IsValid() || !nodes.IsXml() || !nodes.XmlSource()) {
    why = "the document was not read from an IDoc-XML file";
    return false;
  }
  const TXmlSourceMap& source = *nodes.XmlSource();
  if (nodes.SegmentCount() != source.Records() || !nodes.SegmentsAsRead()) {
    why = "segments were inserted, removed or moved since the file was read";
    return false;
  }
  std::vector<TXmlRecordValues> records;
  for (int seg = 0; seg < nodes.SegmentCount(); ++seg) {
    // Fields whose nodes are made are all looked at (a removed node is a
    // blank value); others only where a value was given without a node.
    TXmlRecordValues values{seg, nodes.FieldsMade(seg), {}};
    if (values.AllFields) {
      for (int f = 0; f < nodes.FieldCount(seg); ++f) {
        std::string value;
        if (!CurrentValue(nodes, seg, f, value, why)) return false;
        values.Values.emplace_back(nodes.FieldNum(seg, f), std::move(value));
      }
    }
    for (const auto& [number, text] : nodes.UnshownEdits(seg))
      values.Values.emplace_back(number, nodes.ToCodePage(text));
    if (values.AllFields || !values.Values.empty()) records.push_back(std::move(values));
  }
  TOutputFile out(ToLocalPath(fileName));
  TXmlSourceMap after;
  if (!WriteIDocXmlEdits(
          source, ToLocalPath(nodes.FileName()), nodes.CodePage(), records,
          [&out](std::string_view bytes) { return out.Write(bytes); }, why, &after))
    return false;
  out.Commit();
  model.SetXmlSource(documentNode, std::make_shared<const TXmlSourceMap>(std::move(after)));
  return true;
}

}  // namespace varnel
