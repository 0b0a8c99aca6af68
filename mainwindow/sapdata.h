#pragma once
// The main window: the file name box, the Read command, the progress bar, the
// IDoc tree and the status bar; it owns the definition set that files are read
// against and builds the tree from each document read.
#include <QColor>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QPersistentModelIndex>
#include <QProgressBar>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "celleditors.h"
#include "definitionset.h"
#include "idoctype.h"
#include "windowsettings.h"

class QAction;
class QKeyEvent;
class QMenu;
class QCloseEvent;
class QUndoCommand;
class QUndoGroup;
class QUndoStack;
class QCheckBox;
class QFileDialog;
class QFrame;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTimer;
class QTreeView;

namespace varnel {

class TIDoc;
class TIDocTreeModel;
class TLongCommand;
class TLongCommands;
class TQtShellDropper;
class TfrmSearch;
class TCheckPanel;
class TCheckTool;
class TSaveTool;
class TSegmentTool;
class TRecordView;
struct TControl;
struct TDropRec;

// A message for the main window's procedure, the way the system delivers a
// menu command. The options item is the only one the window acts on.
struct TWindowMessage {
  unsigned Msg = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
};
inline constexpr unsigned SysCommandMessage = 0x0112;  // WM_SYSCOMMAND
// Command number of the window menu's "&Options" item.
inline constexpr uintptr_t OptionsMenuCommand = 20887;

// The contact address of the status bar, the splash window and the mail link.
inline constexpr const char* ContactAddress = "varnel@example.org";

// A progress bar drawn as a gradient from white to an end colour.
class TGradientProgressBar : public QProgressBar {
  Q_OBJECT
 public:
  explicit TGradientProgressBar(QWidget* parent = nullptr);
  void SetEndColor(const QColor& color);
  [[nodiscard]] QColor EndColor() const { return endColor_; }

 private:
  QColor endColor_;
};

// The tree's header: one band across all columns, captioned "IDoc".
class TBandHeader : public QHeaderView {
  Q_OBJECT
 public:
  explicit TBandHeader(const QString& caption, QWidget* parent = nullptr);
  [[nodiscard]] const QString& Caption() const { return caption_; }
  // Twice as high while optional columns are shown: their captions go under the band.
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  [[nodiscard]] bool ShowsCaptions() const;

 private:
  QString caption_;
};

// A one-line label that may get narrower than its text: the text is cut
// with "..." and the tooltip shows it whole (unless the label has its own).
class TElideLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
  [[nodiscard]] QSize minimumSizeHint() const override;
  // Whether the text does not fit and is shown cut.
  [[nodiscard]] bool IsElided() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
};

// A label that reports double-clicks (the status bar's panels).
class TClickLabel : public TElideLabel {
  Q_OBJECT
 public:
  using TElideLabel::TElideLabel;
 signals:
  void doubleClicked();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

class TfrmMain : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the window and runs FormCreate; `commandLineArgument` is the first
  // argument of the program (empty when there is none). An error in FormCreate
  // is shown in the application's error box and skips the remaining steps.
  explicit TfrmMain(const QString& commandLineArgument = QString(), QWidget* parent = nullptr);
  ~TfrmMain() override;

