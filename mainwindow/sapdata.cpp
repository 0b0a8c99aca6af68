#include "sapdata.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyleOptionHeader>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QUndoGroup>
#include <QUndoStack>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <climits>
#include <filesystem>
#include <optional>
#include <unordered_map>

#include "checkcommands.h"
#include "checkpanel.h"
#include "errorbox.h"
#include "fileservices.h"
#include "guiconvert.h"
#include "idocformats.h"
#include "sapfuncs.h"
#include "savecommands.h"
#include "idoctools.h"
#include "idoctreemodel.h"
#include "idoctreeview.h"
#include "longcommand.h"
#include "recordview.h"
#include "sapdef.h"
#include "shelldropper_qt.h"

namespace varnel {

namespace {

// The status bar's notice while nothing needs to be said.
constexpr const char* kNoticeText = "Varnel - view and correct SAP IDoc flat files";

// Places of the controls in the window's client area at its design size; the
// progress bar follows the right edge, the tree panel all four edges.
constexpr int kDesignWidth = 492;
constexpr int kDesignHeight = 508;
constexpr int kStatusBarHeight = 20;
constexpr int kProgressRightMargin = kDesignWidth - 96 - 388;
constexpr int kTreeRightMargin = kDesignWidth - 8 - 476;
constexpr int kTreeBottomMargin = kDesignHeight - kStatusBarHeight - 76 - 409;

// The hint as a tooltip shows it: the system's "\r" line breaks as real ones.
QString HintForDisplay(const QString& hint) { return WithLineBreaks(hint).trimmed(); }

QIcon EllipsisIcon() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(Qt::black);
  for (int i = 0; i < 3; ++i) painter.fillRect(3 + i * 4, 11, 2, 2, Qt::black);
  return QIcon(pixmap);
}

}  // namespace

// ---------------------------------------------------------------- small controls

TGradientProgressBar::TGradientProgressBar(QWidget* parent) : QProgressBar(parent) {
  setTextVisible(false);
  SetEndColor(QColor(0, 0, 128));
}

void TGradientProgressBar::SetEndColor(const QColor& color) {
  endColor_ = color;
  setStyleSheet(QStringLiteral("QProgressBar { border: 1px solid #808080; background: white; }"
                               "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                               "stop:0 white, stop:1 %1); }")
                    .arg(color.name()));
}

TBandHeader::TBandHeader(const QString& caption, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), caption_(caption) {
  setSectionsClickable(false);
  setSectionsMovable(false);
  setHighlightSections(false);
}

bool TBandHeader::ShowsCaptions() const {
  // The two columns every tree shows need no captions; the optional ones do.
  for (int section = ColumnDescription; section < count(); ++section) {
    if (!isSectionHidden(section)) return true;
  }
  return false;
}

QSize TBandHeader::sizeHint() const {
  QSize size = QHeaderView::sizeHint();
  if (ShowsCaptions()) size.setHeight(2 * size.height());
  return size;
}

void TBandHeader::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(viewport());
  const bool captions = ShowsCaptions();
  const QRect area = viewport()->rect();
  QStyleOptionHeader option;
  option.initFrom(this);
  option.rect = captions ? area.adjusted(0, 0, 0, -area.height() / 2) : area;
  option.text = caption_;
  option.textAlignment = Qt::AlignCenter;
  option.position = QStyleOptionHeader::OnlyOneSection;
  option.orientation = Qt::Horizontal;
  style()->drawControl(QStyle::CE_Header, &option, &painter, this);
  if (captions) {
    for (int section = 0; section < count(); ++section) {
      if (isSectionHidden(section)) continue;
      QStyleOptionHeader cell;
      cell.initFrom(this);
      cell.rect = QRect(sectionViewportPosition(section), option.rect.bottom() + 1, sectionSize(section),
                        area.height() - option.rect.height());
      cell.text = model() ? model()->headerData(section, Qt::Horizontal).toString() : QString();
      cell.textAlignment = Qt::AlignCenter;
      cell.position = QStyleOptionHeader::Middle;
      cell.orientation = Qt::Horizontal;
      style()->drawControl(QStyle::CE_Header, &cell, &painter, this);
    }
    return;
  }
  // Where the user can take the edge of the Names column.
  painter.setPen(palette().color(QPalette::Mid));
  const int edge = sectionViewportPosition(ColumnNames) + sectionSize(ColumnNames) - 1;
  painter.drawLine(edge, area.top() + 3, edge, area.bottom() - 3);
}

QSize TElideLabel::minimumSizeHint() const {
  // Room for "..." and a letter; the layout may give it less than its text.
  const QSize full = QLabel::minimumSizeHint();
  return {std::min(full.width(), fontMetrics().horizontalAdvance(QStringLiteral("W...")) + 2 * margin()),
          full.height()};
}

