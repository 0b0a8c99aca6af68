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
  static std::mutex mutex;
  static std::unordered_map<uint32_t, std::unique_ptr<std::array<char16_t, 256>>> tables;
  std::lock_guard lock(mutex);
  auto& table = tables[codePage];
  if (!table) {
    table = std::make_unique<std::array<char16_t, 256>>();
    (*table)[0] = 0;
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
  TDocumentNodes nodes;
  if (NodeKind(node) == TNodeKind::None) return nodes;
  // Only the document counts: a node whose own place is gone still names it.
  const quintptr id = node.internalId();
  nodes.doc_ = Level(id) == kLevelDoc ? DocAtRow(node.row()) : DocByKey(KeyOf(id));
  if (nodes.doc_) nodes.model_ = this;
  return nodes;
}

int64_t TIDocTreeModel::DocumentKey(const QModelIndex& node) const {
  const TDocumentNodes nodes = DocumentNodes(node);
  return nodes.IsValid() ? int64_t{nodes.doc_->key} : -1;
}

QString TIDocTreeModel::TDocumentNodes::FileName() const { return doc_->fileName; }

const std::string& TIDocTreeModel::TDocumentNodes::Delimiter() const { return doc_->delimiter; }

uint32_t TIDocTreeModel::TDocumentNodes::CodePage() const { return doc_->codePage; }

int TIDocTreeModel::TDocumentNodes::SegmentCount() const { return static_cast<int>(doc_->segments.size()); }

std::string_view TIDocTreeModel::TDocumentNodes::SegmentCaption(int seg) const {
  return doc_->names[doc_->segments[static_cast<size_t>(seg)].captionId & kNameMask];
}

std::string_view TIDocTreeModel::TDocumentNodes::SegmentName(int seg) const {
  return doc_->names[doc_->segments[static_cast<size_t>(seg)].nameId];
}

bool TIDocTreeModel::TDocumentNodes::SegmentsAsRead() const {
  for (size_t i = 0; i < doc_->segments.size(); ++i)
    if (doc_->segments[i].serial != i) return false;
  return true;
}

const std::shared_ptr<const TXmlSourceMap>& TIDocTreeModel::TDocumentNodes::XmlSource() const {
  return doc_->xmlSource;
}

