/*
 * Builds and runs the options dialog: the constructor lays out fixed-position controls group by
 * group and routes every button through RunGuarded, and Execute stores the window's start values
 * before exec so that the show event's FormShow can refill every list from them. Edits live only
 * in the controls and in dialogFont_ until OK, which compares the file list and internal code page
 * with the snapshot FormShow took, may ask the window through MayChangeDefinitions, and then hands
 * the choices to start_.Write. Free helpers map character set identifiers to numbers and turn
 * structure file paths into entries relative to a folder.
 */
#include "sapoptions.h"

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFontDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <string>
#include <vector>

#include "cpfuncs.h"
#include "errorbox.h"
#include "fileservices.h"
#include "guiconvert.h"
#include "inifile.h"
#include "sapfuncs.h"

namespace varnel {

namespace {

// One row of the character set table: the identifier listed in the combo box and the number kept
// in the tree font's Charset.
struct TCharSet {
  const char* Identifier;
  int Number;
};

// The table's order is the combo box's order; every lookup walks it from the top and stops at the
// first match.
constexpr std::array<TCharSet, 18> kCharSets{{
    {"ANSI_CHARSET", 0},
    {"DEFAULT_CHARSET", 1},
    {"SYMBOL_CHARSET", 2},
    {"MAC_CHARSET", 77},
    {"SHIFTJIS_CHARSET", 128},
    {"HANGEUL_CHARSET", 129},
    {"JOHAB_CHARSET", 130},
    {"GB2312_CHARSET", 134},
    {"CHINESEBIG5_CHARSET", 136},
    {"GREEK_CHARSET", 161},
    {"TURKISH_CHARSET", 162},
    {"HEBREW_CHARSET", 177},
    {"ARABIC_CHARSET", 178},
    {"BALTIC_CHARSET", 186},
    {"RUSSIAN_CHARSET", 204},
    {"THAI_CHARSET", 222},
    {"EASTEUROPE_CHARSET", 238},
    {"OEM_CHARSET", 255},
}};

// Paths name folders the way the file system compares them.
#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseSensitive;
#endif

// "C:" or "//server/share" on systems with drives; nothing elsewhere, where
// every path then counts as being on the same drive.
QString Drive([[maybe_unused]] const QString& path) {
#ifdef Q_OS_WIN
  // Drive-letter form, after separators were made forward slashes: "C:/app/x.par" gives "C:".
  if (path.size() >= 2 && path.at(1) == QLatin1Char(':')) return path.left(2);
  // UNC form: the drive runs up to the slash after the share name, e.g. "//srv/data/a/b.par" gives
  // "//srv/data".
  if (path.startsWith(QLatin1String("//"))) {
    const qsizetype server = path.indexOf(QLatin1Char('/'), 2);
    // Only "//server" with no share: the whole path is the drive.
    if (server < 0) return path;
    const qsizetype share = path.indexOf(QLatin1Char('/'), server + 1);
    return share < 0 ? path : path.left(share);
  }
#endif
  // No drive found: two such paths compare as two empty strings, which always match.
  return {};
}

}  // namespace

// ---------------------------------------------------------------- helpers

QStringList CharSetIdentifiers() {
  QStringList identifiers;
  for (const TCharSet& charSet : kCharSets) identifiers << QString::fromLatin1(charSet.Identifier);
  return identifiers;
}

// An unknown number gives an empty string, which ShowFontInfo puts into the editable box.
QString CharSetIdentifier(int number) {
  for (const TCharSet& charSet : kCharSets) {
    if (charSet.Number == number) return QString::fromLatin1(charSet.Identifier);
  }
  return {};
}

// Matched without case, so a typed "ansi_charset" still maps; any other text, empty included,
// gives 0, the same number as the table's first row.
int CharSetNumber(const QString& identifier) {
  for (const TCharSet& charSet : kCharSets) {
    if (identifier.compare(QLatin1String(charSet.Identifier), Qt::CaseInsensitive) == 0) return charSet.Number;
  }
  return 0;
}

// Worked case on Windows: "C:\app\defs\x.par" with folder "C:\app\" gives file parts [app, defs]
// and folder parts [app], one shared part, no "../", and the entry "defs\x.par".
QString StructureFileEntry(const QString& fileName, const QString& exeFolder) {
  const QString file = QDir::fromNativeSeparators(fileName);
  const QString exe = QDir::fromNativeSeparators(exeFolder);
  const QString fileDrive = Drive(file);
  const QString exeDrive = Drive(exe);
  // Paths on different drives, compared without case, cannot be reached relatively, so the full
  // path is kept with native separators.
  if (fileDrive.compare(exeDrive, Qt::CaseInsensitive) != 0) return QDir::toNativeSeparators(file);

  const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
  const QString name = file.mid(slash + 1);
  // The folder part lies after the drive, up to and including the last slash; cleanPath then
  // resolves "." and ".." and drops the trailing slash so that both sides split into comparable
  // folder names.
  const QString fileFolder = slash < 0 ? QString() : file.mid(fileDrive.size(), slash + 1 - fileDrive.size());
  const QStringList fileParts = QDir::cleanPath(fileFolder).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  const QStringList exeParts = QDir::cleanPath(exe.mid(exeDrive.size())).split(QLatin1Char('/'), Qt::SkipEmptyParts);

  // Counts the leading folders both paths share, compared by the file system's case rule.
  qsizetype common = 0;
  while (common < fileParts.size() && common < exeParts.size() &&
         fileParts.at(common).compare(exeParts.at(common), kPathCase) == 0) {
    ++common;
  }
  // One "../" climbs out of each folder below the shared prefix, then the file's own folders go
  // down, e.g. "C:/data/x.par" from "C:/app/" shares nothing and gives "../data/x.par".
  QString entry;
  for (qsizetype i = common; i < exeParts.size(); ++i) entry += QLatin1String("../");
  for (qsizetype i = common; i < fileParts.size(); ++i) entry += fileParts.at(i) + QLatin1Char('/');
  entry += name;
  return QDir::toNativeSeparators(entry);
}

// ---------------------------------------------------------------- up/down button

TUpDownButton::TUpDownButton(QWidget* parent) : QWidget(parent) {
  // The widget takes focus itself while its arrows take none, so the Up and Down keys arrive at
  // keyPressEvent.
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Each arrow fills half the height and repeats its click while held down.
  const auto makeArrow = [this, layout](Qt::ArrowType arrow, const char* name) {
    auto* button = new QToolButton(this);
    button->setObjectName(QLatin1String(name));
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(button);
    return button;
  };
  Up = makeArrow(Qt::UpArrow, "Up");
  Down = makeArrow(Qt::DownArrow, "Down");
  // Both arrows feed the single clicked(bool) signal, true meaning up.
  connect(Up, &QToolButton::clicked, this, [this] { emit clicked(true); });
  connect(Down, &QToolButton::clicked, this, [this] { emit clicked(false); });
}

// The arrow keys act like the arrows; any other key goes to the base class, which leaves it to the
// parent.
void TUpDownButton::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Up) {
    emit clicked(true);
  } else if (event->key() == Qt::Key_Down) {
    emit clicked(false);
  } else {
    QWidget::keyPressEvent(event);
  }
}

