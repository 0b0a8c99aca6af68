// A field row put in for a value given to a field that had no node.
#include "idoctreemodel_p.h"

#include "sapdef.h"

namespace varnel {

QModelIndex TIDocTreeModel::ShowUnshownEdit(const QModelIndex& segment, int fieldNum) {
  if (NodeKind(segment) != TNodeKind::Segment || fieldNum < 0 || fieldNum > 0xFFFF) return {};
  const TNodeRef ref = Resolve(segment);
  if (!ref.doc) return {};
  TDocNode& doc = *ref.doc;
  TSegNode& s = doc.segments[ref.seg];
  // Nodes not made yet take the value when they are made.
  if (s.Lazy()) return {};
  const QModelIndex parent = SegIndex(doc, ref.seg, ColumnNames);
  if (const int row = FieldRow(parent, fieldNum); row >= 0) return index(row, ColumnNames, parent);
  if (!doc.edits.Find(s.serial, static_cast<uint32_t>(fieldNum)) || s.layoutId >= doc.layouts.size()) return {};
  const TDocNode::TLayout& layout = doc.layouts[s.layoutId];
  TIDocRecord cut(doc.names[s.nameId], layout.dataRecord, layout.layout, std::string_view(s.text, s.textLength));
  if (doc.utf8) cut.SetCountsCharacters(true);
  if (fieldNum >= cut.Count()) return {};
  const TFieldNode node =
      doc.FieldEntry({s.text, s.textLength}, cut.FieldValue(fieldNum), static_cast<uint32_t>(fieldNum),
                     layout.nameIds[static_cast<size_t>(fieldNum)], cut.FieldKind(fieldNum));
  uint32_t row = 0;
  while (row < s.fieldCount && doc.fields[s.firstField + row].fieldNum < fieldNum) ++row;

  beginInsertRows(parent, static_cast<int>(row), static_cast<int>(row));
  // The segment's nodes move to the end of the storage with the new one among
  // them (their edits are kept by field number, not by place).
  const auto newFirst = static_cast<uint32_t>(doc.fields.size());
  for (uint32_t i = 0; i < s.fieldCount; ++i) {
    if (i == row) doc.fields.push_back(node);
    doc.fields.push_back(doc.fields[s.firstField + i]);
  }
  if (row == s.fieldCount) doc.fields.push_back(node);
  s.firstField = newFirst;
  ++s.fieldCount;
  endInsertRows();
  return index(static_cast<int>(row), ColumnNames, parent);
}

}  // namespace varnel