bool TElideLabel::IsElided() const {
  return fontMetrics().horizontalAdvance(text()) > contentsRect().width() - 2 * margin();
}

void TElideLabel::paintEvent(QPaintEvent* event) {
  if (!IsElided()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
  // A cut text starts at the left edge, whatever its alignment.
  style()->drawItemText(&painter, area, int(Qt::AlignLeft | Qt::AlignVCenter), palette(), isEnabled(), shown,
                        foregroundRole());
}

bool TElideLabel::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
    const auto* help = static_cast<QHelpEvent*>(event);
    if (IsElided()) {
      QToolTip::showText(help->globalPos(), text(), this);
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  return QLabel::event(event);
}

void TClickLabel::mouseDoubleClickEvent(QMouseEvent* event) {
  TElideLabel::mouseDoubleClickEvent(event);
  emit doubleClicked();
}

// ---------------------------------------------------------------- window

TfrmMain::TfrmMain(const QString& commandLineArgument, QWidget* parent) : QMainWindow(parent) {
  CreateControls();
  InstallTreeCommands();
  CreateUndoStack();
  CreateDesktopActions();
  CreateSegmentActions();
  CreateToolsAndHelp();
  InstallIDocTools(*this);
  try {
    FormCreate(commandLineArgument);
  } catch (...) {
    // Start-up goes on: the window opens, without the steps after the failing one.
    ShowCurrentException();
  }
  InstallWindowConventions();
}

TfrmMain::~TfrmMain() {
  if (columnSettingsPending_) SaveColumnSettings();
  // The steps go first, without telling the window that is going.
  for (auto& [key, stack] : undoStacks_) stack->disconnect(this);
  undoStacks_.clear();
  delete UndoGroup;
  UndoGroup = nullptr;
  FormDestroy();
}

void TfrmMain::CreateControls() {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("Varnel"));
  setFont(DesignFont(10));
  QToolTip::setFont(DesignFont(11));
  resize(kDesignWidth, kDesignHeight);
  // The smallest outer size is 380 x 400 pixels; the frame takes 8 x 34 of it.
  setMinimumSize(380 - 8, 400 - 34);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(kDesignWidth / 2, kDesignHeight / 2));
  }

  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("client"));
  setCentralWidget(client);
  client->installEventFilter(this);

  CreateFileControls(client);
  CreateTree(client);
  CreateStatusBar();
  CreateFileDialog();

  setTabOrder(EditFileName, chkProcessEmpty);
  setTabOrder(chkProcessEmpty, btnRead);
  setTabOrder(btnRead, TreeList);

  LayoutControls();
}

// The file name box with its button, Process empty fields, Read, the progress bar and the reading time.
void TfrmMain::CreateFileControls(QWidget* client) {
  EditFileName = new QLineEdit(client);
  EditFileName->setObjectName(QStringLiteral("EditFileName"));
  EditFileNameButton = EditFileName->addAction(EllipsisIcon(), QLineEdit::TrailingPosition);
  EditFileNameButton->setObjectName(QStringLiteral("EditFileNameButton"));
  EditFileNameButton->setToolTip(QStringLiteral("Select IDoc (F4)"));
  EditFileNameButton->setShortcut(QKeySequence(Qt::Key_F4));
  EditFileNameButton->setShortcutContext(Qt::WidgetShortcut);
  connect(EditFileNameButton, &QAction::triggered, this,
          [this] { RunGuarded([this] { EditFileNamePropertiesButtonClick(); }); });

  chkProcessEmpty = new QCheckBox(QStringLiteral("&Process empty fields"), client);
  chkProcessEmpty->setObjectName(QStringLiteral("chkProcessEmpty"));
  chkProcessEmpty->setChecked(false);

  btnRead = new QPushButton(QStringLiteral("&Read"), client);
  btnRead->setObjectName(QStringLiteral("btnRead"));
  btnRead->setAutoDefault(false);
  connect(btnRead, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnReadClick(); }); });

  ProgressFileRead = new TGradientProgressBar(client);
  ProgressFileRead->setObjectName(QStringLiteral("ProgressFileRead"));
  ProgressFileRead->hide();
  btnCancel = new QPushButton(QStringLiteral("Cancel"), client);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setAutoDefault(false);
  btnCancel->setFocusPolicy(Qt::NoFocus);
  btnCancel->setToolTip(QStringLiteral("Stops the command, leaving the document as it was (Esc)"));
  btnCancel->hide();
  LongCommands = new TLongCommands(*this);

  lblInfo = new QLabel(client);
  lblInfo->setObjectName(QStringLiteral("lblInfo"));
}