  // --- the window's parts, for its features and tests; each is made once and lives as long as the window
  [[nodiscard]] QLineEdit* FileNameBox() const { return EditFileName; }
  [[nodiscard]] QPushButton* ReadButton() const { return btnRead; }
  [[nodiscard]] TGradientProgressBar* ProgressBar() const { return ProgressFileRead; }
  [[nodiscard]] QTreeView* Tree() const { return TreeList; }
  [[nodiscard]] TIDocTreeModel* Model() const { return TreeModel; }
  // Status bar panel 0: what the last command has to say.
  [[nodiscard]] TElideLabel* NoticeLabel() const { return lblNotice; }
  // The label beside the file name box: how long the last read took.
  [[nodiscard]] QLabel* InfoLabel() const { return lblInfo; }
  // Status bar panel 1: the structure files' indicator.
  [[nodiscard]] TClickLabel* ParFilesLabel() const { return lblParFilesInfo; }
  [[nodiscard]] TRecordView* RecordViewPanel() const { return RecordView; }
  [[nodiscard]] TCheckPanel* FindingsPanel() const { return CheckPanel; }
  [[nodiscard]] TCheckTool* CheckAndRenumber() const { return checkTool_; }
  // The long commands' Cancel button beside the bar, and what runs them.
  [[nodiscard]] QPushButton* CancelButton() const { return btnCancel; }
  [[nodiscard]] TLongCommands* LongCommandRunner() const { return LongCommands; }
  [[nodiscard]] TCellDelegate* Delegate() const { return CellDelegate; }
  // The text editor settings of plain text fields, the ones that offer a field's fixed values.
  [[nodiscard]] const TTextProperties* TextEditSettings() const { return TextProperties.get(); }

 private:
  // --- controls
  QLineEdit* EditFileName = nullptr;
  QAction* EditFileNameButton = nullptr;  // the ellipsis button, also F4
  QCheckBox* chkProcessEmpty = nullptr;
  QPushButton* btnRead = nullptr;
  TGradientProgressBar* ProgressFileRead = nullptr;
  QPushButton* btnCancel = nullptr;  // beside the bar while a long command runs
  // Read, check, renumber, save, search and the segment commands run through
  // it: their progress, their Cancel, and no other input while they run.
  TLongCommands* LongCommands = nullptr;
  QLabel* lblInfo = nullptr;
  QFrame* pnlTree = nullptr;
  QTreeView* TreeList = nullptr;
  TIDocTreeModel* TreeModel = nullptr;
  QStatusBar* StatusBar = nullptr;
  TElideLabel* lblNotice = nullptr;  // status bar panel 0
  QFrame* pnlParFiles = nullptr;     // status bar panel 1
  TClickLabel* lblParFilesInfo = nullptr;
  TClickLabel* lblEMail = nullptr;  // status bar panel 2
  QFileDialog* FileOpenDialog = nullptr;

 public:
  // The definition set files are read against; owned by the window and never
  // null once FormCreate has run its second step.
  [[nodiscard]] TIDoc* DefinitionSet() const { return definitionSet_.get(); }

  // --- commands
  // Reads the file named in EditFileName and adds it to the tree. A name that
  // names no file shows "File not found"; errors of reading or building pass to
  // the caller after the cleanup. Does nothing while a read is running.
  void btnReadClick();
  // Reads every ordinary file matching a path whose last part may hold wildcards.
  void OpenFiles(const QString& pattern);
  // View > Font: the tree's font chosen, applied and kept in the settings.
  void ChooseTreeFont();
  // File > Open: a file dialog for IDoc files, several at once; every chosen file is read.
  void OpenWithDialog();
  // The files named on the command line after the first, in order; an error
  // is shown and the next one is read.
  void OpenFurtherFiles(const QStringList& patterns);
  // Adds a document node for `doc` in front of the tree's others. An error
  // (a number field that holds no number) ends the build; the nodes built so
  // far stay in the tree and the error passes to the caller. `onProgress`
  // hears of each record; ECancelled thrown by it leaves the tree without the
  // document. Without it the build runs as a long command of its own.
  void AddIDocToTree(const TIDoc& doc, const QString& fileName, const TIDocProgressEvent& onProgress = {});
  // Reads a flat file into `document` (which keeps no records) and builds its
  // document node as the records are read. An error passes to the caller.
  void ReadFlatFileToTree(const std::string& localName, const QString& fileName, std::unique_ptr<TIDoc>& document);
  // The Read command's work once the file is known: reads it and adds its
  // document to the tree, reporting to `command`.
  void ReadIntoTree(TLongCommand& command, const QString& fileName, const std::string& localName, bool alreadyOpen);
  // Moves the bar for the progress of a long command: (-1, N) starts a phase
  // of N units, (S, _) adds S; the bar moves in steps of a two-hundredth.
  void IDocFileProgress(int64_t step, int64_t total);

