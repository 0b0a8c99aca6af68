#pragma once
// The IDoc tree as an item model: a list of document nodes (newest first), under
// each a segment node per record, under each segment its field nodes.
//
// The tree is the working copy of every IDoc read, so it is built for files of
// hundreds of MB: no object, QString or QVariant per node. A node is a small
// struct in contiguous storage, field values are views into the record texts of
// the document they were read from (the tree keeps that text storage alive once
// the document is gone), names are interned once per document, and display texts
// are made on demand. An index carries its level and parents in its internal id.
#include <QAbstractItemModel>
#include <QColor>
#include <QLocale>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "recordstore.h"
#include "hierarchy.h"
#include "sapdef.h"
#include "syntaxcheck.h"
#include "textarena.h"

namespace varnel {

class TTextArena;
class TIDocTypes;
class TXmlSourceMap;

// The tree's columns; the view hides ColumnInfo and ColumnFieldnum, and shows
// the read-only columns after them only when the user asks for them.
enum TTreeColumn : int {
  ColumnNames = 0,        // caption of the node
  ColumnData = 1,         // value of the node
  ColumnInfo = 2,         // field nodes: name of the field's segment
  ColumnFieldnum = 3,     // field nodes: index of the field in its record
  ColumnDescription = 4,  // field nodes: the description of the field's definition
  ColumnOffset = 5,       // field nodes: the field's first position in its record (from 1)
  ColumnLength = 6,       // field nodes: the field's width; segment nodes: the record's width
  TreeColumnCount = 7,
};

// What a definition tells of a field: its description (in the code page of
// the values), its first position (from 1) and its width, both in characters.
struct TFieldInfo {
  std::string Description;
  int Offset = 0;
  int Length = 0;
};
// Looks up field `fieldNum` of the definition of segment `segmentName`; with
// `fieldNum` -1 the record as a whole (Length is its width). nullopt when the
// definition does not say.
using TFieldInfoSource = std::function<std::optional<TFieldInfo>(std::string_view segmentName, int fieldNum)>;

// IDoc nodes exist only in the tree by IDoc and hierarchy: one per IDoc of a
// document, its segments below it nested under their parent segments.
enum class TNodeKind { None, Document, IDoc, Segment, Field };

// Background of nodes that group others (document nodes, segments with fields).
inline const QColor CategoryColor(166, 202, 240);
// Text of value cells that do not hold a value of their field's kind.
inline const QColor InvalidValueColor(200, 0, 0);

class TIDocTreeModel : public QAbstractItemModel {
  Q_OBJECT

  struct TDocNode;

 public:
  explicit TIDocTreeModel(QObject* parent = nullptr);
  ~TIDocTreeModel() override;

  // --- QAbstractItemModel
  [[nodiscard]] QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  [[nodiscard]] QModelIndex parent(const QModelIndex& child) const override;
  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] bool hasChildren(const QModelIndex& parent = {}) const override;
  // DisplayRole and EditRole give the cell's text, or an invalid variant for a
  // cell without value. The one difference: a document's delimiter is displayed
  // with its control characters named ("CR LF") and edited as the characters.
  [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                    int role = Qt::DisplayRole) const override;

  // --- nodes
  [[nodiscard]] TNodeKind NodeKind(const QModelIndex& index) const;
  // Where ColumnDescription, ColumnOffset and ColumnLength take their texts
  // from; without a source they are empty. The model keeps the function.
  void SetFieldInfoSource(TFieldInfoSource source);
  // The background of segment and field rows that a command marks (the
  // differences of a comparison): given the document's key (DocumentKey), the
  // segment's row and the field number (-1 for the segment itself); nullopt
  // keeps the usual one. The model keeps the function; views draw again.
  using TRowBackground = std::function<std::optional<QColor>(int64_t documentKey, int segRow, int fieldNum)>;
  void SetRowBackground(TRowBackground source);