// The tree panel: the tree, the record view (hidden until asked for) and the check's findings.
void TfrmMain::CreateTree(QWidget* client) {
  pnlTree = new QFrame(client);
  pnlTree->setObjectName(QStringLiteral("pnlTree"));
  pnlTree->setFrameShape(QFrame::NoFrame);
  auto* treeLayout = new QVBoxLayout(pnlTree);
  treeLayout->setContentsMargins(0, 0, 0, 0);

  TreeList = new TIDocTreeView(pnlTree);
  TreeList->setObjectName(QStringLiteral("TreeList"));
  TreeList->setHeader(new TBandHeader(QStringLiteral("IDoc"), TreeList));
  TreeModel = new TIDocTreeModel(TreeList);
  TreeModel->setObjectName(QStringLiteral("TreeModel"));
  TreeList->setModel(TreeModel);
  TreeList->setUniformRowHeights(true);
  TreeList->setSortingEnabled(false);
  TreeList->setAllColumnsShowFocus(true);
  TreeList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QHeaderView* header = TreeList->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::Fixed);
  // The user may set the width of Names and of the optional columns; Data takes the rest.
  for (const int column : {int(ColumnNames), int(ColumnDescription), int(ColumnOffset), int(ColumnLength)}) {
    header->setSectionResizeMode(column, QHeaderView::Interactive);
  }
  for (const int column :
       {int(ColumnInfo), int(ColumnFieldnum), int(ColumnDescription), int(ColumnOffset), int(ColumnLength)}) {
    TreeList->setColumnHidden(column, true);
  }
  TreeList->setColumnWidth(ColumnNames, 91);
  TreeList->setColumnWidth(ColumnData, 132);
  TreeList->setColumnWidth(ColumnDescription, 160);
  TreeList->setColumnWidth(ColumnOffset, 50);
  TreeList->setColumnWidth(ColumnLength, 50);
  // The optional columns read the field's definition when they are drawn.
  TreeModel->SetFieldInfoSource([this](std::string_view segment, int fieldNum) -> std::optional<TFieldInfo> {
    if (!definitionSet_) return std::nullopt;
    const TIDocRecord& definition = definitionSet_->FindDefinition(segment);
    if (fieldNum < 0) return TFieldInfo{{}, 0, definition.TotalLength()};
    if (fieldNum >= definition.Count()) return std::nullopt;
    return TFieldInfo{definition.Fields(fieldNum).Description(), definition.FieldOffset(fieldNum),
                      definition.FieldLength(fieldNum)};
  });
  connect(header, &QHeaderView::sectionResized, this,
          [this](int column, int /*oldWidth*/, int newWidth) { TreeListSectionResized(column, newWidth); });
  TreeList->setFont(DesignFont(10));
  TreeList->installEventFilter(this);
  TreeList->viewport()->installEventFilter(this);
  treeLayout->addWidget(TreeList, 3);
  RecordView = new TRecordView(pnlTree);
  RecordView->setObjectName(QStringLiteral("RecordView"));
  RecordView->hide();
  treeLayout->addWidget(RecordView, 0);
  connect(RecordView, &TRecordView::FieldClicked, this,
          [this](int field) { RunGuarded([&] { RecordViewFieldClicked(field); }); });
  // The findings of a check, under the tree; hidden until the first check.
  CheckPanel = new TCheckPanel(pnlTree);
  checkTool_ = new TCheckTool(*this);
  saveTool_ = new TSaveTool(*this);
  treeLayout->addWidget(CheckPanel, 1);
  connect(CheckPanel, &TCheckPanel::GoToRecord, this, [this](int64_t record) { GoToCheckedRecord(record); });
}

// Three panels: the notice, the structure files' indicator and the contact
// address. The texts give way (cut with "...") when the window is narrow.
void TfrmMain::CreateStatusBar() {
  StatusBar = statusBar();
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setFixedHeight(kStatusBarHeight);
  lblNotice = new TElideLabel(QString::fromUtf8(kNoticeText), StatusBar);
  lblNotice->setObjectName(QStringLiteral("lblNotice"));
  lblNotice->resize(280, kStatusBarHeight);
  StatusBar->addWidget(lblNotice, 1);

  pnlParFiles = new QFrame(StatusBar);
  pnlParFiles->setObjectName(QStringLiteral("pnlParFiles"));
  pnlParFiles->setFixedWidth(40);
  auto* parLayout = new QHBoxLayout(pnlParFiles);
  parLayout->setContentsMargins(0, 0, 0, 0);
  lblParFilesInfo = new TClickLabel(QStringLiteral("Auto"), pnlParFiles);
  lblParFilesInfo->setObjectName(QStringLiteral("lblParFilesInfo"));
  lblParFilesInfo->setAlignment(Qt::AlignCenter);
  lblParFilesInfo->setAttribute(Qt::WA_TranslucentBackground);
  parLayout->addWidget(lblParFilesInfo);
  connect(lblParFilesInfo, &TClickLabel::doubleClicked, this,
          [this] { RunGuarded([this] { lblParFilesInfoDblClick(); }); });
  StatusBar->addWidget(pnlParFiles);

  // A link to the help; there is no address to write to.
  lblEMail = new TClickLabel(QStringLiteral("Help"), StatusBar);
  lblEMail->setToolTip(QStringLiteral("Keyboard shortcuts (double-click)"));
  lblEMail->setObjectName(QStringLiteral("lblEMail"));
  QFont mailFont = DesignFont(11);
  mailFont.setUnderline(true);
  lblEMail->setFont(mailFont);
  lblEMail->setCursor(Qt::PointingHandCursor);
  connect(lblEMail, &TClickLabel::doubleClicked, this, [this] { RunGuarded([this] { EMailDblClick(); }); });
  StatusBar->addWidget(lblEMail);
}

