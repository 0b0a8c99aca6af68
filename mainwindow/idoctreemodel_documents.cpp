// A document's nodes in and out: the builder that makes them from a read
// file, and the view a save and the whole-document commands read them by.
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

namespace {

// Bytes 0x01..0xFF of a single-byte code page as characters, made once per page.
const std::array<char16_t, 256>& CharTable(uint32_t codePage) {
  // The lock makes the lookup and the building one step, so a page's table is built only once even
  // when two callers ask for it at the same time.
  static std::mutex mutex;
  static std::unordered_map<uint32_t, std::unique_ptr<std::array<char16_t, 256>>> tables;
  std::lock_guard lock(mutex);
  // operator[] adds an empty entry for a page not seen before. Each table lives on the heap and no
  // entry is ever erased, so the returned reference stays good when the map grows and rehashes.
  auto& table = tables[codePage];
  if (!table) {
    table = std::make_unique<std::array<char16_t, 256>>();
    (*table)[0] = 0;
    // Byte 0 is fixed to 0 above. A byte the page turns into no character at all is shown as '?'.
    for (int b = 1; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      const std::u16string wide = platform::MultiByteToWide(std::string_view(&byte, 1), codePage);
      (*table)[b] = wide.empty() ? u'?' : wide[0];
    }
  }
  return *table;
}

}  // namespace

// ---------------------------------------------------------------- saving

TIDocTreeModel::TDocumentNodes TIDocTreeModel::DocumentNodes(const QModelIndex& node) const {
  // An index that names no node gives a view with no document; such a view must not be read.
  TDocumentNodes nodes;
  if (NodeKind(node) == TNodeKind::None) return nodes;
  // Only the document counts: a node whose own place is gone still names it.
  const quintptr id = node.internalId();
  // Top-level rows are found by their row, and every deeper node by the document key carried in
  // its internal id.
  nodes.doc_ = Level(id) == kLevelDoc ? DocAtRow(node.row()) : DocByKey(KeyOf(id));
  if (nodes.doc_) nodes.model_ = this;
  return nodes;
}

int64_t TIDocTreeModel::DocumentKey(const QModelIndex& node) const {
  const TDocumentNodes nodes = DocumentNodes(node);
  // -1 stands for "no document", because real keys start at 0.
  return nodes.IsValid() ? int64_t{nodes.doc_->key} : -1;
}

// These getters read doc_ without a check, so they may only be called on a view that DocumentNodes
// filled; model_ is set only when a document was found.
QString TIDocTreeModel::TDocumentNodes::FileName() const { return doc_->fileName; }

const std::string& TIDocTreeModel::TDocumentNodes::Delimiter() const { return doc_->delimiter; }

uint32_t TIDocTreeModel::TDocumentNodes::CodePage() const { return doc_->codePage; }

int TIDocTreeModel::TDocumentNodes::SegmentCount() const { return static_cast<int>(doc_->segments.size()); }

std::string_view TIDocTreeModel::TDocumentNodes::SegmentCaption(int seg) const {
  // captionId carries flag bits next to the name id (kHasNumber is one of them), and the mask
  // strips them before the name is looked up.
  return doc_->names[doc_->segments[static_cast<size_t>(seg)].captionId & kNameMask];
}

std::string_view TIDocTreeModel::TDocumentNodes::SegmentName(int seg) const {
  return doc_->names[doc_->segments[static_cast<size_t>(seg)].nameId];
}

bool TIDocTreeModel::TDocumentNodes::SegmentsAsRead() const {
  // True only while the serial at each row equals the row. For example, after row 0 of three read
  // segments is taken out, row 0 holds serial 1 and this gives false.
  for (size_t i = 0; i < doc_->segments.size(); ++i)
    if (doc_->segments[i].serial != i) return false;
  return true;
}

const std::shared_ptr<const TXmlSourceMap>& TIDocTreeModel::TDocumentNodes::XmlSource() const {
  return doc_->xmlSource;
}

void TIDocTreeModel::SetXmlSource(const QModelIndex& node, std::shared_ptr<const TXmlSourceMap> source) {
  const TDocumentNodes nodes = DocumentNodes(node);
  // The view is read-only, but the model owns the node, so it writes through the const pointer.
  if (nodes.IsValid()) const_cast<TDocNode*>(nodes.doc_)->xmlSource = std::move(source);
}

std::string_view TIDocTreeModel::TDocumentNodes::SegmentText(int seg) const {
  return doc_->SegmentText(static_cast<size_t>(seg));
}

void TIDocTreeModel::TDocumentNodes::SetSegmentRaw(int seg, TIDocRecord& record) const {
  doc_->SetSegmentRaw(static_cast<size_t>(seg), record);
}

void TIDocTreeModel::TDocumentNodes::SetFileSource(TIDoc& doc) const { doc_->SetFileSource(doc); }

bool TIDocTreeModel::TDocumentNodes::Complete() const { return doc_->complete; }
bool TIDocTreeModel::TDocumentNodes::IsXml() const { return doc_->xml; }
const QString& TIDocTreeModel::TDocumentNodes::WhyNotFlat() const { return doc_->whyNotFlat; }