  // --- the tree by IDoc and hierarchy
  // Shows every document as its IDocs (caption "DOCNUM  MESTYP  IDOCTYP[/CIMTYP]")
  // with segments nested below their parents, or, switched off, the flat list
  // of segments. The model is reset: views lose their expanded nodes.
  // Switching on, `onProgress` hears a run of the documents' segment count as
  // their arrangement is made, before anything changes (what it throws leaves
  // the tree as it was); `beforeChange` is called once it is made, before the
  // reset, which cannot be stopped.
  void SetHierarchy(bool on, const TIDocProgressEvent& onProgress = {}, const std::function<void()>& beforeChange = {});
  [[nodiscard]] bool Hierarchy() const { return hierarchy_; }
  // The IDoc types that place segments without numbers; the model keeps the
  // pointer (null: none). The hierarchy is built again with them.
  void SetIDocTypes(const TIDocTypes* types);
  // The arrangement of the document of `node` (at any level) by IDoc and
  // parent, whichever way the tree shows it.
  // Edited SEGNUM, PSGNUM and HLEVEL values count.
  [[nodiscard]] THierarchy DocumentHierarchy(const QModelIndex& node) const;
  // The same where it counts for the IDoc that holds segment `segRow`: its
  // segments are placed (in time proportional to the IDoc, unless the tree
  // shows the hierarchy, which is kept); other segments are at the top, and
  // IDocStart holds the IDoc's first segment and the next IDoc's.
  [[nodiscard]] THierarchy IDocHierarchy(const QModelIndex& node, int segRow) const;
  // Places segments again by their numbers after values were edited (views
  // keep their expanded and current nodes).
  void RefreshHierarchy();
  // The node of segment `segRow` (its place among the document's records) of
  // the document of `node`, in column `column`; invalid when there is none.
  [[nodiscard]] QModelIndex SegmentIndex(const QModelIndex& node, int segRow, int column = ColumnNames) const;
  // A segment node's place among its document's records; -1 for other nodes.
  [[nodiscard]] int SegmentRow(const QModelIndex& segment) const;
  // The cell's text; nullopt when the cell holds no value (an empty text counts
  // as no value). Numbers, dates and times come in the model's locale forms.
  [[nodiscard]] std::optional<QString> CellText(const QModelIndex& node, int column) const;
  [[nodiscard]] int DocumentCount() const { return static_cast<int>(docs_.size()); }
  // Number of field nodes made in all documents (for the benchmark's figures).
  [[nodiscard]] size_t FieldNodeCount() const;
  // Bytes of the segment and field nodes in use in all documents and their
  // hierarchies (the benchmark's figure of the tree's own cost per record).
  [[nodiscard]] size_t NodeBytes() const;

  // The locale whose forms numbers, dates and times are shown in; taken from
  // QLocale() when the model is made.
  [[nodiscard]] const QLocale& Locale() const { return locale_; }
  // The date form: the locale's short date form with a four-digit year.
  [[nodiscard]] const QString& DateFormat() const { return dateFormat_; }
  [[nodiscard]] const QString& TimeFormat() const { return timeFormat_; }

  // --- edited values
  // A field's edit holds its value as the core does: numbers canonical
  // ("-12.5"), dates yyyymmdd, times hhmmss, other kinds as text; a typed text
  // that is no value of its field's kind stays as typed (a save tells why it
  // cannot be written). An empty edit is no value. Cells show edits in the
  // locale's forms, as they show the values read.
  // The edit a cell text typed into a field of `kind` gives.
  [[nodiscard]] QString EditOfCellText(TIDocFieldKind kind, const QString& text) const;
  // The edit a value in the file's form (in code page `codePage`) gives.
  [[nodiscard]] static QString EditOfFileValue(TIDocFieldKind kind, std::string_view value, uint32_t codePage);
  // The text a value cell of a field of `kind` shows for `edit`; nullopt for no value.
  [[nodiscard]] std::optional<QString> CellTextOfEdit(TIDocFieldKind kind, const QString& edit) const;

  // --- saving: one document's nodes as a save reads them, without an index per
  // node. A view is valid until the document's nodes change.
  class TDocumentNodes {
   public:
    [[nodiscard]] bool IsValid() const { return doc_ != nullptr; }
    // The document node's file name (ColumnNames) and delimiter characters
    // (ColumnData), and the code page in which its texts are held.
    [[nodiscard]] QString FileName() const;
    [[nodiscard]] const std::string& Delimiter() const;
    [[nodiscard]] uint32_t CodePage() const;

