#pragma once
// The options dialog: the font and character set of the IDoc tree, the code
// pages of IDoc files and of values in memory, and the ordered list of
// structure definition files. It reads the settings file each time it is shown
// and writes it back on OK; it applies nothing itself (the window that opens it
// rebuilds its definitions from the file afterwards). It knows nothing of that
// window: it is handed what it shows and a question to ask before the
// definitions change.
#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>
#include <string>

#include "definitionset.h"

class QComboBox;
class QFileDialog;
class QFontDialog;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QToolButton;

namespace varnel {

// The 18 character set identifiers of the font interface, in the list's order,
// and their numbers. Identifiers are matched without regard to case; an
// unknown number has no identifier (empty) and an unknown identifier gives 0.
[[nodiscard]] QStringList CharSetIdentifiers();
[[nodiscard]] QString CharSetIdentifier(int number);
[[nodiscard]] int CharSetNumber(const QString& identifier);

// The settings entry for a structure file: its path relative to the
// executable's folder (a bare name beside it, "sub/x.par" below it, "../x.par"
// beside its folder); the full path when the file lies on another drive.
// `exeFolder` ends in a path separator.
[[nodiscard]] QString StructureFileEntry(const QString& fileName, const QString& exeFolder);

// What the dialog takes from the main window each time it is shown.
// What OK keeps: the code pages, the tree font and the structure files
// (entries as the settings file holds them).
struct TOptionsChoices {
  uint32_t CodePageInternal = 0;
  uint32_t CodePageExternal = 0;
  TTreeFont TreeFont;
  std::vector<std::string> StructureFiles;
};

struct TOptionsStart {
  TTreeFont TreeFont;
  uint32_t CodePageInternal = 0;
  uint32_t CodePageExternal = 0;
  // The structure files listed, as the settings file holds them, and the
  // folder that relative entries are read from (and new ones made relative to).
  std::vector<std::string> StructureFiles;
  std::string SettingsFolder;
  // Keeps what OK was given; what it throws keeps the dialog open with what
  // was entered, the error told. Empty: nothing is kept.
  std::function<void(const TOptionsChoices&)> Write;
  bool IDocActive = false;  // the tree holds a document: a note says it will be read again
  // Asked on OK when the structure files or the internal code page were
  // changed, before anything is written; false keeps the dialog open with
  // what was entered. Empty: nothing to ask.
  std::function<bool()> MayChangeDefinitions;
};

// Two arrows beside the file list; each click says which one was pressed.
class TUpDownButton : public QWidget {
  Q_OBJECT
 public:
  explicit TUpDownButton(QWidget* parent = nullptr);
  QToolButton* Up = nullptr;
  QToolButton* Down = nullptr;
 signals:
  void clicked(bool up);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

class TfrmOptions : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmOptions(QWidget* parent = nullptr);

  // Shows the dialog modally with the window's current values; Accepted once
  // the settings file has been written in full.
  int Execute(const TOptionsStart& start);
  // After an OK: whether the list of structure files or the internal code
  // page differs from what the dialog showed, so that documents read with the
  // old definitions must be read again.
  [[nodiscard]] bool DefinitionsChanged() const { return definitionsChanged_; }

  // --- controls
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;
  QGroupBox* gbFont = nullptr;
  QComboBox* cbxCharSet = nullptr;
  QLabel* cxLabel1 = nullptr;
  QLabel* cxLabel4 = nullptr;
  QPushButton* btnSelectFont = nullptr;
  QLabel* lblFontinfo = nullptr;
  QGroupBox* gbCodepage = nullptr;
  QLabel* cxLabel2 = nullptr;
  QLabel* cxLabel3 = nullptr;
  QComboBox* cbxCpExt = nullptr;
  QComboBox* cbxCpInt = nullptr;
  QGroupBox* gbFiles = nullptr;
  QListWidget* lbFiles = nullptr;
  QPushButton* btnAddFile = nullptr;
  QPushButton* btnDelFile = nullptr;
  TUpDownButton* UpDownButton = nullptr;
  QLabel* InfoLabel = nullptr;
  QFontDialog* FontDialog = nullptr;
  QFileDialog* FileOpenDialog = nullptr;

  // The font the font dialog was last given or confirmed; its character set is
  // kept along, since the toolkit's fonts carry none.
  [[nodiscard]] const TTreeFont& DialogFont() const { return dialogFont_; }

  // --- handlers
  void FormShow();
  void ShowFontInfo(const TTreeFont& font);
  void btnSelectFontClick();
  void btnAddFileClick();
  // Appends the entries of `fileNames` (full paths) in their order; the same
  // file twice is listed twice.
  void AddFiles(const QStringList& fileNames);
  void btnDelFileClick();
  void lbFilesKeyUp();
  void lbFilesMouseUp();
  void UpDownButtonClick(bool up);
  // Writes every setting; a settings file that cannot be written shows the
  // error and keeps the dialog open (keys written before stay written). A
  // change of the definitions that the window refuses keeps it open too,
  // with nothing written.
  void btnOkClick();
  void btnCancelClick();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The controls, group by group, at their design places.
  void CreateControls();
  void CreateFontGroup();
  void CreateCodePageGroup();
  void CreateFilesGroup();
  void CreateButtons();
  void CreateFileDialogs();
  void SetTabOrders();
  void ConnectHandlers();
  [[nodiscard]] QStringList ListedFiles() const;
  // The structure files or the internal code page differ from what was shown.
  [[nodiscard]] bool DefinitionsChanging() const;
  void FillCodePages(QComboBox* box, uint32_t selected);
  // Appends one identifier to the character set list.
  void GetCharSetsProc(const QString& identifier);
  void UpdateFileButtons();
  void WriteSettings();

  TOptionsStart start_;
  TTreeFont dialogFont_;
  QStringList shownFiles_;
  int shownCodePageInternal_ = 0;
  bool definitionsChanged_ = false;
};

}  // namespace varnel