void TIDocTreeModel::SetSourceFormat(const QModelIndex& node, bool xml, const QString& whyNotFlat) {
  const TDocumentNodes nodes = DocumentNodes(node);
  if (!nodes.IsValid()) return;
  TDocNode* doc = const_cast<TDocNode*>(nodes.doc_);
  doc->xml = xml;
  doc->whyNotFlat = whyNotFlat;
}

// The segment row is not range-checked here, so callers pass rows below SegmentCount.
int TIDocTreeModel::TDocumentNodes::FieldCount(int seg) const {
  return static_cast<int>(doc_->segments[static_cast<size_t>(seg)].fieldCount);
}

bool TIDocTreeModel::TDocumentNodes::FieldsMade(int seg) const {
  return !doc_->segments[static_cast<size_t>(seg)].Lazy();
}

uint32_t TIDocTreeModel::TDocumentNodes::FieldPos(int seg, int field) const {
  // A segment's fields sit side by side in doc_->fields from firstField on, so field 2 of a
  // segment whose firstField is 40 is at position 42.
  return doc_->segments[static_cast<size_t>(seg)].firstField + static_cast<uint32_t>(field);
}

int TIDocTreeModel::TDocumentNodes::FieldNum(int seg, int field) const {
  return doc_->fields[FieldPos(seg, field)].fieldNum;
}

std::string_view TIDocTreeModel::TDocumentNodes::FieldName(int seg, int field) const {
  return doc_->names[doc_->fields[FieldPos(seg, field)].nameAndKind & kNameMask];
}

TIDocFieldKind TIDocTreeModel::TDocumentNodes::FieldKind(int seg, int field) const {
  // The top 8 bits of nameAndKind hold the field kind, and the low bits hold the name id.
  return static_cast<TIDocFieldKind>(doc_->fields[FieldPos(seg, field)].nameAndKind >> 24);
}

bool TIDocTreeModel::TDocumentNodes::FieldEdited(int seg, int field) const {
  // Edits are looked up by the segment and the field number, not by position, so an edit still
  // belongs to its field after fields move.
  return FieldEditOf(*doc_, static_cast<size_t>(seg), doc_->fields[FieldPos(seg, field)].fieldNum) != nullptr;
}

std::string_view TIDocTreeModel::TDocumentNodes::FieldValue(int seg, int field) const {
  const TFieldNode& f = doc_->fields[FieldPos(seg, field)];
  return {f.value, f.valueLength};
}

std::optional<QString> TIDocTreeModel::TDocumentNodes::FieldCellText(int seg, int field) const {
  // The cell text shows a field's edit in place of the read value when one exists.
  return model_->FieldDataText(*doc_, static_cast<size_t>(seg), FieldPos(seg, field));
}

QString TIDocTreeModel::TDocumentNodes::FieldEdit(int seg, int field) const {
  const std::string* edit = FieldEditOf(*doc_, static_cast<size_t>(seg), doc_->fields[FieldPos(seg, field)].fieldNum);
  return edit ? EditText(*edit) : QString();
}

// Returns the edits given to field numbers that have no node in this segment, as pairs of field
// number and text.
std::vector<std::pair<int, QString>> TIDocTreeModel::TDocumentNodes::UnshownEdits(int seg) const {
  std::vector<std::pair<int, QString>> edits;
  for (const auto& [field, edit] : doc_->UnshownEdits(static_cast<size_t>(seg)))
    edits.emplace_back(static_cast<int>(field), EditText(*edit));
  return edits;
}

