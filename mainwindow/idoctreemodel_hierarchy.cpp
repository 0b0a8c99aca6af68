// The tree by IDoc and hierarchy, and segments inserted and duplicated.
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

// ---------------------------------------------------------------- hierarchy

THierarchy TIDocTreeModel::HierarchyOf(const TDocNode& doc, size_t from, size_t to,
                                       const TIDocProgressEvent& onProgress) const {
  static const TIDocTypes kNoTypes;
  const TIDocTypes& types = types_ ? *types_ : kNoTypes;
  // SIZE_MAX (as MakeHierNodes passes) means up to the last segment.
  to = std::min(to, doc.segments.size());
  // Each IDoc is arranged on its own (a control record starts the next), so
  // only one IDoc's records are listed at a time, not a file's.
  THierarchy result;
  // Parent always ends up with one entry per segment of the document, so the whole size is
  // reserved.
  result.Parent.reserve(doc.segments.size());
  // Segments outside [from, to) stay at the top.
  result.Parent.assign(from, -1);
  std::vector<TRecordText> records;
  std::deque<std::string> patched;
  // Arranges the records gathered for one IDoc and appends the result, shifting its IDoc starts
  // and parent rows by the entries already in `result`. For example, with 10 entries already in, a
  // parent of 2 becomes 12, while -1 (top) stays -1.
  const auto arrange = [&] {
    if (records.empty()) return;
    const THierarchy part = BuildHierarchy(records, types);
    const auto first = static_cast<uint32_t>(result.Parent.size());
    for (const uint32_t start : part.IDocStart) result.IDocStart.push_back(first + start);
    for (const int32_t parent : part.Parent) {
      result.Parent.push_back(parent < 0 ? parent : parent + static_cast<int32_t>(first));
    }
    records.clear();
    // `patched` is cleared only with `records`, because a patched record's Text views a string in
    // it; a deque keeps those strings in place as more are added.
    patched.clear();
  };
  // The numbers that place a segment count as edited: a record whose
  // SEGNUM, PSGNUM or HLEVEL was given a value is read from a copy with it.
  static constexpr struct {
    std::string_view name;
    uint16_t fieldNum;
    size_t pos, len;
  } kNumbers[] = {{"SEGNUM", 3, datarecord::SegnumPos, datarecord::SegnumLen},
                  {"PSGNUM", 4, datarecord::PsgnumPos, datarecord::PsgnumLen},
                  {"HLEVEL", 5, datarecord::HlevelPos, datarecord::HlevelLen}};
  const bool edited = !doc.edits.empty();
  for (size_t seg = from; seg < to; ++seg) {
    if (onProgress) onProgress(1, -1);
    const TSegNode& s = doc.segments[seg];
    TRecordText record{doc.names[s.nameId], {s.text, s.textLength}};
    // A control record sends the records gathered so far off before it is added, so each
    // BuildHierarchy call sees one IDoc that begins with its control record.
    if (record.Name == ControlRecordName) arrange();
    if (edited && record.Name != ControlRecordName) {
      std::string copy;
      // The copy is made on the first edited number only and padded to the header length so that
      // [pos, pos + len) lies in it. The edit is trimmed, cut to `len` bytes and padded with
      // spaces to exactly `len`: with len 6 and edit "12", the slot becomes "12" and four spaces.
      const auto patch = [&](size_t pos, size_t len, const QString& value) {
        if (copy.empty()) copy.assign(record.Text);
        if (copy.size() < datarecord::HeaderLength) copy.resize(datarecord::HeaderLength, ' ');
        const QByteArray bytes = value.trimmed().toLatin1();
        copy.replace(pos, len,
                     std::string(bytes.constData(), std::min<size_t>(len, static_cast<size_t>(bytes.size()))));
        copy.insert(pos + std::min<size_t>(len, static_cast<size_t>(bytes.size())),
                    len - std::min<size_t>(len, static_cast<size_t>(bytes.size())), ' ');
      };
      // Only the numbers that have an edit for this segment's serial are written into the copy; a
      // record with none keeps its own text.
      for (const auto& number : kNumbers) {
        if (const std::string* edit = doc.edits.Find(s.serial, number.fieldNum))
          patch(number.pos, number.len, EditText(*edit));
      }
      // The record now reads its text from the deque entry, not from the segment.
      if (!copy.empty()) record.Text = patched.emplace_back(std::move(copy));
    }
    records.push_back(record);
  }
  // Sends off the last IDoc, which no control record follows.
  arrange();
  // When the range stops before the end, `to` is listed as a further IDoc start and every segment
  // from it on is put at the top.
  if (to < doc.segments.size()) {
    result.IDocStart.push_back(static_cast<uint32_t>(to));
    result.Parent.resize(doc.segments.size(), -1);
  }
  return result;
}