    [[nodiscard]] int SegmentCount() const;
    // A segment node's ColumnNames text, in the code page of the texts: the
    // name as read (a record read by a newer version of its definition keeps
    // its own name here).
    [[nodiscard]] std::string_view SegmentCaption(int seg) const;
    // The name of the definition the segment's record was read by.
    [[nodiscard]] std::string_view SegmentName(int seg) const;
    // Whether the segments are those read, in their order (none inserted,
    // removed or moved), and where an IDoc-XML file held their values.
    [[nodiscard]] bool SegmentsAsRead() const;
    [[nodiscard]] const std::shared_ptr<const TXmlSourceMap>& XmlSource() const;
    // The whole text of the segment's record as it was read, without trailing
    // blanks; empty for a record that was built field by field.
    [[nodiscard]] std::string_view SegmentText(int seg) const;
    // Gives the record the bytes it was read from, when the tree knows them.
    void SetSegmentRaw(int seg, TIDocRecord& record) const;
    // Gives a new document what the file held around its records, its code
    // pages and the delimiter its records ended in.
    void SetFileSource(TIDoc& doc) const;
    // False when the file could not be read to its end.
    [[nodiscard]] bool Complete() const;
    // Whether the document was read from IDoc-XML, and why it cannot be
    // written as a flat file (empty when it can).
    [[nodiscard]] bool IsXml() const;
    [[nodiscard]] const QString& WhyNotFlat() const;

    // The field nodes made so far; a segment whose nodes are not made
    // (FieldsMade false) holds its record's values as read, and edits of its
    // fields are all in UnshownEdits.
    [[nodiscard]] int FieldCount(int seg) const;
    [[nodiscard]] bool FieldsMade(int seg) const;
    // ColumnFieldnum, and the field's name as the tree shows it (for messages).
    [[nodiscard]] int FieldNum(int seg, int field) const;
    [[nodiscard]] std::string_view FieldName(int seg, int field) const;
    [[nodiscard]] TIDocFieldKind FieldKind(int seg, int field) const;
    // Whether the ColumnData cell was edited; if not, FieldValue is its value as
    // read, in the code page of the texts, which the cell shows in its own form.
    [[nodiscard]] bool FieldEdited(int seg, int field) const;
    [[nodiscard]] std::string_view FieldValue(int seg, int field) const;
    // The ColumnData cell, edits included; nullopt for a cell without value.
    [[nodiscard]] std::optional<QString> FieldCellText(int seg, int field) const;
    // The edit of an edited field node (see EditOfCellText); empty otherwise.
    [[nodiscard]] QString FieldEdit(int seg, int field) const;
    // A cell's text in the code page of the document's texts.
    [[nodiscard]] std::string ToCodePage(const QString& text) const;
    // The document's records as the store keeps them (the core makes its
    // documents of them: recordsave.h).
    [[nodiscard]] const TRecordStore& Store() const { return *doc_; }
    // Values given to fields of the segment that have no node: field number and edit.
    [[nodiscard]] std::vector<std::pair<int, QString>> UnshownEdits(int seg) const;

   private:
    friend class TIDocTreeModel;
    [[nodiscard]] uint32_t FieldPos(int seg, int field) const;
    const TIDocTreeModel* model_ = nullptr;
    const TDocNode* doc_ = nullptr;
  };
  // A number that names the document holding `node` (at any level) for as
  // long as it is in the tree, and is never given to another; -1 for none.
  [[nodiscard]] int64_t DocumentKey(const QModelIndex& node) const;
  // The nodes of the document that holds `node` (at any level); an invalid view
  // when `node` is none of this model's nodes.
  [[nodiscard]] TDocumentNodes DocumentNodes(const QModelIndex& node) const;

  // Adds one document node in front of the existing ones. Nodes are collected
  // out of sight of the views and the document node with everything added so far
  // joins the tree, in one row insertion, when the builder commits or is
  // destroyed; so a build that ends in an error still leaves its nodes.
  class TDocumentBuilder {
   public:
    TDocumentBuilder(TDocumentBuilder&&) noexcept;
    ~TDocumentBuilder();
    TDocumentBuilder(const TDocumentBuilder&) = delete;
    TDocumentBuilder& operator=(const TDocumentBuilder&) = delete;
    TDocumentBuilder& operator=(TDocumentBuilder&&) = delete;