// ---------------------------------------------------------------- dialog

TfrmOptions::TfrmOptions(QWidget* parent) : QDialog(parent) { CreateControls(); }

// Order matters: the groups create the controls that CreateButtons, SetTabOrders and
// ConnectHandlers then use, and running those first would touch null pointers.
void TfrmOptions::CreateControls() {
  setObjectName(QStringLiteral("frmOptions"));
  setWindowTitle(QStringLiteral("Options"));
  setFixedSize(400, 362);
  setModal(true);
  CreateFontGroup();
  CreateCodePageGroup();
  CreateFilesGroup();
  CreateButtons();
  CreateFileDialogs();
  SetTabOrders();
  ConnectHandlers();
}

void TfrmOptions::CreateFontGroup() {
  gbFont = new QGroupBox(QStringLiteral("Treeview Display"), this);
  gbFont->setObjectName(QStringLiteral("gbFont"));
  gbFont->setGeometry(8, 8, 384, 84);
  cxLabel4 = new QLabel(QStringLiteral("Font"), gbFont);
  cxLabel4->setGeometry(12, 24, 84, 17);
  lblFontinfo = new QLabel(gbFont);
  lblFontinfo->setObjectName(QStringLiteral("lblFontinfo"));
  lblFontinfo->setGeometry(100, 24, 184, 17);
  btnSelectFont = new QPushButton(QStringLiteral("Select ..."), gbFont);
  btnSelectFont->setObjectName(QStringLiteral("btnSelectFont"));
  btnSelectFont->setGeometry(292, 20, 80, 25);
  cxLabel1 = new QLabel(QStringLiteral("Character set"), gbFont);
  cxLabel1->setGeometry(12, 56, 84, 17);
  cbxCharSet = new QComboBox(gbFont);
  cbxCharSet->setObjectName(QStringLiteral("cbxCharSet"));
  // Editable but inserting nothing: typed text stays as the edit text that CharSetNumber reads on
  // OK and is never added to the list.
  cbxCharSet->setEditable(true);
  cbxCharSet->setInsertPolicy(QComboBox::NoInsert);
  cbxCharSet->setGeometry(100, 52, 272, 22);
#ifndef _WIN32
  // Fonts here cover every script: the character set is only kept in the
  // settings for the Windows program, and the list says so.
  cbxCharSet->setGeometry(100, 52, 180, 22);
  // Off Windows the box is narrowed to make room for a disabled note, and the note and the box
  // share one tooltip.
  auto* charSetNote = new QLabel(QStringLiteral("Windows only"), gbFont);
  charSetNote->setObjectName(QStringLiteral("lblCharSetNote"));
  charSetNote->setGeometry(288, 56, 84, 17);
  charSetNote->setEnabled(false);
  const QString why = QStringLiteral("Kept in the settings for the program on Windows; fonts on this system show every script.");
  charSetNote->setToolTip(why);
  cbxCharSet->setToolTip(why);
#endif
}

