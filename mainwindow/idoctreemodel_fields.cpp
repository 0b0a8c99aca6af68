// Field rows made when a segment first needs them.
#include "idoctreemodel_p.h"

#include <QApplication>
#include <QStyle>

#include <QBrush>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>

#include "cellformats.h"
#include "codepage.h"
#include "idoctype.h"
#include "sapdef.h"
#include "textarena.h"
#include "utf8text.h"

namespace varnel {

using namespace treemodel;

// ---------------------------------------------------------------- field nodes made when needed

uint32_t TIDocTreeModel::FieldsOf(const TDocNode& constDoc, size_t seg) const {
  if (!constDoc.segments[seg].Lazy()) return constDoc.segments[seg].fieldCount;
  // Made on first need, as a view asks for the rows: the nodes change, never what the views see.
  TDocNode& doc = const_cast<TDocNode&>(constDoc);
  TSegNode& s = doc.segments[seg];
  s.SetLazy(false);
  s.firstField = static_cast<uint32_t>(doc.fields.size());
  s.fieldCount = 0;
  const TDocNode::TLayout& layout = doc.layouts[s.layoutId];
  const std::string_view text(s.text, s.textLength);
  const TFieldCutter cutter(doc.names[s.nameId], layout.layout, layout.dataRecord, text, doc.utf8);
  for (int32_t j = 0; j < cutter.Count() && j <= 0xFFFF; ++j) {
    const std::string_view value = cutter.Value(j);
    // A blank field that was given a value gets a node for it.
    if (!doc.showEmpty && TrimControl(value).empty() && !doc.edits.Find(s.serial, static_cast<uint32_t>(j))) continue;
    doc.fields.push_back(doc.FieldEntry(text, value, static_cast<uint32_t>(j), layout.nameIds[static_cast<size_t>(j)],
                                        cutter.Kind(j)));
    ++s.fieldCount;
  }
  return s.fieldCount;
}


std::optional<TIDocTreeModel::TFieldShape> TIDocTreeModel::FieldShape(const QModelIndex& field) const {
  if (!field.isValid() || Level(field.internalId()) != kLevelField) return std::nullopt;
  const TNodeRef ref = Resolve(field);
  if (!ref.doc || ref.kind != TNodeKind::Field) return std::nullopt;
  const TSegNode& s = ref.doc->segments[ref.seg];
  if (s.layoutId >= ref.doc->layouts.size()) return std::nullopt;
  const std::shared_ptr<const TRecordLayout>& layout = ref.doc->layouts[s.layoutId].layout;
  const uint16_t number = ref.doc->fields[ref.field].fieldNum;
  if (!layout || number >= layout->Fields.size()) return std::nullopt;
  const TFieldLayout& f = layout->Fields[number];
  return TFieldShape{f.Kind, f.Length, f.Decimals};
}

}  // namespace varnel