void TfrmMain::CreateFileDialog() {
  FileOpenDialog = new QFileDialog(this, QStringLiteral("Select IDoc"));
  FileOpenDialog->setObjectName(QStringLiteral("FileOpenDialog"));
  FileOpenDialog->setNameFilters({QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*)")});
  FileOpenDialog->setDefaultSuffix(QStringLiteral("txt"));
  FileOpenDialog->setFileMode(QFileDialog::ExistingFile);
  FileOpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
  FileOpenDialog->setOption(QFileDialog::DontUseNativeDialog);
}

void TfrmMain::LayoutControls() {
  const QWidget* client = centralWidget();
  if (!client) return;
  const int width = client->width();
  const int height = client->height();
  EditFileName->setGeometry(8, 5, 362, 21);
  chkProcessEmpty->setGeometry(5, 27, 129, 17);
  btnRead->setGeometry(8, 47, 75, 25);
  // While a long command runs its Cancel button takes the bar's right end.
  const int barRight = width - kProgressRightMargin;
  const int cancelWidth = btnCancel && !btnCancel->isHidden() ? 64 : 0;
  if (cancelWidth > 0) btnCancel->setGeometry(barRight - cancelWidth + 4, 48, cancelWidth - 4, 23);
  ProgressFileRead->setGeometry(96, 51, std::max(0, barRight - 96 - cancelWidth), 17);
  lblInfo->setGeometry(379, 7, std::max(0, width - 379 - 2), 17);
  pnlTree->setGeometry(8, 76, std::max(0, width - 8 - kTreeRightMargin), std::max(0, height - 76 - kTreeBottomMargin));
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  LayoutControls();
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    if (watched == centralWidget())
      LayoutControls();
    else if (watched == TreeList || (TreeList && watched == TreeList->viewport()))
      TreeListResize();
  }
  return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::FormCreate(const QString& commandLineArgument) {
  // 1.
  AppendOptionsMenuItem();
  // 2.
  BuildDefinitionSet();
  // 3.
  CreateEditProperties();
  // 4.
  InstallWindowProc();
  // 5.
  CreateDropTarget();
  // 6.
  if (!commandLineArgument.isEmpty()) OpenFiles(commandLineArgument);
}

void TfrmMain::FormDestroy() {
  // The drop target, once there is one, is freed before the definition set.
  dropper_.reset();
  definitionSet_.reset();
}

// ---------------------------------------------------------------- extension points

void TfrmMain::lblParFilesInfoDblClick() { ShowOptions(); }

// ---------------------------------------------------------------- small handlers

void TfrmMain::EditFileNamePropertiesButtonClick() {
  if (FileOpenDialog->exec() != QDialog::Accepted) return;
  const QStringList files = FileOpenDialog->selectedFiles();
  if (!files.isEmpty()) EditFileName->setText(QDir::toNativeSeparators(files.first()));
}

void TfrmMain::EMailDblClick() {
  ShowKeyboardShortcuts();
}

void TfrmMain::TreeListResize() {
  sizingColumns_ = true;
  const int names = namesWidth_ > 0 ? namesWidth_ : 91 * (TreeList->width() / 228);
  TreeList->setColumnWidth(ColumnNames, names);
  int rest = TreeList->viewport()->width() - names - 4;
  for (const int column : {int(ColumnDescription), int(ColumnOffset), int(ColumnLength)}) {
    if (!TreeList->isColumnHidden(column)) rest -= TreeList->columnWidth(column);
  }
  // Data keeps room for a value (its width in the window's design); the tree
  // scrolls sideways when the columns need more.
  const bool optional = !TreeList->isColumnHidden(ColumnDescription) || !TreeList->isColumnHidden(ColumnOffset) ||
                        !TreeList->isColumnHidden(ColumnLength);
  TreeList->setColumnWidth(ColumnData, std::max(optional || namesWidth_ > 0 ? 132 : 0, rest));
  sizingColumns_ = false;
}

void TfrmMain::TreeListSectionResized(int column, int newWidth) {
  if (sizingColumns_ || newWidth <= 0 || column == ColumnData) return;
  if (column == ColumnNames)
    namesWidth_ = newWidth;
  else if (column != ColumnDescription && column != ColumnOffset && column != ColumnLength)
    return;
  // The user's width holds from now on; Data follows at once, the settings a little later.
  TreeListResize();
  columnSettingsPending_ = true;
  if (columnSaveTimer_) columnSaveTimer_->start();
}

void TfrmMain::SetProgressEndColor(const QColor& color) { ProgressFileRead->SetEndColor(color); }

void TfrmMain::IDocFileProgress(int64_t step, int64_t total) {
  if (step < 0) {
    // The bar counts in int; a larger total is shown scaled down.
    progressShift_ = 0;
    while (total > 0 && (total >> progressShift_) > INT_MAX) ++progressShift_;
    ProgressFileRead->setMinimum(0);
    ProgressFileRead->setMaximum(total > 0 ? static_cast<int>(total >> progressShift_) : 0);
    ProgressFileRead->setValue(0);
    progressAccumulated_ = 0;
    progressShown_ = 0;
    progressStep_ = total / 200;
    return;
  }
  progressAccumulated_ += step;
  if (static_cast<long double>(progressStep_) > progressAccumulated_ - progressShown_) return;
  const auto position = static_cast<int64_t>(progressAccumulated_);
  ProgressFileRead->setValue(static_cast<int>(std::min<int64_t>(position >> progressShift_, INT_MAX)));
  progressShown_ = progressAccumulated_;
}

// ---------------------------------------------------------------- definition set

void TfrmMain::ApplyTreeFont(const TTreeFont& font) {
  treeFont_ = font;
  QFont treeFont(QString::fromStdString(font.Name));
  treeFont.setStyleHint(QFont::SansSerif);
  if (font.Size > 0) treeFont.setPointSize(font.Size);
  TreeList->setFont(treeFont);
}

void TfrmMain::SetParFilesInfo(const QString& caption, const QString& hint) {
  lblParFilesInfo->setText(caption);
  parFilesHint_ = hint;
  lblParFilesInfo->setToolTip(HintForDisplay(hint));
}

TDefinitionSetHooks TfrmMain::DefinitionSetHooks() {
  TDefinitionSetHooks hooks;
  hooks.ProgressStart = [this](int maximum) {
    ProgressFileRead->setRange(0, std::max(0, maximum));
    ProgressFileRead->setValue(0);
  };
  hooks.ProgressPosition = [this](int position) {
    ProgressFileRead->setValue(position);
    QCoreApplication::processEvents();
  };
  hooks.ProgressHide = [this] { ProgressFileRead->hide(); };
  hooks.ApplyFont = [this](const TTreeFont& font) { ApplyTreeFont(font); };
  // The hint lists paths as the settings file holds them.
  hooks.SetIndicator = [this](const std::string& caption, const std::string& hint) {
    SetParFilesInfo(QString::fromStdString(caption), FromLocalPath(hint));
  };
  hooks.ShowIndicator = [this] { pnlParFiles->show(); };
  return hooks;
}

void TfrmMain::BuildDefinitionSet() {
  if (readRunning_) {
    throw EVarnelError(
        "The structure definitions cannot be reloaded while an IDoc is being read; "
        "try again when the read has finished.");
  }
  varnel::BuildDefinitionSet(definitionSet_, settings_.File(), DefinitionSetHooks());
  LoadIDocTypes();
}

void TfrmMain::LoadIDocTypes() {
  IDocTypes = TIDocTypes();
  QStringList problems;
  for (const std::string& entry : settings_.StructureFiles()) {
    const std::string path = LocateStructureFile(entry);
    if (path.empty()) continue;
    try {
      IDocTypes.ParseFile(path);
    } catch (const EVarnelError& error) {
      problems << QString::fromLocal8Bit(error.what());
    }
  }
  if (!problems.isEmpty()) lblNotice->setText(problems.join(QStringLiteral("; ")));
  if (TreeModel) TreeModel->SetIDocTypes(&IDocTypes);
}

bool TfrmMain::LoadStructureFiles() {
  if (!definitionSet_) {
    definitionSet_ = TIDoc::CreateDefinitionSet();
    definitionSet_->SetAutoDefine(true);
  }
  return varnel::LoadStructureFiles(*definitionSet_, settings_.File(), DefinitionSetHooks());
}

// ---------------------------------------------------------------- reading

void TfrmMain::OpenFiles(const QString& pattern) {
  const std::vector<std::string> matches = platform::FindFiles(ToLocalPath(pattern));
  for (const std::string& match : matches) {
    EditFileName->setText(FromLocalPath(match));
    if (btnRead->isEnabled()) btnReadClick();
  }
}

void TfrmMain::btnReadClick() {
  if (readRunning_) return;  // a drop or a command line while a read runs
  // One name for the whole command: the box may be edited while the read runs.
  const QString fileName = EditFileName->text();
  const std::string localName = ToLocalPath(fileName);
  if (fileName.isEmpty() || !platform::FileExists(localName)) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Varnel"), QStringLiteral("File not found"), QMessageBox::Ok,
                    this);
    if (!fileName.isEmpty()) box.setInformativeText(fileName);
    box.exec();
    return;
  }
  if (!definitionSet_) throw EVarnelError("No structure definitions are loaded; the IDoc cannot be read.");
  // Reading a file again must not lose the changes made to its document.
  if (!MayReadOver(fileName)) return;
  const bool alreadyOpen = IsFileOpen(fileName);

  TLongCommand command(*LongCommands, TLongCommandKind::Read, QStringLiteral("Read"));
  if (command.Refused()) return;
  struct TCleanup {
    TfrmMain& window;
    ~TCleanup() {
      window.definitionSet_->SetOnReadProgress({});
      window.btnRead->setEnabled(true);
      window.readRunning_ = false;
    }
  } cleanup{*this};
  readRunning_ = true;
  btnRead->setEnabled(false);
  // A cancelled read leaves the tree without the file's document.
  command.Run([&] { ReadIntoTree(command, fileName, localName, alreadyOpen); });
}