void TfrmOptions::CreateCodePageGroup() {
  gbCodepage = new QGroupBox(QStringLiteral("Codepages"), this);
  gbCodepage->setObjectName(QStringLiteral("gbCodepage"));
  gbCodepage->setGeometry(8, 98, 384, 84);
  cxLabel2 = new QLabel(QStringLiteral("IDoc Codepage"), gbCodepage);
  cxLabel2->setGeometry(12, 24, 120, 17);
  cxLabel3 = new QLabel(QStringLiteral("Internal Codepage"), gbCodepage);
  cxLabel3->setGeometry(12, 56, 120, 17);
  // Both code page boxes stay empty here; FormShow clears and fills them on each showing.
  cbxCpExt = new QComboBox(gbCodepage);
  cbxCpExt->setObjectName(QStringLiteral("cbxCpExt"));
  cbxCpExt->setGeometry(136, 20, 236, 22);
  cbxCpInt = new QComboBox(gbCodepage);
  cbxCpInt->setObjectName(QStringLiteral("cbxCpInt"));
  cbxCpInt->setGeometry(136, 52, 236, 22);
}

void TfrmOptions::CreateFilesGroup() {
  gbFiles = new QGroupBox(QStringLiteral("Structure files"), this);
  gbFiles->setObjectName(QStringLiteral("gbFiles"));
  gbFiles->setGeometry(8, 188, 384, 130);
  lbFiles = new QListWidget(gbFiles);
  lbFiles->setObjectName(QStringLiteral("lbFiles"));
  // Several rows can be selected for Remove; the current row, kept apart from the selection, is
  // the one the arrows move.
  lbFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lbFiles->setGeometry(12, 20, 266, 100);
  UpDownButton = new TUpDownButton(gbFiles);
  UpDownButton->setObjectName(QStringLiteral("UpDownButton"));
  UpDownButton->setGeometry(280, 20, 18, 100);
  btnAddFile = new QPushButton(QStringLiteral("Add"), gbFiles);
  btnAddFile->setObjectName(QStringLiteral("btnAddFile"));
  btnAddFile->setGeometry(306, 20, 66, 25);
  btnDelFile = new QPushButton(QStringLiteral("Remove"), gbFiles);
  btnDelFile->setObjectName(QStringLiteral("btnDelFile"));
  btnDelFile->setGeometry(306, 51, 66, 25);
}