void TIDocTreeModel::BuildHierNodes(TDocNode& doc) const {
  doc.hier = MakeHierNodes(doc, {});
  doc.hierStale = false;
}

std::unique_ptr<TIDocTreeModel::TDocNode::THierNodes> TIDocTreeModel::MakeHierNodes(
    TDocNode& doc, const TIDocProgressEvent& onProgress) const {
  // The whole document is arranged; `to` is clamped to the segment count.
  THierarchy hierarchy = HierarchyOf(doc, 0, SIZE_MAX, onProgress);
  auto h = std::make_unique<TDocNode::THierNodes>();
  const size_t segs = doc.segments.size();
  const size_t idocs = hierarchy.IDocStart.size();
  h->idocStart = std::move(hierarchy.IDocStart);
  h->parent = std::move(hierarchy.Parent);
  h->idocOf.resize(segs);
  h->childIndex.resize(segs);
  // Parent to child lists are built like a counting sort. Each child is first counted at its
  // parent's entry + 1, and childIndex keeps its place among its siblings. Prefix sums then turn
  // the counts into start offsets. Example: if rows 1 and 2 have parent 0, childStart[1] counts to
  // 2 and their childIndex values are 0 and 1; after the sums, children[0] = 1 and children[1] =
  // 2.
  h->childStart.assign(segs + 1, 0);
  h->topStart.assign(idocs + 1, 0);
  // Counts first, then the lists, each in record order.
  for (size_t i = 0; i < idocs; ++i) {
    // An IDoc runs up to the next one's start, and the last one to the end of the document.
    const size_t end = i + 1 < idocs ? h->idocStart[i + 1] : segs;
    for (size_t r = h->idocStart[i]; r < end; ++r) {
      h->idocOf[r] = static_cast<uint32_t>(i);
      const int32_t parent = h->parent[r];
      if (parent < 0) {
        h->childIndex[r] = h->topStart[i + 1]++;
      } else {
        h->childIndex[r] = h->childStart[static_cast<size_t>(parent) + 1]++;
      }
    }
  }
  // Prefix sums: topStart[i] becomes where IDoc i's top segments begin in `tops`.
  for (size_t i = 0; i < idocs; ++i) h->topStart[i + 1] += h->topStart[i];
  for (size_t r = 0; r < segs; ++r) h->childStart[r + 1] += h->childStart[r];
  h->tops.resize(h->topStart[idocs]);
  h->children.resize(h->childStart[segs]);
  // Second pass: each segment goes to its parent's (or its IDoc's) start plus its sibling place,
  // so each list stays in record order.
  for (size_t r = 0; r < segs; ++r) {
    const int32_t parent = h->parent[r];
    if (parent < 0) {
      h->tops[h->topStart[h->idocOf[r]] + h->childIndex[r]] = static_cast<uint32_t>(r);
    } else {
      h->children[h->childStart[static_cast<size_t>(parent)] + h->childIndex[r]] = static_cast<uint32_t>(r);
    }
  }
  h->captionIds.resize(idocs);
  // Captions are interned as any name: one left by an arrangement not used is harmless.
  for (size_t i = 0; i < idocs; ++i) {
    const TSegNode& first = doc.segments[h->idocStart[i]];
    const TRecordText control{doc.names[first.nameId], {first.text, first.textLength}};
    h->captionIds[i] = doc.Intern(IDocCaption(&control));
  }
  return h;
}

void TIDocTreeModel::SetHierarchy(bool on, const TIDocProgressEvent& onProgress,
                                  const std::function<void()>& beforeChange) {
  if (on == hierarchy_) return;
  // Every document's arrangement is made before the views hear of anything:
  // while it is made the tree is drawn as it stands.
  std::vector<std::unique_ptr<TDocNode::THierNodes>> made;
  // The progress total is the segment count of all documents, because HierarchyOf reports each
  // segment once.
  if (on) {
    if (onProgress) {
      int64_t segments = 0;
      for (const auto& doc : docs_) segments += static_cast<int64_t>(doc->segments.size());
      onProgress(-1, segments);
    }
    made.reserve(docs_.size());
    for (auto& doc : docs_) made.push_back(MakeHierNodes(*doc, onProgress));
  }
  // `beforeChange` runs before the reset, and only after all arrangements are made.
  if (beforeChange) beforeChange();
  beginResetModel();
  hierarchy_ = on;
  for (size_t i = 0; i < docs_.size(); ++i) {
    // `made` holds entries only when turning on; turning off drops each document's arrangement.
    docs_[i]->hier = on ? std::move(made[i]) : nullptr;
    docs_[i]->hierStale = false;
  }
  endResetModel();
}