    // A segment node for `record`, without caption and number until they are
    // set. The record's text must stay valid until Commit (it lives in the
    // document's storage).
    void AddSegment(const TIDocRecord& record);
    void SetSegmentCaption(std::string_view caption);
    // What the document was read with: code pages, file ends, completeness.
    void SetSource(const TIDoc& doc);
    void SetSegmentNumber(int64_t number);
    // A field node for field `fieldIndex` of the record of the last segment.
    void AddField(int32_t fieldIndex);
    // Leaves the field nodes of the last segment to be made when they are
    // needed, blank fields included when `showEmpty`; false (nothing done) for
    // a record whose values are not cut from its text.
    bool AddFieldsLater(bool showEmpty);
    // The document could not be read to its end: it must not replace its file.
    void SetIncomplete();
    void Commit();
    // Drops the document node and everything added: nothing joins the tree.
    void Discard();

   private:
    friend class TIDocTreeModel;
    TDocumentBuilder(TIDocTreeModel* model, std::unique_ptr<TDocNode> doc);
    TIDocTreeModel* model_;
    std::unique_ptr<TDocNode> doc_;
    TRecordStoreBuilder records_;
  };

  // `textStorage` holds the texts of the records that will be added (it is kept
  // as long as the document node); `codePage` is the internal code page in which
  // the texts are held; `records` and `fields` are the most that will be added.
  [[nodiscard]] TDocumentBuilder BeginDocument(const QString& fileName, std::string_view delimiter,
                                               std::shared_ptr<TTextArena> textStorage, uint32_t codePage,
                                               size_t records = 0, size_t fields = 0);

  // --- editing and searching
  // A ColumnData cell takes a new text (EditRole). An empty text leaves the
  // cell without value. A document's text is its delimiter; a segment's text
  // is kept as typed, a field's as its edit (see EditOfCellText), and
  // CellText shows it from then on.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  // Removes a node with all its descendants; false when `node` is not one of
  // this model's nodes.
  bool RemoveNode(const QModelIndex& node);
  // The same, keeping what RestoreNode needs to put the node back where it was
  // (nodes are put back in the reverse order of their removal); null when
  // `node` is none of this model's nodes.
  struct TRemovedNode;
  struct TRemovedNodeDeleter {
    void operator()(TRemovedNode* node) const;
  };
  using TRemovedNodePtr = std::unique_ptr<TRemovedNode, TRemovedNodeDeleter>;
  [[nodiscard]] TRemovedNodePtr TakeNode(const QModelIndex& node);
  // Puts a taken node back and returns its index (invalid when its place is gone).
  QModelIndex RestoreNode(TRemovedNodePtr removed);
  // Takes segment rows `first` to `last` of the document of `node` out as one
  // removal (the views lay their rows out once, not once per segment), last
  // first; RestoreSegments puts such a run back as one insertion. Empty when
  // the rows are not the document's.
  [[nodiscard]] std::vector<TRemovedNodePtr> TakeSegments(const QModelIndex& node, int first, int last);
  void RestoreSegments(std::vector<TRemovedNodePtr> removed);
  // Adds a segment node for `record` (a record built from its definition) at
  // place `segRow` among the records of the document of `node`, with a node
  // for each of its fields. DuplicateSegment adds a copy of segment node
  // `source` instead: its text, bytes, field nodes and edits. Both return the
  // new node, which TakeNode removes again.
  QModelIndex InsertSegment(const QModelIndex& node, int segRow, const TIDocRecord& record);
  QModelIndex DuplicateSegment(const QModelIndex& source, int segRow);

  // What a field node's value is by the definition its segment was read by:
  // kind, width and decimals. nullopt for other nodes and for fields whose
  // segment was not cut from a text by a definition (a segment built field
  // by field or inserted), where the definition set must be asked by name.
  struct TFieldShape {
    TIDocFieldKind Kind = fkText;
    int Length = 0;
    int Decimals = 0;
  };
  [[nodiscard]] std::optional<TFieldShape> FieldShape(const QModelIndex& field) const;

  // What is wrong with a value cell's text as read (it is not a value of its
  // field's kind); nullopt for a valid, empty or edited cell.
  [[nodiscard]] std::optional<QString> ValueProblem(const QModelIndex& index) const;

  // The characters of `text` that the code pages of the document holding
  // `node` (its values' and its file's) cannot hold; empty when it holds all.
  [[nodiscard]] QString CharactersNotHeld(const QModelIndex& node, const QString& text) const;