  // --- definition set
  // Replaces the definition set by one built from the settings file; refused
  // with an error while a read runs, since the read still uses the set.
  void BuildDefinitionSet();
  // Reads the settings file into the definition set; true when it lists at
  // least one structure file.
  bool LoadStructureFiles();
  // The tree font as the settings file gave it; its character set is kept and
  // handed back although the toolkit has no use for it.
  [[nodiscard]] const TTreeFont& TreeFont() const { return treeFont_; }
  void ApplyTreeFont(const TTreeFont& font);
  // The status indicator's hint, exactly as set (the tooltip shows it with
  // its line breaks).
  [[nodiscard]] const QString& ParFilesHint() const { return parFilesHint_; }

  // The colour the progress bar's gradient ends in: each long command has its own.
  void SetProgressEndColor(const QColor& color);

 private:
  // --- small handlers
  void EditFileNamePropertiesButtonClick();
  void EMailDblClick();
  // The Names column follows the tree's width until the user sets its width;
  // ColumnData takes what the other shown columns leave.
  void TreeListResize();

  // --- columns and the record view (View menu)
  QMenu* mnuColumns = nullptr;  // View > Columns: the optional columns
  QAction* actColumnDescription = nullptr;
  QAction* actColumnOffset = nullptr;
  QAction* actColumnLength = nullptr;
  QAction* actRecordView = nullptr;  // View > Record view
  TRecordView* RecordView = nullptr;
  // Adds Columns and Record view to the View menu and gives back the columns,
  // their widths and the record view as the settings keep them.
  void AddViewEntries(QMenu* view);
  // Shows or hides ColumnDescription, ColumnOffset or ColumnLength; kept in the settings.
  void SetColumnShown(int column, bool shown);
  // Shows the focused node's record in the record view (when it is shown).
  void UpdateRecordView();
  // Focuses field `fieldNum` of the segment the record view shows, making the
  // segment's field nodes; the segment itself when the field has no node.
  void RecordViewFieldClicked(int fieldNum);

 public:
  // The Names column's width as the user set it; 0 while it follows the window.
  [[nodiscard]] int NamesColumnWidth() const { return namesWidth_; }
  // Shows or hides the record view under the tree; kept in the settings.
  void SetRecordViewShown(bool shown);

  // True while the Read command runs (its progress lets other events in).
  [[nodiscard]] bool ReadRunning() const { return readRunning_; }

  // --- extension points: filled in by the changes that bring these features
  // The options dialog (Ctrl+O from any control, system menu, double-click on
  // the indicator); on OK the definition set is rebuilt from the settings file,
  // and when the structure files or the internal code page changed, every
  // open document is read again with it (changed ones ask first; Cancel keeps
  // the dialog open). Refused with an error while a read runs; with no
  // document open, a parse error of the rebuild passes to the caller.
  void ShowOptions();
  // The window menu's "&Options" command (20887) opens the options.
  void VarnelWindowProc(TWindowMessage& message);
  // Asks Save / Discard / Cancel for every changed document; true when all may go.
  bool MayDropAllDocuments();
  // Reads every document again from its file, in the same order, the focused
  // one focused again; `rebuild` runs once the documents are out of the tree
  // (an error of it is shown, and the reads go on). A document that cannot be
  // read again is told in the error box and stays as it was.
  void ReadDocumentsAgain(const std::function<void()>& rebuild);
  // Saves the document that holds the focused node.
  void SaveIDoc();
  // Saves the document of `node` to `target` (its own file when empty) through
  // the save dialog; true when it was written. A document whose file could not
  // be read to its end is not saved over that file.
  // `asXml` chooses the format the dialog opens with (unset: the document's own).
  bool SaveDocument(const QModelIndex& node, const QString& target, std::optional<bool> asXml = std::nullopt);
  // Writes the document of `documentNode` as IDoc-XML to `fileName`; a failure is told.
  bool SaveDocumentAsXml(const QModelIndex& documentNode, const QString& fileName);
  // Save As (Ctrl+Shift+S): the current document to a file chosen in a dialog.
  void SaveIDocAs();