void TfrmOptions::CreateButtons() {
  InfoLabel = new QLabel(QStringLiteral("Open IDocs are read again if files or internal codepage change"), this);
  InfoLabel->setObjectName(QStringLiteral("InfoLabel"));
  InfoLabel->setWordWrap(true);
  InfoLabel->setGeometry(8, 322, 220, 36);

  btnOk = new QPushButton(QStringLiteral("Ok"), this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  // Enter presses OK; every other push button has auto-default switched off so that focusing it
  // does not make it the Enter target.
  btnOk->setDefault(true);
  btnOk->setGeometry(236, 328, 75, 25);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setAutoDefault(false);
  btnCancel->setGeometry(317, 328, 75, 25);
  for (QPushButton* button : {btnSelectFont, btnAddFile, btnDelFile}) button->setAutoDefault(false);
}

void TfrmOptions::CreateFileDialogs() {
  FontDialog = new QFontDialog(this);
  FontDialog->setObjectName(QStringLiteral("FontDialog"));
  FontDialog->setOption(QFontDialog::DontUseNativeDialog);

  FileOpenDialog = new QFileDialog(this, QStringLiteral("Select Structure File"));
  FileOpenDialog->setObjectName(QStringLiteral("FileOpenDialog"));
  FileOpenDialog->setNameFilters(
      {QStringLiteral("Structure definition files (*.par)"), QStringLiteral("All files (*)")});
  FileOpenDialog->setDefaultSuffix(QStringLiteral("par"));
  // Several existing files can be picked at once; AddFiles appends them in the order returned.
  FileOpenDialog->setFileMode(QFileDialog::ExistingFiles);
  FileOpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
  FileOpenDialog->setOption(QFileDialog::DontUseNativeDialog);
  FileOpenDialog->setSizeGripEnabled(true);
}

void TfrmOptions::SetTabOrders() {
  // Tab runs from the font group through the code pages to OK and Cancel, then into the file
  // group; each pair set here overrides the creation order.
  setTabOrder(btnSelectFont, cbxCharSet);
  setTabOrder(cbxCharSet, cbxCpExt);
  setTabOrder(cbxCpExt, cbxCpInt);
  setTabOrder(cbxCpInt, btnOk);
  setTabOrder(btnOk, btnCancel);
  setTabOrder(btnCancel, lbFiles);
  setTabOrder(lbFiles, btnAddFile);
  setTabOrder(btnAddFile, btnDelFile);
  setTabOrder(btnDelFile, UpDownButton);
}

void TfrmOptions::ConnectHandlers() {
  // Handlers must not let errors into the toolkit; the error box shows them.
  connect(btnOk, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnOkClick(); }); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnCancelClick(); }); });
  connect(btnSelectFont, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnSelectFontClick(); }); });
  connect(btnAddFile, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnAddFileClick(); }); });
  connect(btnDelFile, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnDelFileClick(); }); });
  connect(UpDownButton, &TUpDownButton::clicked, this,
          [this](bool up) { RunGuarded([this, up] { UpDownButtonClick(up); }); });
  // Key releases arrive at the list itself but mouse releases at its viewport, so both are watched
  // to refresh the Add and Remove buttons.
  lbFiles->installEventFilter(this);
  lbFiles->viewport()->installEventFilter(this);
}

int TfrmOptions::Execute(const TOptionsStart& start) {
  // start_ must be set before exec, because exec shows the dialog and the show event's FormShow
  // reads it; definitionsChanged_ is cleared so that a Cancel reports no change.
  start_ = start;
  definitionsChanged_ = false;
  return exec();
}

void TfrmOptions::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A window restored by the system is not a new showing.
  if (!event->spontaneous()) RunGuarded([this] { FormShow(); });
}

// Only watches: every event is still passed on to the base class, and the release handlers merely
// refresh the buttons.
bool TfrmOptions::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lbFiles && event->type() == QEvent::KeyRelease) lbFilesKeyUp();
  if (watched == lbFiles->viewport() && event->type() == QEvent::MouseButtonRelease) lbFilesMouseUp();
  return QDialog::eventFilter(watched, event);
}