void TfrmMain::ReadIntoTree(TLongCommand& command, const QString& fileName, const std::string& localName,
                            bool alreadyOpen) {
  // The window shows the read begun (Read greyed) before the file is read.
  command.LetEventsIn();
  QElapsedTimer timer;
  timer.start();
  definitionSet_->SetOnReadProgress(command.Progress());
  std::unique_ptr<TIDoc> document;
  TXmlReadInfo xmlInfo;
  xmlInfo.KeepSource = true;
  const bool xml = DetectFileFormat(localName) == TFileFormat::Xml;
  try {
    if (xml) {
      document = ReadIDocXml(*definitionSet_, IDocTypes, localName, &xmlInfo);
    } else {
      ReadFlatFileToTree(localName, fileName, document);
    }
  } catch (const ECancelled&) {
    throw;
  } catch (const EVarnelLocatedError&) {
    throw;
  } catch (const EVarnelError& error) {
    throw EVarnelLocatedError(error.what(), QStringLiteral("File %1").arg(fileName));
  }
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  lblInfo->setText(QStringLiteral("IDoc read ") +
                   locale.toString(static_cast<double>(timer.nsecsElapsed()) / 1e9, 'f', 5) + QStringLiteral("s"));
  // A file of a Unicode system read byte by byte shows its accents broken and
  // its fields shifted: say which code page it wants, or that it was found.
  const bool singleByteIDocs = (document->CodePage().External & 0xFFFF) != 65001;
  if (!document->Complete()) {
    lblNotice->setText(QStringLiteral("The file could not be read to its end: it cannot be saved over itself"));
  } else if (document->LacksControlRecord()) {
    lblNotice->setText(QString::fromUtf8(NoControlRecordNotice));
  } else if (!CutShortNotice(*document).empty()) {
    lblNotice->setText(QString::fromStdString(CutShortNotice(*document)));
  } else if (document->ReadAsUtf8()) {
    lblNotice->setText(QStringLiteral("File read as UTF-8 (code page 65001)"));
  } else if (singleByteIDocs && document->LooksLikeUtf8()) {
    lblNotice->setText(QStringLiteral("File looks like UTF-8: set \"IDoc Codepage\" to 65001 in the options"));
  } else {
    lblNotice->setText(QString::fromUtf8(kNoticeText));
  }

  if (xml) AddIDocToTree(*document, fileName, command.Progress());
  command.Commit();
  if (xml) {
    TreeModel->SetSourceFormat(TreeModel->index(0, 0), true, QString::fromStdString(WhyNotFlat(xmlInfo)));
    TreeModel->SetXmlSource(TreeModel->index(0, 0), xmlInfo.Source);
    if (!WhyNotFlat(xmlInfo).empty()) lblNotice->setText(QString::fromStdString(WhyNotFlat(xmlInfo)));
  }
  if (alreadyOpen) {
    const QString notice = lblNotice->text() == QString::fromUtf8(kNoticeText) ? QString() : lblNotice->text();
    lblNotice->setText(QStringLiteral("%1 was already open: read again as a second document").arg(fileName) +
                       (notice.isEmpty() ? QString() : QStringLiteral("; ") + notice));
  }
  SetNotice(TreeModel->index(0, ColumnNames), lblNotice->text());
  AddRecentFile(fileName);
  // The new document is the current one: Ctrl+S saves it.
  TreeList->setCurrentIndex(TreeModel->index(0, ColumnNames));
  UpdateTitle();
  TreeList->setFocus();
  document.reset();
}