  // --- IDoc types: check and renumber
  // The IDoc types of the structure files the definition set was built from.
  [[nodiscard]] const TIDocTypes& LoadedTypes() const { return IDocTypes; }

 private:
  TIDocTypes IDocTypes;
  TCheckPanel* CheckPanel = nullptr;
  TCheckTool* checkTool_ = nullptr;  // check and renumber
  TSaveTool* saveTool_ = nullptr;    // save and save as
  TSegmentTool* segmentTool_ = nullptr;  // the Segment menu

 public:
  // Reads the IDoc types from the settings' structure files; a structure error
  // is told in the status bar.
  void LoadIDocTypes();
  // Check (F7): the current document against its types; the findings in the
  // panel under the tree, marks on the segments, counts in the status bar.
  void CheckIDoc();
  // Focuses segment `record` (from 1) of the document last checked.
  void GoToCheckedRecord(int64_t record);
  // Renumber (Ctrl+R): SEGNUM, PSGNUM and HLEVEL of the current document, as one undoable step.
  void RenumberIDoc();
  // The same for the document of `document`.
  // Segments [first, first + count) only when count >= 0 (one IDoc).
  void RenumberDocumentNode(const QModelIndex& document, int first = 0, int count = -1);

 private:
  // AddIDocToTree's work; `progress` may be empty.
  void AddDocumentNodes(const TIDoc& doc, const QString& fileName, const TIDocProgressEvent& progress);

 public:

  // --- desktop conventions: menus, tool bar, recent files, go to segment
 private:
  QAction* actOpen = nullptr;  // Ctrl+Shift+O: the file dialog, then a read
  QAction* actFind = nullptr;
  QAction* actGoToSegment = nullptr;  // Ctrl+G
  QMenu* mnuRecent = nullptr;         // the last ten files read

 public:
  // The files read last, newest first (from the settings).
  [[nodiscard]] std::vector<QString> RecentFiles() const;
  void AddRecentFile(const QString& fileName);
  // Ctrl+F: the search dialog, then a search from the focused node.
  void FindWithDialog();
  // F3 / Ctrl+F3: the last search again, forward or backward.
  void FindAgain(bool forward);
  // Ctrl+G: asks for a segment name (or its beginning) and focuses the next
  // segment of the current document with that name; "Not found" otherwise.
  void GoToSegment();

 private:
  // The window's size and place, kept in the settings when it closes and
  // given back when it is made.
  void SaveWindowGeometry();
  void RestoreWindowGeometry();

  // --- the tree by IDoc and hierarchy, and segment editing
  QAction* actHierarchy = nullptr;         // View > IDoc hierarchy (Ctrl+H)
  QAction* actInsertSegment = nullptr;     // Ctrl+Insert
  QAction* actDuplicateSegment = nullptr;  // Ctrl+D
  QAction* actDeleteSegment = nullptr;     // Ctrl+Shift+Delete

 public:
  // Shows the tree by IDoc and hierarchy, or flat; remembered in the settings.
  void SetHierarchyView(bool on);
  // Inserts a segment chosen among those the IDoc's type allows after the
  // focused one (below it or beside it).
  void InsertSegment();
  // Copies the focused segment with its children after them (a control
  // record: its whole IDoc).
  void DuplicateSegment();
  // Removes the focused segment with its children (an IDoc node: the IDoc).
  void DeleteSegmentWithChildren();

  // --- safe editing
  // The steps that Ctrl+Z undoes and Ctrl+Y redoes: cell edits, segment
  // commands and deleted nodes, one history per document; the active one is
  // that of the focused document.
 private:
  QUndoGroup* UndoGroup = nullptr;