  // A segment's or field's value cell as edited: nullopt while it holds the
  // value read. SetCellEdit puts an edit back or, with nullopt, the value read.
  [[nodiscard]] std::optional<std::optional<QString>> CellEdit(const QModelIndex& index) const;
  void SetCellEdit(const QModelIndex& index, const std::optional<QString>& edit);
  // The value of field `fieldNum` of segment node `segment` where that field
  // has no node: nullopt while it holds the value read. The setter returns
  // what it held before.
  [[nodiscard]] std::optional<QString> UnshownEdit(const QModelIndex& segment, int fieldNum) const;
  std::optional<QString> SetUnshownEdit(const QModelIndex& segment, int fieldNum, const std::optional<QString>& edit);
  // Gives field `fieldNum` of segment node `segment` a row when the segment's
  // field nodes are made without it and it holds a value given while it had
  // none (the views see a row inserted). Returns the field's node; invalid
  // when it has none (the nodes are not made yet, or it holds no such value).
  QModelIndex ShowUnshownEdit(const QModelIndex& segment, int fieldNum);
  // Tells the views that the cells of segments `segRows` of the document of
  // `node` changed (after SetUnshownEdit, which tells nobody: a renumber sets
  // thousands), so that they are drawn again: each one, or when there are
  // many, the document's rows at once.
  void SegmentsChanged(const QModelIndex& node, const std::vector<int>& segRows);
  // Whether the field nodes of segment node `segment` are made (they are made
  // when first needed: FieldRow, an expand, an edit).
  [[nodiscard]] bool FieldsMade(const QModelIndex& segment) const;
  // The row of the field node of field number `fieldNum` under segment node
  // `segment`; -1 when it has none.
  [[nodiscard]] int FieldRow(const QModelIndex& segment, int fieldNum) const;
  // Marks the segment rows of the document of `node` that `result`'s
  // findings name (an icon, and the messages as hint); replaces the marks it
  // had. The model shares the result and makes the hints when they are shown.
  void SetMarks(const QModelIndex& node, std::shared_ptr<const TCheckResult> result);

  // The format the document of `node` was read from (and is saved in by default).
  void SetSourceFormat(const QModelIndex& node, bool xml, const QString& whyNotFlat);
  // Where the IDoc-XML file of the document of `node` holds its values (null:
  // the document does not stand for such a file).
  void SetXmlSource(const QModelIndex& node, std::shared_ptr<const TXmlSourceMap> source);

  // The document node's file name (after a save under another name).
  void SetFileName(const QModelIndex& node, const QString& fileName);

  // Whether the document that holds `node` was changed since it was read or saved.
  [[nodiscard]] bool IsModified(const QModelIndex& node) const;
  void SetModified(const QModelIndex& node, bool modified);
  // The shown form of a number field's cell text (the view formats numbers by
  // the field's definition); given the field node, its segment's and its own
  // name and its cell text.
  using TNumberDisplay = std::function<QString(const QModelIndex& field, const QString& segmentName,
                                               const QString& fieldName, const QString& cellText)>;
  // The first node, starting at `start` itself (or at the first document node
  // when `start` is invalid), in tree order or in its exact reverse, whose shown
  // `column` text contains `text` (case-sensitive unless `cs` says otherwise); no wrap-around. An invalid
  // index (column 0) when there is none; an empty `text` matches nothing.
  // Walks the node storage, so it costs no index or view item per node.
  // `onProgress` hears of each segment walked; what it throws ends the search.
  [[nodiscard]] QModelIndex FindText(const QModelIndex& start, const QString& text, bool forward, int column,
                                     const TNumberDisplay& numberDisplay = {},
                                     Qt::CaseSensitivity cs = Qt::CaseSensitive,
                                     const TIDocProgressEvent& onProgress = {}) const;

 private:
  // One record of a document; a file holds hundreds of thousands, so what few
  // records need (bytes that differ from the text) is kept beside the nodes.
  using TSegNode = TStoredSegment;
  using TFieldNode = TStoredField;