namespace {

// The field's text at its full width, as the typed views expect it.
std::string_view PaddedValue(const TIDocRecord& record, int32_t index, std::string& buffer) {
  const std::string_view value = record.FieldValue(index);
  const auto width = static_cast<size_t>(std::max(0, record.FieldLength(index)));
  if (value.size() >= width) return value;
  buffer.assign(value);
  buffer.resize(width, ' ');
  return buffer;
}

int32_t FieldIndex(const TIDocRecord& record, std::string_view name) {
  const int32_t index = record.IndexOfField(name);
  if (index < 0) Raise(msg::FieldNotFound, record.Name(), name);
  return index;
}

// What building the nodes of many records looks up once: the place of the
// number field (DOCNUM of control records, SEGNUM of others) in each record
// layout, known by the address of its first field name.
struct TNodeBuildCache {
  std::string buffer;
  std::array<std::unordered_map<const void*, int32_t>, 2> numberField;
};

// The segment node's number from DOCNUM or SEGNUM; a text that is no number
// leaves the node without one (its cell then shows the text, marked).
void SetSegmentNumber(TIDocTreeModel::TDocumentBuilder& builder, const TIDocRecord& record, bool control,
                      TNodeBuildCache& cache) {
  const void* layout = record.Count() > 0 ? static_cast<const void*>(&record.FieldName(0)) : nullptr;
  auto& known = cache.numberField[control ? 0 : 1];
  auto it = layout ? known.find(layout) : known.end();
  if (it == known.end()) {
    const int32_t index = FieldIndex(record, control ? "DocNum" : "SegNum");
    it = layout ? known.emplace(layout, index).first : known.end();
    if (!layout) {
      const std::string_view padded = PaddedValue(record, index, cache.buffer);
      if (fieldtext::IsValid(fkInteger, padded))
        builder.SetSegmentNumber(fieldtext::AsInteger(record.FieldName(index), padded));
      return;
    }
  }
  const int32_t index = it->second;
  // Digits alone, short enough to be exact as a double: the number as the
  // typed view reads it, without its parse.
  const std::string_view value = record.FieldValue(index);
  int64_t number = 0;
  bool digits = !value.empty() && value.size() <= 15;
  for (size_t i = 0; digits && i < value.size(); ++i) {
    digits = value[i] >= '0' && value[i] <= '9';
    number = number * 10 + (value[i] - '0');
  }
  if (digits) {
    builder.SetSegmentNumber(number);
    return;
  }
  const std::string_view padded = PaddedValue(record, index, cache.buffer);
  if (fieldtext::IsValid(fkInteger, padded))
    builder.SetSegmentNumber(fieldtext::AsInteger(record.FieldName(index), padded));
}

std::string_view TrimmedField(const TIDocRecord& record, std::string_view name) {
  return TrimControl(record.FieldValue(FieldIndex(record, name)));
}

// The segment's name as its record holds it (SEGNAM): a record read by a
// definition of another version keeps its own name; a blank one shows the
// definition's.
std::string_view NameAsRead(const TIDocRecord& record) {
  if (!record.IsDataRecord() || record.Count() == 0 || record.FieldName(0) != "SEGNAM") return record.Name();
  const std::string_view own = TrimControl(record.FieldValue(0));
  return own.empty() || own == record.Name() ? std::string_view(record.Name()) : own;
}

// The segment node of one record with its caption and number, and its field
// nodes unless they are made when the segment is first expanded.
void AddRecordNodes(TIDocTreeModel::TDocumentBuilder& builder, const TIDocRecord& record, bool showEmpty,
                    TNodeBuildCache& cache) {
  // The node comes first, so that an error in its cells leaves it in the tree.
  builder.AddSegment(record);
  if (record.Name() == ControlRecordName) {
    const std::string_view cimtyp = TrimmedField(record, "CIMTYP");
    const std::string_view idoctyp = TrimmedField(record, "IDOCTYP");
    const std::string_view mestyp = TrimmedField(record, "MESTYP");
    builder.SetSegmentCaption(cimtyp.empty() ? Format("%s [%s.%s]", record.Name(), idoctyp, mestyp)
                                             : Format("%s [%s.%s.%s]", record.Name(), idoctyp, mestyp, cimtyp));
    SetSegmentNumber(builder, record, true, cache);
  } else {
    builder.SetSegmentCaption(NameAsRead(record));
    SetSegmentNumber(builder, record, false, cache);
  }
  // Only a record whose values are not cut from its text gets its field nodes now.
  if (builder.AddFieldsLater(showEmpty)) return;
  const int32_t count = record.Count();
  for (int32_t j = 0; j < count; ++j) {
    const std::string_view value = record.FieldValue(j);
    if (TrimControl(value).empty() && !showEmpty) continue;
    // A value that is no value of its kind is shown as read and marked;
    // the cell's text is made when it is shown.
    builder.AddField(j);
  }
}

// An error of a record's cells, located by file and record.
EVarnelLocatedError RecordError(const EVarnelError& error, const QString& fileName, int64_t index,
                                const std::string& name) {
  return EVarnelLocatedError(
      error.what(),
      QStringLiteral("File %1, record %2 (%3)").arg(fileName).arg(index + 1).arg(QString::fromStdString(name)));
}

}  // namespace