 public:
  // The history of the document that holds `node`; null when there is none.
  [[nodiscard]] QUndoStack* UndoStackOf(const QModelIndex& node) const;
  // The history of the focused document; null when no document is focused.
  [[nodiscard]] QUndoStack* ActiveUndoStack() const;
  // Whether the document was changed since it was read or saved: its history
  // is away from the step it was saved at (or it holds a change outside it).
  [[nodiscard]] bool IsDocumentModified(const QModelIndex& document) const;
  // The history is at the step now written to the document's file.
  void MarkDocumentSaved(const QModelIndex& document);
  // A value cell takes a new text, as one undoable step.
  void EditCell(const QModelIndex& cell, const QString& text);
  // Ctrl+Delete: removes a node as one undoable step; a changed document asks first.
  void DeleteNode(const QModelIndex& node);
  // Undoes or redoes a step; false when the open editor undoes its own typing instead.
  bool UndoKey(bool redo);
  // The document node of the focused node (the current document); invalid when none.
  [[nodiscard]] QModelIndex CurrentDocument() const;
  // The title: the current document's file, with a mark while it is changed.
  void UpdateTitle();
  // Asks Save / Discard / Cancel for a changed document; true when it may go.
  bool MayDropDocument(const QModelIndex& node);
  // The same for every changed document of the file that is about to be read again.
  bool MayReadOver(const QString& fileName);
  // The drop target's handlers: every drag is accepted while no read runs; a
  // drop reads each dropped file that exists, in order, with the Read command.
  void DropperAccept(TControl* Sender, const TDropRec& DropRec, bool& Accept);
  void DropperDrop(TControl* Sender, const TDropRec& DropRec);

  // --- cell editors, drawing and hints
 private:
  // The editor settings, made by FormCreate; shared by all cells of a kind.
  std::unique_ptr<TTextProperties> TextProperties;
  std::unique_ptr<TCurrencyProperties> CurrencyProperties;
  std::unique_ptr<TDateProperties> DateProperties;
  std::unique_ptr<TTimeProperties> TimeProperties;
  TCellDelegate* CellDelegate = nullptr;
  TCellDelegateLink CellDelegateLink;  // after the settings: goes before them

 public:
  // The settings a ColumnData cell of `ANode` is edited with: by the field's
  // definition for field nodes; `EditProperties` stays as it is (the column's
  // plain text editor) for other nodes. Throws "Field %s->%s not found" when
  // the definition lacks the field.
  void ColumnDataGetEditProperties(int column, const QModelIndex& ANode, TEditProperties*& EditProperties);
  // Before a cell is drawn: the control record's row is bold.
  void TreeListCustomDrawDataCell(QStyleOptionViewItem& ACanvas, const QModelIndex& AViewInfo, bool& ADone);
  // The hint of a name cell: the field's description, when it has one; of a
  // segment marked by a check, its messages; of a value cell, what is wrong
  // with its text, or the text of the fixed value it holds.
  void TreeListGetCellHint(const QModelIndex& ACell, QString& AText, bool& ANeedShow);
  // The field of the loaded IDoc types that a field node stands for, when it
  // has fixed values; null otherwise.
  [[nodiscard]] const TTypeField* TypeFieldOf(const QModelIndex& node) const;
  // Gives a text editor of `cell` the field's fixed values to choose from.
  void OfferFixedValues(QWidget* editor, const QModelIndex& cell);

  // --- keyboard commands and search
  // The text of the last search confirmed in the search dialog; F3 searches it again.
  [[nodiscard]] const QString& LastSearch() const { return LastSearchText; }
  void SetLastSearch(const QString& text) { LastSearchText = text; }

 private:
  TfrmSearch* frmSearch = nullptr;
  QString LastSearchText;

 public:
  // The window's command whose shortcut is `key` (the tree's key map); null
  // when no command has it. Cell editors leave such keys to the command.
  [[nodiscard]] QAction* CommandForKey(const QKeyEvent& key) const;
  // Searches from the focused node on (or back); expands the hit's ancestors
  // and focuses it. False, with nothing changed, when there is no hit.
  bool SearchTree(QTreeView* Tree, const QString& Text, bool Forward);