std::string TIDocTreeModel::TDocumentNodes::ToCodePage(const QString& text) const {
  // Qt's toStdString gives UTF-8 bytes. Other pages go through the platform conversion, and
  // characters the page lacks may not survive it.
  if (doc_->utf8) return text.toStdString();
  const std::u16string_view wide(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
  return platform::WideToMultiByte(wide, doc_->codePage);
}

// ---------------------------------------------------------------- building

TIDocTreeModel::TDocumentBuilder TIDocTreeModel::BeginDocument(const QString& fileName, std::string_view delimiter,
                                                               std::shared_ptr<TTextArena> textStorage,
                                                               uint32_t codePage, size_t records, size_t fields) {
  // The document stays private to the builder and the model shows no row for it until Commit.
  auto doc = std::make_unique<TDocNode>();
  // Room for segments the user puts in later: without it the first insert or
  // duplicate moves the whole list (16 MB for a 100 MB file) into fresh memory.
  // Room not used is never touched, so it costs no memory.
  doc->segments.reserve(records + records / 64 + 64);
  doc->fields.reserve(fields);
  doc->fileName = fileName;
  doc->delimiter = delimiter;
  doc->codePage = codePage;
  doc->texts = std::move(textStorage);
  // 65001 is the UTF-8 code page.
  doc->utf8 = platform::ResolveCodePage(codePage) == 65001;
  // A page that is neither UTF-8 nor multi-byte is treated as single-byte and gets a character
  // table.
  doc->singleByte = !doc->utf8 && !platform::IsMultiByteCodePage(codePage);
  if (doc->singleByte) doc->charTable = CharTable(platform::ResolveCodePage(codePage));
  doc->asciiKept = doc->utf8;
  // asciiKept stays true only if every byte that turns into an ASCII character turns into itself.
  // A byte the page cannot convert becomes '?', and unless that byte is '?' itself, this sets
  // asciiKept to false.
  if (doc->singleByte) {
    doc->asciiKept = true;
    for (size_t b = 0; b < doc->charTable.size(); ++b)
      if (doc->charTable[b] < 0x80 && doc->charTable[b] != b) doc->asciiKept = false;
  }
  // The builder fills the document and inserts it when it is committed or destroyed.
  return TDocumentBuilder(this, std::move(doc));
}

void TIDocTreeModel::InsertDocument(std::unique_ptr<TDocNode> doc) {
  // Keys are the count of keys handed out so far and are never reused. A removed document keeps
  // its slot in keyToPos_, marked -1.
  if (keyToPos_.size() > kMaxDocKey) throw EVarnelError("The tree holds too many IDocs; restart the program");
  doc->key = static_cast<uint32_t>(keyToPos_.size());
  // Segments added later get serials after those of the read ones.
  doc->nextSerial = static_cast<uint32_t>(doc->segments.size());
  // The display forms of the first names, as the store interned them.
  const size_t shown = std::min<size_t>(doc->names.size(), TDocNode::kDisplayNamesKept);
  // Starts at the names already turned into display form and stops at kDisplayNamesKept.
  for (size_t id = doc->displayNames.size(); id < shown; ++id) doc->displayNames.push_back(doc->ToQString(doc->names[id]));
  // The hierarchy nodes are built before the row appears, so views never see the document without
  // them.
  if (hierarchy_) BuildHierNodes(*doc);
  // Row 0 is the newest document: rows show docs_ in reverse order, so a document pushed at the
  // back appears at the top.
  beginInsertRows(QModelIndex(), 0, 0);
  keyToPos_.push_back(static_cast<int32_t>(docs_.size()));
  docs_.push_back(std::move(doc));
  endInsertRows();
}

TIDocTreeModel::TDocumentBuilder::TDocumentBuilder(TIDocTreeModel* model, std::unique_ptr<TDocNode> doc)
    : model_(model), doc_(std::move(doc)), records_(*doc_) {}

// The document node stays where it is (it is held by pointer): the moved
// builder's records go on filling it.
TIDocTreeModel::TDocumentBuilder::TDocumentBuilder(TDocumentBuilder&& other) noexcept
    : model_(other.model_), doc_(std::move(other.doc_)), records_(std::move(other.records_)) {
  // A moved-from builder has no model and no document, so its Commit, Discard and destructor do
  // nothing.
  other.model_ = nullptr;
}

TIDocTreeModel::TDocumentBuilder::~TDocumentBuilder() {
  try {
    // A builder that goes out of scope without Discard puts its document into the tree.
    Commit();
  } catch (...) {
    // Only reachable when the tree cannot take another document; the nodes are
    // dropped then, and the error that ended the build is the one reported.
  }
}

void TIDocTreeModel::TDocumentBuilder::Commit() {
  if (!model_ || !doc_) return;
  TIDocTreeModel* model = model_;
  // model_ is cleared before anything that can throw, so Commit runs once; a second call, or the
  // destructor after a throw, returns at the check above.
  model_ = nullptr;
  // The records are finished before the document is handed to the model and its rows become
  // visible.
  records_.Finish();
  model->InsertDocument(std::move(doc_));
}

void TIDocTreeModel::TDocumentBuilder::Discard() {
  // Discard after Commit only resets an empty pointer; before Commit, the nodes made so far are
  // dropped and never reach the model.
  model_ = nullptr;
  if (doc_) records_.Finish();
  doc_.reset();
}

void TIDocTreeModel::TDocumentBuilder::SetIncomplete() {
  // Marks the document as only partly read, which Complete reports later.
  if (doc_) doc_->complete = false;
}

// Each of these calls goes straight to records_, which fills the document held by doc_.
void TIDocTreeModel::TDocumentBuilder::AddSegment(const TIDocRecord& record) { records_.AddSegment(record); }
bool TIDocTreeModel::TDocumentBuilder::AddFieldsLater(bool showEmpty) { return records_.AddFieldsLater(showEmpty); }
void TIDocTreeModel::TDocumentBuilder::SetSource(const TIDoc& doc) { records_.SetSource(doc); }
void TIDocTreeModel::TDocumentBuilder::SetSegmentCaption(std::string_view caption) {
  records_.SetSegmentCaption(caption);
}
void TIDocTreeModel::TDocumentBuilder::SetSegmentNumber(int64_t number) { records_.SetSegmentNumber(number); }
void TIDocTreeModel::TDocumentBuilder::AddField(int32_t fieldIndex) { records_.AddField(fieldIndex); }

}  // namespace varnel