// Builds a file's document node while the file is read, record by record, so
// that no document of all the records is kept beside the tree. An error of
// the read itself drops the nodes (nothing of the file joins the tree, as when
// the whole file was read first); an error in a record's cells ends the read
// and leaves the nodes built so far, in a document that cannot be saved over
// its file.
class TfrmMain::TTreeSink : public TRecordSink {
 public:
  TTreeSink(TfrmMain& window, const QString& fileName, int64_t fileSize)
      : window_(window), fileName_(fileName), fileSize_(fileSize), showEmpty_(window.chkProcessEmpty->isChecked()) {}

  void Begin(const TIDoc& doc) override {
    // A file read a second time (found to be UTF-8) starts over.
    if (builder_) builder_->Discard();
    // Records are counted from the file's size, on the high side; pages of
    // the node storage that no record fills are not touched.
    const auto records = static_cast<size_t>(std::clamp<int64_t>(fileSize_ / 48, 16, int64_t{1} << 26));
    builder_.emplace(window_.TreeModel->BeginDocument(fileName_, doc.Delimiter(), doc.TextStorage(),
                                                      doc.CodePage().Internal, records));
  }

  void Take(const TIDocRecord& record, int64_t index) override {
    try {
      AddRecordNodes(*builder_, record, showEmpty_, cache_);
    } catch (const EVarnelLocatedError&) {
      cellError_ = true;
      throw;
    } catch (const EVarnelError& error) {
      cellError_ = true;
      throw RecordError(error, fileName_, index, record.Name());
    }
  }