  // A document: its records as the store keeps them, and what the tree
  // adds to show them.
  struct TDocNode : TRecordStore {
    uint32_t key = 0;
    QString fileName;
    bool modified = false;
    // Read from IDoc-XML; what keeps it from being written as a flat file.
    bool xml = false;
    QString whyNotFlat;
    std::shared_ptr<const TXmlSourceMap> xmlSource;
    // The display forms of the first names (the others are made when shown).
    std::vector<QString> displayNames;
    static constexpr uint32_t kDisplayNamesKept = 4096;
    // Byte to character table of a single-byte code page.
    bool singleByte = false;
    std::array<char16_t, 256> charTable{};
    // Whether every ASCII character of a shown text comes from the same byte
    // of the text read (UTF-8, and single-byte pages that keep ASCII where it
    // is): a search for ASCII text may then look at the bytes first.
    bool asciiKept = false;
    // Texts of edited segment cells, by row. An empty text is a cell emptied
    // by the user (no value).
    std::unordered_map<uint32_t, QString> segmentEdits;
    // Marks of a check on segment rows: its findings by row, each the place
    // of a finding in the result (a check of a large file finds hundreds of
    // thousands: no text is kept per mark).
    struct TCheckMarks {
      struct TRef {
        uint32_t row;
        uint32_t idoc;
        uint32_t finding;
      };
      std::shared_ptr<const TCheckResult> result;
      std::vector<TRef> refs;  // by row, a row's findings in the result's order
      [[nodiscard]] bool empty() const { return refs.empty(); }
      void clear() {
        refs = {};
        result.reset();
      }
    } marks;
    // The arrangement by IDoc and parent, while the tree shows it.
    struct THierNodes {
      std::vector<uint32_t> idocStart;   // per IDoc: its first segment
      std::vector<uint32_t> captionIds;  // per IDoc: its interned caption
      std::vector<uint32_t> idocOf;      // per segment: its IDoc
      std::vector<int32_t> parent;       // per segment: its parent segment, -1 at the top
      std::vector<uint32_t> childIndex;  // per segment: its place among its parent's (or IDoc's) segments
      std::vector<uint32_t> childStart;  // per segment and one more: its child segments in `children`
      std::vector<uint32_t> children;
      std::vector<uint32_t> topStart;  // per IDoc and one more: its top segments in `tops`
      std::vector<uint32_t> tops;
    };
    std::unique_ptr<THierNodes> hier;
    // Values were edited since `hier` was made: numbers may place segments elsewhere.
    bool hierStale = false;

    // The store's interning, with the display forms of the first names.
    uint32_t Intern(std::string_view name);
    [[nodiscard]] QString DisplayName(uint32_t id) const {
      return id < displayNames.size() ? displayNames[id] : ToQString(names[id]);
    }
    [[nodiscard]] QString ToQString(std::string_view text) const;
  };

  // What an index stands for, checked against the nodes: its document and,
  // by its level, the IDoc, segment and field it names. `doc` is null when
  // the index is none of this model's nodes or names a node that is gone.
  // Resolving a field node makes its segment's field nodes.
  struct TNodeRef {
    TDocNode* doc = nullptr;
    TNodeKind kind = TNodeKind::None;
    size_t idoc = 0;     // IDoc nodes: the IDoc's place in the document
    size_t seg = 0;      // segment and field nodes: the segment's place among the records
    uint32_t row = 0;    // field nodes: the row in the segment
    uint32_t field = 0;  // field nodes: the node's place in doc->fields
  };
  [[nodiscard]] TNodeRef Resolve(const QModelIndex& index) const;
  // The name of the definition segment `seg` was read by, where its caption
  // (the name as read) differs from it.
  [[nodiscard]] std::optional<QString> DefinitionRead(const TDocNode& doc, size_t seg) const;
  // The text of an optional column of a segment or field node.
  [[nodiscard]] std::optional<QString> FieldInfoText(const TDocNode& doc, size_t seg, const TFieldNode* field,
                                                     int column) const;

  // FindText's steps: where the walk starts, whether a node's shown text
  // holds the text, and the walks in either direction.
  struct TSearchStart {
    int doc = 0;
    int seg = -1;    // -1: the document node itself
    int field = -1;  // -1: the segment node itself
  };
  [[nodiscard]] std::optional<TSearchStart> SearchStartOf(const QModelIndex& start) const;
  class TSearchMatcher;
  [[nodiscard]] QModelIndex FindForward(const TSearchStart& from, TSearchMatcher& matcher) const;
  [[nodiscard]] QModelIndex FindBackward(const TSearchStart& from, TSearchMatcher& matcher) const;