void TIDocTreeModel::SetIDocTypes(const TIDocTypes* types) {
  types_ = types;
  // Types affect only the arrangement, so nothing is rebuilt in the flat tree.
  if (!hierarchy_ || docs_.empty()) return;
  beginResetModel();
  for (auto& doc : docs_) BuildHierNodes(*doc);
  endResetModel();
}

void TIDocTreeModel::RefreshHierarchy() {
  for (auto& doc : docs_) {
    // The empty change means ChangeHierarchy only rebuilds the arrangement and moves the
    // persistent indexes to where their segments now stand.
    if (doc->hier && doc->hierStale) ChangeHierarchy(*doc, [] {});
  }
}

THierarchy TIDocTreeModel::DocumentHierarchy(const QModelIndex& node) const {
  const TDocumentNodes nodes = DocumentNodes(node);
  if (!nodes.IsValid()) return {};
  if (nodes.doc_->hier) {
    const auto& h = *nodes.doc_->hier;
    return THierarchy{h.idocStart, h.parent};
  }
  // In the flat tree nothing is kept, so the arrangement is worked out on each call.
  return HierarchyOf(*nodes.doc_);
}

THierarchy TIDocTreeModel::IDocHierarchy(const QModelIndex& node, int segRow) const {
  const TDocumentNodes nodes = DocumentNodes(node);
  if (!nodes.IsValid()) return {};
  const TDocNode& doc = *nodes.doc_;
  // With no kept arrangement, only the IDoc around segRow is arranged. The code scans back to the
  // nearest control record (or row 0) and forward to the next one, and the segments outside that
  // span stay at the top.
  if (doc.hier || segRow < 0 || static_cast<size_t>(segRow) >= doc.segments.size()) return DocumentHierarchy(node);
  const auto isControl = [&doc](size_t seg) { return doc.names[doc.segments[seg].nameId] == ControlRecordName; };
  size_t first = static_cast<size_t>(segRow);
  while (first > 0 && !isControl(first)) --first;
  size_t end = static_cast<size_t>(segRow) + 1;
  while (end < doc.segments.size() && !isControl(end)) ++end;
  return HierarchyOf(doc, first, end);
}

QModelIndex TIDocTreeModel::SegmentIndex(const QModelIndex& node, int segRow, int column) const {
  const TDocumentNodes nodes = DocumentNodes(node);
  if (!nodes.IsValid() || segRow < 0 || static_cast<size_t>(segRow) >= nodes.doc_->segments.size()) return {};
  return SegIndex(*nodes.doc_, static_cast<size_t>(segRow), column);
}

int TIDocTreeModel::SegmentRow(const QModelIndex& segment) const {
  if (NodeKind(segment) != TNodeKind::Segment) return -1;
  const TNodeRef ref = Resolve(segment);
  return ref.doc ? static_cast<int>(ref.seg) : -1;
}

QModelIndex TIDocTreeModel::AddSegmentNode(TDocNode& doc, size_t segRow, const TSegNode& node) {
  const auto place = static_cast<uint32_t>(segRow);
  const auto add = [&] {
    // Segment edits are keyed by row, so those at rows at or past the new one move up one. The key
    // one past the last row is free.
    ShiftEditsUp(doc.segmentEdits, place, static_cast<uint32_t>(doc.segments.size()));
    doc.segments.insert(doc.segments.begin() + static_cast<std::ptrdiff_t>(segRow), node);
    // Adding a segment clears the document's marks.
    doc.marks.clear();
    doc.modified = true;
  };
  // In the hierarchy, persistent indexes are moved by serial. In the flat tree, the insert is
  // announced around the change, and MoveFieldIndexes runs before it.
  if (doc.hier) {
    ChangeHierarchy(doc, add);
  } else {
    const QModelIndex docIndex = index(RowOfKey(doc.key), 0);
    beginInsertRows(docIndex, static_cast<int>(segRow), static_cast<int>(segRow));
    MoveFieldIndexes(doc, place, 1);
    add();
    endInsertRows();
  }
  return SegIndex(doc, segRow, 0);
}