// Entry 0, the default, always comes first; a stored number the catalogue lacks finds no data and
// falls back to index 0 instead of leaving nothing selected.
void TfrmOptions::FillCodePages(QComboBox* box, uint32_t selected) {
  std::vector<TCodePageEntry> pages;
  FillCodePageList(pages);
  box->addItem(QStringLiteral("0 - Default Codepage"), 0U);
  for (const TCodePageEntry& page : pages) box->addItem(QString::fromStdString(page.Text), page.Number);
  const int index = box->findData(selected);
  box->setCurrentIndex(index < 0 ? 0 : index);
}

void TfrmOptions::FormShow() {
  // Every list is cleared first because the dialog can be executed again with new start values,
  // and the items would pile up otherwise.
  cbxCpExt->clear();
  cbxCpInt->clear();
  lbFiles->clear();

  for (const std::string& entry : start_.StructureFiles) lbFiles->addItem(FromLocalPath(entry));
  // The first entry is where the arrows start; it is not selected for removal.
  if (lbFiles->count() > 0) lbFiles->setCurrentRow(0, QItemSelectionModel::NoUpdate);

  cbxCharSet->clear();
  for (const QString& identifier : CharSetIdentifiers()) GetCharSetsProc(identifier);

  FillCodePages(cbxCpExt, start_.CodePageExternal);
  FillCodePages(cbxCpInt, start_.CodePageInternal);

  // dialogFont_ is the working copy that the font dialog edits and WriteSettings saves, while
  // start_.TreeFont stays as given.
  dialogFont_ = start_.TreeFont;
  ShowFontInfo(dialogFont_);

  // What OK compares with: a change of these reads the open IDocs again.
  shownFiles_ = ListedFiles();
  shownCodePageInternal_ = cbxCpInt->currentData().toInt();
  InfoLabel->setVisible(start_.IDocActive);
}

QStringList TfrmOptions::ListedFiles() const {
  QStringList files;
  for (int row = 0; row < lbFiles->count(); ++row) files << lbFiles->item(row)->text();
  return files;
}

bool TfrmOptions::DefinitionsChanging() const {
  // The lists compare element by element in order, so moving a file, adding a duplicate or
  // removing one counts as a change; the external code page never does.
  return ListedFiles() != shownFiles_ || cbxCpInt->currentData().toInt() != shownCodePageInternal_;
}

void TfrmOptions::GetCharSetsProc(const QString& identifier) { cbxCharSet->addItem(identifier); }

void TfrmOptions::ShowFontInfo(const TTreeFont& font) {
  // The font the tree is drawn with: the settings may name one this system
  // lacks (the tree then takes a similar one, as here); the settings keep the name.
  const QString name = QString::fromStdString(font.Name);
  QFont wanted(name);
  wanted.setStyleHint(QFont::SansSerif);
  // A size of zero or less keeps the toolkit's default for the lookup, although the label still
  // shows the stored size.
  if (font.Size > 0) wanted.setPointSize(font.Size);
  // QFontInfo reports the family actually matched, which for a name the system lacks is some
  // sans-serif substitute.
  const QString used = QFontInfo(wanted).family();
  lblFontinfo->setText(QStringLiteral("%1 (%2)").arg(used).arg(font.Size));
  lblFontinfo->setToolTip(used.compare(name, Qt::CaseInsensitive) == 0
                              ? QString()
                              : QStringLiteral("The settings name %1, which this system lacks; %2 is used in its place.")
                                    .arg(name, used));
  // An unknown Charset number leaves the edit text empty, which CharSetNumber turns into 0 on OK.
  cbxCharSet->setEditText(CharSetIdentifier(font.Charset));
}

void TfrmOptions::btnSelectFontClick() {
  // The font dialog starts from dialogFont_, and a cancelled dialog leaves it untouched.
  QFont font(QString::fromStdString(dialogFont_.Name));
  if (dialogFont_.Size > 0) font.setPointSize(dialogFont_.Size);
  FontDialog->setCurrentFont(font);
  if (FontDialog->exec() != QDialog::Accepted) return;
  const QFont chosen = FontDialog->selectedFont();
  dialogFont_.Name = chosen.family().toStdString();
  // pointSizeF is -1 for a pixel-sized font, which keeps the previous size; otherwise it is
  // rounded, e.g. 10.5 becomes 11.
  if (chosen.pointSizeF() > 0) dialogFont_.Size = qRound(chosen.pointSizeF());
  // The toolkit's font dialog has no character set choice: the chosen font
  // keeps the one it was given.
  ShowFontInfo(dialogFont_);
}