  // --- window conventions (windowconventions.cpp)
  // The status bar's notice of `document`: shown while one of its nodes is
  // focused, and again whenever the focus comes back to it.
  void SetNotice(const QModelIndex& document, const QString& text);
  [[nodiscard]] QString NoticeOf(const QModelIndex& document) const;
  // Whether a document of the tree was read from `fileName` (the same file however it is named).
  [[nodiscard]] bool IsFileOpen(const QString& fileName) const;
  // Help > Keyboard shortcuts.
  void ShowKeyboardShortcuts();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  friend class TLongCommands;  // shows its Cancel button beside the bar
  class TTreeSink;  // builds a document node while its file is read
  void CreateControls();
  void CreateFileControls(QWidget* client);
  void CreateTree(QWidget* client);
  void CreateStatusBar();
  void CreateFileDialog();
  void LayoutControls();
  // The widths of the shown columns, ColumnData last, as TreeListResize sets them.
  void SizeColumns();
  void TreeListSectionResized(int column, int newWidth);
  void SaveColumnSettings();
  void RestoreColumnSettings();
  void FormCreate(const QString& commandLineArgument);
  void FormDestroy();
  void AppendOptionsMenuItem();
  void InstallWindowProc();
  void lblParFilesInfoDblClick();
  void SetParFilesInfo(const QString& caption, const QString& hint);
  [[nodiscard]] TDefinitionSetHooks DefinitionSetHooks();
  void CreateDropTarget();
  void CreateEditProperties();
  void CreateUndoStack();
  // Gives each document that joins the tree its history, takes the history
  // of a document that leaves it.
  void AddDocumentHistories(int first, int last);
  void DropDocumentHistories(int first, int last);
  // The history of each document in the tree, by its key.
  std::unordered_map<int64_t, QUndoStack*> undoStacks_;
  void InstallTreeCommands();
  void CreateSegmentActions();
  void CreateDesktopActions();
  void CreateToolsAndHelp();
  void FillRecentMenu();
  // F2, Enter and typing edit the focused value, each document keeps its
  // notice, the file box follows the focus, the first window's size.
  void InstallWindowConventions();
  void SizeFirstWindow();
  std::unordered_map<int64_t, QString> notices_;
  int64_t noticeShownFor_ = -1;  // the focused document, whose notice the status bar speaks of
  QString lastSegmentName_;
  [[nodiscard]] bool CellEditorActive() const;
  void FocusNode(const QModelIndex& node);
  [[nodiscard]] QModelIndex FocusedNameCell() const;
  // The tree's moves: Ctrl+Up / Ctrl+Down between nodes with children, Left and Right.
  void FocusPriorNode();
  void FocusNextNode();
  void CollapseOrParent();
  void ExpandFocused();
  void DeleteFocusedNode();
  bool SearchFrom(const QModelIndex& start, const QString& text, bool forward);

  // The Names column's width set by the user (0: it follows the window);
  // true while the window itself sets column widths.
  int namesWidth_ = 0;
  bool sizingColumns_ = false;
  bool columnSettingsPending_ = false;
  QTimer* columnSaveTimer_ = nullptr;
  // The segment the record view shows; whether it is to be shown again once
  // the events of a change of the nodes are handled.
  QPersistentModelIndex recordSegment_;
  bool recordViewPending_ = false;

  // The only way the window reads and writes the settings file.
  TWindowSettings settings_;
  std::unique_ptr<TIDoc> definitionSet_;
  std::unique_ptr<TQtShellDropper> dropper_;
  TTreeFont treeFont_;
  QString parFilesHint_;
  bool readRunning_ = false;

  // Progress state of IDocFileProgress.
  long double progressAccumulated_ = 0;
  long double progressShown_ = 0;
  int64_t progressStep_ = 0;
  int progressShift_ = 0;  // totals beyond the bar's int range are scaled down
};

}  // namespace varnel