void TIDocTreeModel::SetXmlSource(const QModelIndex& node, std::shared_ptr<const TXmlSourceMap> source) {
  const TDocumentNodes nodes = DocumentNodes(node);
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

int TIDocTreeModel::TDocumentNodes::FieldCount(int seg) const {
  return static_cast<int>(doc_->segments[static_cast<size_t>(seg)].fieldCount);
}

bool TIDocTreeModel::TDocumentNodes::FieldsMade(int seg) const {
  return !doc_->segments[static_cast<size_t>(seg)].Lazy();
}

uint32_t TIDocTreeModel::TDocumentNodes::FieldPos(int seg, int field) const {
  return doc_->segments[static_cast<size_t>(seg)].firstField + static_cast<uint32_t>(field);
}

int TIDocTreeModel::TDocumentNodes::FieldNum(int seg, int field) const {
  return doc_->fields[FieldPos(seg, field)].fieldNum;
}

std::string_view TIDocTreeModel::TDocumentNodes::FieldName(int seg, int field) const {
  return doc_->names[doc_->fields[FieldPos(seg, field)].nameAndKind & kNameMask];
}

TIDocFieldKind TIDocTreeModel::TDocumentNodes::FieldKind(int seg, int field) const {
  return static_cast<TIDocFieldKind>(doc_->fields[FieldPos(seg, field)].nameAndKind >> 24);
}

bool TIDocTreeModel::TDocumentNodes::FieldEdited(int seg, int field) const {
  return FieldEditOf(*doc_, static_cast<size_t>(seg), doc_->fields[FieldPos(seg, field)].fieldNum) != nullptr;
}

std::string_view TIDocTreeModel::TDocumentNodes::FieldValue(int seg, int field) const {
  const TFieldNode& f = doc_->fields[FieldPos(seg, field)];
  return {f.value, f.valueLength};
}

std::optional<QString> TIDocTreeModel::TDocumentNodes::FieldCellText(int seg, int field) const {
  return model_->FieldDataText(*doc_, static_cast<size_t>(seg), FieldPos(seg, field));
}

QString TIDocTreeModel::TDocumentNodes::FieldEdit(int seg, int field) const {
  const std::string* edit = FieldEditOf(*doc_, static_cast<size_t>(seg), doc_->fields[FieldPos(seg, field)].fieldNum);
  return edit ? EditText(*edit) : QString();
}

std::vector<std::pair<int, QString>> TIDocTreeModel::TDocumentNodes::UnshownEdits(int seg) const {
  std::vector<std::pair<int, QString>> edits;
  for (const auto& [field, edit] : doc_->UnshownEdits(static_cast<size_t>(seg)))
    edits.emplace_back(static_cast<int>(field), EditText(*edit));
  return edits;
}

std::string TIDocTreeModel::TDocumentNodes::ToCodePage(const QString& text) const {
  if (doc_->utf8) return text.toStdString();
  const std::u16string_view wide(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
  return platform::WideToMultiByte(wide, doc_->codePage);
}

// ---------------------------------------------------------------- building

TIDocTreeModel::TDocumentBuilder TIDocTreeModel::BeginDocument(const QString& fileName, std::string_view delimiter,
                                                               std::shared_ptr<TTextArena> textStorage,
                                                               uint32_t codePage, size_t records, size_t fields) {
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
  doc->utf8 = platform::ResolveCodePage(codePage) == 65001;
  doc->singleByte = !doc->utf8 && !platform::IsMultiByteCodePage(codePage);
  if (doc->singleByte) doc->charTable = CharTable(platform::ResolveCodePage(codePage));
  doc->asciiKept = doc->utf8;
  if (doc->singleByte) {
    doc->asciiKept = true;
    for (size_t b = 0; b < doc->charTable.size(); ++b)
      if (doc->charTable[b] < 0x80 && doc->charTable[b] != b) doc->asciiKept = false;
  }
  return TDocumentBuilder(this, std::move(doc));
}

void TIDocTreeModel::InsertDocument(std::unique_ptr<TDocNode> doc) {
  if (keyToPos_.size() > kMaxDocKey) throw EVarnelError("The tree holds too many IDocs; restart the program");
  doc->key = static_cast<uint32_t>(keyToPos_.size());
  doc->nextSerial = static_cast<uint32_t>(doc->segments.size());
  if (hierarchy_) BuildHierNodes(*doc);
  beginInsertRows(QModelIndex(), 0, 0);
  keyToPos_.push_back(static_cast<int32_t>(docs_.size()));
  docs_.push_back(std::move(doc));
  endInsertRows();
}

TIDocTreeModel::TDocumentBuilder::TDocumentBuilder(TIDocTreeModel* model, std::unique_ptr<TDocNode> doc)
    : model_(model), doc_(std::move(doc)) {}

TIDocTreeModel::TDocumentBuilder::TDocumentBuilder(TDocumentBuilder&& other) noexcept
    : model_(other.model_),
      doc_(std::move(other.doc_)),
      record_(other.record_),
      layoutNames_(std::move(other.layoutNames_)),
      recordNames_(other.recordNames_),
      layoutIds_(std::move(other.layoutIds_)),
      nameCache_(std::move(other.nameCache_)),
      emptyId_(other.emptyId_) {
  other.model_ = nullptr;
}

TIDocTreeModel::TDocumentBuilder::~TDocumentBuilder() {
  try {
    Commit();
  } catch (...) {
    // Only reachable when the tree cannot take another document; the nodes are
    // dropped then, and the error that ended the build is the one reported.
  }
}

void TIDocTreeModel::TDocumentBuilder::Commit() {
  if (!model_ || !doc_) return;
  TIDocTreeModel* model = model_;
  model_ = nullptr;
  layoutNames_.clear();
  layoutIds_.clear();
  nameCache_ = {};
  model->InsertDocument(std::move(doc_));
}

void TIDocTreeModel::TDocumentBuilder::Discard() {
  model_ = nullptr;
  doc_.reset();
  layoutNames_.clear();
  layoutIds_.clear();
  nameCache_ = {};
}

void TIDocTreeModel::TDocumentBuilder::SetIncomplete() {
  if (doc_) doc_->complete = false;
}

uint32_t TIDocTreeModel::TDocumentBuilder::NameId(const std::string& name) {
  // Records of one definition share their name's string: its address finds the
  // id without hashing the text, and the text confirms it (an address may be
  // reused by another name once a record is gone).
  static_assert(kNameCacheSize == size_t{1} << 10, "a slot is the top 10 bits of the address's hash");
  if (nameCache_.empty()) nameCache_.resize(kNameCacheSize);
  const auto address = reinterpret_cast<uintptr_t>(&name);
  TNameCacheEntry& entry = nameCache_[static_cast<size_t>((uint64_t{address} * 0x9E3779B97F4A7C15ULL) >> 54)];
  if (entry.name != &name || doc_->names[entry.id] != name) entry = {&name, doc_->Intern(name)};
  return entry.id;
}

const std::vector<uint32_t>* TIDocTreeModel::TDocumentBuilder::RecordNames() {
  if (recordNames_ || !record_) return recordNames_;
  const int32_t count = record_->Count();
  if (count <= 0) return nullptr;
  auto [it, added] = layoutNames_.try_emplace(static_cast<const void*>(&record_->FieldName(0)));
  if (added || it->second.size() != static_cast<size_t>(count)) {
    it->second.resize(static_cast<size_t>(count));
    for (int32_t j = 0; j < count; ++j) it->second[static_cast<size_t>(j)] = NameId(record_->FieldName(j));
  }
  recordNames_ = &it->second;
  return recordNames_;
}

void TIDocTreeModel::TDocumentBuilder::AddSegment(const TIDocRecord& record) {
  record_ = &record;
  recordNames_ = nullptr;  // looked up when fields need them
  if (emptyId_ == UINT32_MAX) emptyId_ = doc_->Intern({});
  TSegNode seg{};
  seg.firstField = static_cast<uint32_t>(doc_->fields.size());
  seg.fieldCount = 0;
  seg.number = 0;
  seg.captionId = emptyId_;
  seg.nameId = NameId(record.Name());
  const std::string_view text = record.SourceText();
  seg.text = text.data();
  seg.textLength = static_cast<uint32_t>(std::min<size_t>(text.size(), UINT32_MAX));
  seg.serial = static_cast<uint32_t>(doc_->segments.size());
  seg.layoutId = UINT32_MAX;
  if (record.HasRaw()) doc_->SetRaw(seg, record.RawText(), record.RawPadding(), record.LineEnd());
  doc_->segments.push_back(seg);
}

bool TIDocTreeModel::TDocumentBuilder::AddFieldsLater(bool showEmpty) {
  if (!record_ || doc_->segments.empty() || record_->Count() == 0 || record_->SourceText().empty()) return false;
  const void* key = static_cast<const void*>(&record_->FieldName(0));
  auto [it, added] = layoutIds_.try_emplace(key, static_cast<uint32_t>(doc_->layouts.size()));
  if (added) {
    TDocNode::TLayout layout;
    layout.layout = TRecordLayout::FromDefinition(*record_);
    layout.dataRecord = record_->IsDataRecord();
    const std::vector<uint32_t>* names = RecordNames();
    layout.nameIds = names ? *names : std::vector<uint32_t>();
    doc_->layouts.push_back(std::move(layout));
  }
  if (doc_->layouts[it->second].nameIds.size() != static_cast<size_t>(record_->Count())) return false;
  doc_->showEmpty = showEmpty;
  TSegNode& seg = doc_->segments.back();
  seg.SetLazy(true);
  seg.layoutId = it->second;
  return true;
}

void TIDocTreeModel::TDocumentBuilder::SetSource(const TIDoc& doc) {
  doc_->delimiter = doc.Delimiter();
  doc_->externalCodePage = doc.CodePage().External;
  doc_->leading = doc.Leading();
  doc_->trailing = doc.Trailing();
  doc_->sourceDelimiter = doc.SourceDelimiter();
  doc_->complete = doc.Complete();
}

void TIDocTreeModel::TDocumentBuilder::SetSegmentCaption(std::string_view caption) {
  if (doc_->segments.empty()) throw EVarnelError("Segment caption without its segment node");
  TSegNode& seg = doc_->segments.back();
  // Mostly the caption is the record's name itself.
  const bool isName = record_ && caption.data() == record_->Name().data() && caption.size() == record_->Name().size();
  seg.captionId = (seg.captionId & kHasNumber) | (isName ? seg.nameId : doc_->Intern(caption));
}

void TIDocTreeModel::TDocumentBuilder::SetSegmentNumber(int64_t number) {
  if (doc_->segments.empty()) throw EVarnelError("Segment number without its segment node");
  TSegNode& seg = doc_->segments.back();
  seg.number = number;
  seg.captionId |= kHasNumber;
}

void TIDocTreeModel::TDocumentBuilder::AddField(int32_t fieldIndex) {
  if (!record_ || !RecordNames() || fieldIndex < 0 || static_cast<size_t>(fieldIndex) >= recordNames_->size()) {
    throw EVarnelError("Field node without its segment node");
  }
  if (fieldIndex > 0xFFFF) throw EVarnelError("Too many fields in one record for the tree");
  std::string_view value = record_->FieldValue(fieldIndex);
  if (value.size() > 0xFFFF) value = value.substr(0, 0xFFFF);
  const std::string_view text = record_->SourceText();
  if (!value.empty() && !(value.data() >= text.data() && value.data() + value.size() <= text.data() + text.size())) {
    // A value not held in the record's text (a record built field by field): keep a copy.
    if (!doc_->ownTexts) doc_->ownTexts = std::make_unique<TTextArena>();
    value = doc_->ownTexts->Store(value);
  }
  TFieldNode node{};
  node.value = value.data();
  node.valueLength = static_cast<uint16_t>(value.size());
  node.fieldNum = static_cast<uint16_t>(fieldIndex);
  node.nameAndKind =
      (*recordNames_)[static_cast<size_t>(fieldIndex)] | (static_cast<uint32_t>(record_->FieldKind(fieldIndex)) << 24);
  doc_->fields.push_back(node);
  ++doc_->segments.back().fieldCount;
}

}  // namespace varnel