void TfrmOptions::btnAddFileClick() {
  if (FileOpenDialog->exec() != QDialog::Accepted) return;
  AddFiles(FileOpenDialog->selectedFiles());
}

void TfrmOptions::AddFiles(const QStringList& fileNames) {
  // Entries are kept relative to the settings file's folder (the executable's in a portable copy).
  const QString settingsFolder = FromLocalPath(start_.SettingsFolder);
  for (const QString& fileName : fileNames) lbFiles->addItem(StructureFileEntry(fileName, settingsFolder));
}

void TfrmOptions::btnDelFileClick() {
  const QList<QListWidgetItem*> selected = lbFiles->selectedItems();
  if (selected.isEmpty()) return;
  // Deleting a list widget item also removes it from the list, so no takeItem is needed first.
  for (QListWidgetItem* item : selected) delete item;
  // Nothing is selected now, so "Add" is usable again.
  UpdateFileButtons();
}

void TfrmOptions::UpdateFileButtons() {
  const qsizetype selected = lbFiles->selectedItems().size();
  // With 0 rows selected Add is on and Remove off; with 1 both are on; with 3 Add is off and
  // Remove on.
  btnAddFile->setEnabled(selected < 2);
  btnDelFile->setEnabled(selected >= 1);
}

void TfrmOptions::lbFilesKeyUp() { UpdateFileButtons(); }

void TfrmOptions::lbFilesMouseUp() { UpdateFileButtons(); }

// Moves the current row rather than the selection: row 0 going up, or the last row going down, has
// no target and nothing happens.
void TfrmOptions::UpDownButtonClick(bool up) {
  const int row = lbFiles->currentRow();
  if (row < 0) return;
  int target = -1;
  if (up) {
    if (row > 0) target = row - 1;
  } else if (row < lbFiles->count() - 1) {
    target = row + 1;
  }
  if (target < 0) return;
  // takeItem drops the item's selected state, so it is read first and restored after the reinsert;
  // NoUpdate keeps the new current row from changing the selection.
  const bool selected = lbFiles->item(row)->isSelected();
  QListWidgetItem* item = lbFiles->takeItem(row);
  lbFiles->insertItem(target, item);
  item->setSelected(selected);
  lbFiles->setCurrentRow(target, QItemSelectionModel::NoUpdate);
}

void TfrmOptions::WriteSettings() {
  // Without a Write callback nothing is kept, and OK still closes the dialog.
  if (!start_.Write) return;
  TOptionsChoices choices;
  // The code pages come from the item data, so the shown text is never parsed; the character set
  // comes from the edit text, so a typed identifier counts.
  choices.CodePageInternal = cbxCpInt->currentData().toUInt();
  choices.CodePageExternal = cbxCpExt->currentData().toUInt();
  choices.TreeFont = dialogFont_;
  choices.TreeFont.Charset = CharSetNumber(cbxCharSet->currentText());
  for (const QString& entry : ListedFiles()) choices.StructureFiles.push_back(ToLocalPath(entry));
  start_.Write(choices);
}

void TfrmOptions::btnOkClick() {
  // Computed once, so the same answer decides whether to ask the window and what
  // DefinitionsChanged later reports.
  const bool definitionsChanging = DefinitionsChanging();
  // The window may still refuse (a changed IDoc that is to be kept as it is).
  if (definitionsChanging && start_.MayChangeDefinitions && !start_.MayChangeDefinitions()) return;
  try {
    WriteSettings();
  } catch (const std::exception& error) {
    // The dialog stays open with everything entered, so OK can be tried again.
    ShowErrorMessage(ExceptionText(error));
    return;
  }
  // Set only after the write succeeded; a refusal or a failed write returns before it and leaves
  // the value Execute gave.
  definitionsChanged_ = definitionsChanging;
  accept();
}

// Cancel writes nothing and leaves definitionsChanged_ false.
void TfrmOptions::btnCancelClick() { reject(); }

}  // namespace varnel