QModelIndex TIDocTreeModel::InsertSegment(const QModelIndex& node, int segRow, const TIDocRecord& record) {
  const TDocumentNodes nodes = DocumentNodes(node);
  // segRow may equal the segment count, which appends.
  if (!nodes.IsValid() || segRow < 0 || static_cast<size_t>(segRow) > nodes.doc_->segments.size()) return {};
  TDocNode& doc = *const_cast<TDocNode*>(nodes.doc_);
  // Field numbers are stored in 16 bits, so more than 0xFFFF fields cannot be numbered.
  if (record.Count() > 0xFFFF) throw EVarnelError("Too many fields in one record for the tree");
  if (!doc.ownTexts) doc.ownTexts = std::make_unique<TTextArena>();
  // The record's text, and a field's value as a view into it where it lies there.
  const std::string_view source = record.SourceText();
  // The record's text is kept in the document's arena. A field value that lies inside the source
  // is pointed at the same offset in the kept copy (a value at offset 40 of length 5 becomes
  // text.substr(40, 5)); any other value is stored on its own.
  const std::string_view text = doc.ownTexts->Store(source);
  TSegNode seg{};
  seg.firstField = static_cast<uint32_t>(doc.fields.size());
  seg.captionId = doc.Intern(record.Name());
  seg.nameId = seg.captionId;
  seg.text = text.data();
  seg.textLength = static_cast<uint32_t>(text.size());
  seg.serial = doc.nextSerial++;
  // UINT32_MAX names no layout: FieldShape gives nothing for such a segment.
  seg.layoutId = UINT32_MAX;
  for (int32_t j = 0; j < record.Count(); ++j) {
    std::string_view value = record.FieldValue(j);
    // valueLength has 16 bits, so longer values are cut.
    if (value.size() > 0xFFFF) value = value.substr(0, 0xFFFF);
    if (!value.empty() && value.data() >= source.data() &&
        value.data() + value.size() <= source.data() + source.size()) {
      value = text.substr(static_cast<size_t>(value.data() - source.data()), value.size());
    } else if (!value.empty()) {
      value = doc.ownTexts->Store(value);
    }
    TFieldNode field{};
    field.value = value.data();
    field.valueLength = static_cast<uint16_t>(value.size());
    field.fieldNum = static_cast<uint16_t>(j);
    // The name id is in the low bits and the kind in the top 8; the search reads the kind back
    // with >> 24.
    field.nameAndKind = doc.Intern(record.FieldName(j)) | (static_cast<uint32_t>(record.FieldKind(j)) << 24);
    doc.fields.push_back(field);
    ++seg.fieldCount;
  }
  return AddSegmentNode(doc, static_cast<size_t>(segRow), seg);
}

QModelIndex TIDocTreeModel::DuplicateSegment(const QModelIndex& source, int segRow) {
  if (NodeKind(source) != TNodeKind::Segment) return {};
  const TNodeRef ref = Resolve(source);
  if (!ref.doc) return {};
  const int from = static_cast<int>(ref.seg);
  TDocNode& doc = *ref.doc;
  if (segRow < 0 || static_cast<size_t>(segRow) > doc.segments.size()) return {};
  // The source's field nodes are made first, so there are nodes to copy.
  FieldsOf(doc, static_cast<size_t>(from));
  TSegNode seg = doc.segments[static_cast<size_t>(from)];
  const uint32_t oldSerial = seg.serial;
  // A new serial keeps the copy's edits apart from the source's.
  seg.serial = doc.nextSerial++;
  seg.firstField = static_cast<uint32_t>(doc.fields.size());
  const TSegNode& original = doc.segments[static_cast<size_t>(from)];
  doc.CopyRaw(original, seg);
  // Fields are reached by position on each pass because push_back can move the storage.
  for (uint32_t f = 0; f < original.fieldCount; ++f) doc.fields.push_back(doc.fields[original.firstField + f]);
  // The values given to its fields go along, with a node or without.
  doc.edits.CopyRecord(oldSerial, seg.serial);
  // The source's segment edit is read by its row before AddSegmentNode shifts the row keys, then
  // set at the copy's row.
  std::optional<QString> segmentEdit;
  if (const auto it = doc.segmentEdits.find(static_cast<uint32_t>(from)); it != doc.segmentEdits.end()) {
    segmentEdit = it->second;
  }
  const QModelIndex added = AddSegmentNode(doc, static_cast<size_t>(segRow), seg);
  if (segmentEdit) doc.segmentEdits[static_cast<uint32_t>(segRow)] = *segmentEdit;
  return added;
}

}  // namespace varnel