  void InsertDocument(std::unique_ptr<TDocNode> doc);
  // The hierarchy's nodes of `doc`, made from its records' texts.
  void BuildHierNodes(TDocNode& doc) const;
  // The same, handed back; `onProgress` hears a unit for each segment.
  [[nodiscard]] std::unique_ptr<TDocNode::THierNodes> MakeHierNodes(TDocNode& doc,
                                                                    const TIDocProgressEvent& onProgress) const;
  // Of segments [from, to) only (whole IDocs), the others at the top;
  // `onProgress` hears a unit for each segment placed.
  [[nodiscard]] THierarchy HierarchyOf(const TDocNode& doc, size_t from = 0, size_t to = SIZE_MAX,
                                       const TIDocProgressEvent& onProgress = {}) const;
  // A change of `doc`'s segment list while the tree shows the hierarchy: the
  // views see a layout change, and their indexes follow their nodes.
  template <typename Change>
  void ChangeHierarchy(TDocNode& doc, Change&& change);
  [[nodiscard]] size_t SegRow(const QModelIndex& segment) const;
  // Makes the field nodes of segment `seg` if they are not made yet, and
  // returns how many it has. Views never see the difference.
  uint32_t FieldsOf(const TDocNode& doc, size_t seg) const;
  // The field rows of segment `seg` in order, made or not: visit(row, node,
  // edit) where edit is the cell's edited text or null; stops when visit
  // returns true, and returns whether it did.
  template <typename Visit>
  bool VisitFields(const TDocNode& doc, size_t seg, bool backward, Visit&& visit) const;
  // A field row of a segment whose nodes are not made, as VisitFields hands it on.
  struct TLazyRow {
    TFieldNode node;
    std::optional<QString> edit;
  };
  [[nodiscard]] QModelIndex SegIndex(const TDocNode& doc, size_t seg, int column) const;
  [[nodiscard]] int RowInParent(const TDocNode& doc, size_t seg) const;
  // Moves segment `segRow` with its edits into `removed`, and back.
  void TakeSegment(TDocNode& doc, uint32_t segRow, TRemovedNode& removed);
  // TakeSegment's first half: the segment's node and edits into `removed`,
  // its place left in the list.
  void MoveSegmentOut(TDocNode& doc, uint32_t segRow, TRemovedNode& removed);
  void PutSegment(TDocNode& doc, TRemovedNode& removed);
  QModelIndex AddSegmentNode(TDocNode& doc, size_t segRow, const TSegNode& node);
  void MoveFieldIndexes(const TDocNode& doc, uint32_t fromSeg, int shift);
  [[nodiscard]] TDocNode* DocByKey(uint32_t key) const;
  [[nodiscard]] TDocNode* DocAtRow(int row) const;
  [[nodiscard]] int RowOfKey(uint32_t key) const;
  [[nodiscard]] std::optional<QString> FieldValueText(const TDocNode& doc, const TFieldNode& field) const;
  // The ColumnData text of field node `fieldPos` of segment `seg`, edits included.
  [[nodiscard]] std::optional<QString> FieldDataText(const TDocNode& doc, size_t seg, uint32_t fieldPos) const;
  // The edit of field `fieldNum` of segment `seg`; null while it holds the value read.
  [[nodiscard]] static const std::string* FieldEditOf(const TDocNode& doc, size_t seg, uint32_t fieldNum) {
    return doc.EditOf(seg, fieldNum);
  }
  [[nodiscard]] std::optional<QString> SegmentDataText(const TDocNode& doc, uint32_t segRow) const;
  // The text given to a data record's SEGNUM since it was read; nullopt when
  // it holds the value read.
  [[nodiscard]] std::optional<QString> EditedSegnum(const TDocNode& doc, const TSegNode& s) const;

  // Documents oldest first; row r of the tree is docs_[size - 1 - r].
  std::vector<std::unique_ptr<TDocNode>> docs_;
  // Position in docs_ of each document key, -1 once a document is gone.
  std::vector<int32_t> keyToPos_;
  bool hierarchy_ = false;
  const TIDocTypes* types_ = nullptr;
  TFieldInfoSource fieldInfo_;
  TRowBackground rowBackground_;
  QLocale locale_;
  QString dateFormat_;
  QString timeFormat_;
  // The rows of the last walk over a segment without nodes, kept for the
  // next: a search walks hundreds of thousands of such segments.
  mutable std::vector<TLazyRow> lazyRows_;
};

}  // namespace varnel