  // The read ended: the document node joins the tree with what was read
  // around the records.
  void Finish(const TIDoc& doc) {
    if (!builder_) Begin(doc);
    builder_->SetSource(doc);
    builder_->Commit();
  }

  // The read ended in an error: the nodes of an error in a record's cells stay
  // (marked incomplete), others go.
  void Abandon() {
    if (!builder_) return;
    if (cellError_) {
      builder_->SetIncomplete();
      builder_->Commit();
    } else {
      builder_->Discard();
    }
  }

 private:
  TfrmMain& window_;
  QString fileName_;
  int64_t fileSize_;
  bool showEmpty_;
  bool cellError_ = false;
  TNodeBuildCache cache_;
  std::optional<TIDocTreeModel::TDocumentBuilder> builder_;
};

void TfrmMain::ReadFlatFileToTree(const std::string& localName, const QString& fileName,
                                  std::unique_ptr<TIDoc>& document) {
  std::error_code sizeError;
  const auto size = static_cast<int64_t>(std::filesystem::file_size(std::filesystem::u8path(localName), sizeError));
  TTreeSink sink(*this, fileName, sizeError ? 0 : size);
  try {
    document = definitionSet_->ReadIDocFile(localName, sink);
  } catch (...) {
    sink.Abandon();
    throw;
  }
  sink.Finish(*document);
}

void TfrmMain::AddIDocToTree(const TIDoc& doc, const QString& fileName, const TIDocProgressEvent& onProgress) {
  if (onProgress) {
    AddDocumentNodes(doc, fileName, onProgress);
    return;
  }
  // Not part of a read: a long command of its own.
  TLongCommand command(*LongCommands, TLongCommandKind::Read, QStringLiteral("Read"));
  command.Run([&] {
    command.LetEventsIn();
    AddDocumentNodes(doc, fileName, command.Progress());
  });
}

void TfrmMain::AddDocumentNodes(const TIDoc& doc, const QString& fileName, const TIDocProgressEvent& progress) {
  SetProgressEndColor(Qt::yellow);
  if (progress) progress(-1, doc.Count());
  const uint32_t codePage = doc.CodePage().Internal;
  // The document node and all nodes added before an error join the tree when
  // the builder goes, however the loop ends.
  TIDocTreeModel::TDocumentBuilder builder = TreeModel->BeginDocument(fileName, doc.Delimiter(), doc.TextStorage(),
                                                                      codePage, static_cast<size_t>(doc.Count()));
  const bool showEmpty = chkProcessEmpty->isChecked();
  builder.SetSource(doc);
  TNodeBuildCache cache;
  int32_t i = 0;
  try {
    for (; i < doc.Count(); ++i) {
      if (progress) progress(1, -1);
      AddRecordNodes(builder, doc.Records(i), showEmpty, cache);
    }
  } catch (const ECancelled&) {
    builder.Discard();
    throw;
  } catch (const EVarnelLocatedError&) {
    throw;
  } catch (const EVarnelError& error) {
    throw RecordError(error, fileName, i, doc.Records(i).Name());
  }
  builder.Commit();
}

}  // namespace varnel
