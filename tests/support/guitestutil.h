#pragma once
// Helpers of the window tests: IDoc lines laid out by field widths, a scratch
// folder that also holds the program's settings file, and a watcher that
// answers the message boxes and file dialogs a command opens.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include <string>
#include <utility>
#include <vector>

#include "fileservices.h"
#include "sapdata.h"
#include "sapsaveidoc.h"

namespace varnel::test {

inline std::string Pad(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// Field values laid side by side, each blank-filled to its width.
inline std::string Fields(const std::vector<std::pair<std::string, size_t>>& fields) {
  std::string line;
  for (const auto& [value, width] : fields) line += Pad(value, width);
  return line;
}

// A control record of the built-in layout (524 characters).
inline std::string ControlLine(const std::string& docnum, const std::string& idoctyp = "DELVRY03",
                               const std::string& mestyp = "DESADV", const std::string& cimtyp = "",
                               const std::string& credat = "20140301", const std::string& cretim = "120500") {
  std::string line = Fields({{"EDI_DC40", 10},
                             {"800", 3},
                             {docnum, 16},
                             {"740", 4},
                             {"30", 2},
                             {"2", 1},
                             {"", 3},
                             {idoctyp, 30},
                             {cimtyp, 30},
                             {mestyp, 30}});
  line = Pad(line, 378) + Pad(credat, 8) + Pad(cretim, 6);
  return Pad(line, 524);
}

// A data record: the 63-character header, then `data`, blank-filled to 1063.
inline std::string DataLine(const std::string& segnam, const std::string& segnum, const std::string& data,
                            const std::string& docnum = "0000000000004711") {
  return Pad(Fields({{segnam, 30}, {"800", 3}, {docnum, 16}, {segnum, 6}, {"000000", 6}, {"02", 2}}) + data, 1063);
}

// The bytes of a file; empty when it cannot be read.
inline QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A folder removed with the object; the program's settings file lies in it
// (the executable is made to live there).
class TScratch {
 public:
  // The program's settings file is an empty one in the folder, so that no
  // test reads or writes the user's own settings.
  TScratch() {
    platform::OverrideExecutablePath(Path("varnel").toStdString());
    WriteSettings("");
  }
  [[nodiscard]] QString Path(const QString& name) const { return dir_.filePath(name); }
  QString Write(const QString& name, const std::string& content) const {
    QFile file(Path(name));
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(file.fileName()));
    file.write(content.data(), static_cast<qint64>(content.size()));
    return file.fileName();
  }
  // Lines joined with CR LF, each line ended by it.
  QString WriteLines(const QString& name, const std::vector<std::string>& lines) const {
    std::string content;
    for (const auto& line : lines) content += line + "\r\n";
    return Write(name, content);
  }
  void WriteSettings(const std::string& content) const { Write(QStringLiteral("varnel.ini"), content); }
  // Settings naming `par` as the only structure file, and a copy of `file`
  // ("in.idoc") to read and save; returns the copy's path.
  QString CopyWithStructureFile(const QString& file, const QString& par) const {
    WriteSettings("[Files]\nParFile1=" + par.toStdString() + "\n");
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly)) return {};
    return Write(QStringLiteral("in.idoc"), source.readAll().toStdString());
  }

 private:
  QTemporaryDir dir_;
};

// Shows the window and reads `file` with the Read command.
inline void ShowAndRead(TfrmMain& form, const QString& file) {
  form.show();
  form.FileNameBox()->setText(file);
  form.btnReadClick();
}

// When `dialog` closes, its window becomes the active one again, as a window
// manager does; the offscreen platform leaves no window active, and the
// window's shortcuts work only in the active window.
inline void ReturnActivation(QWidget* dialog) {
  QWidget* owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
  if (!owner || dialog->property("varnelReturnsActivation").toBool()) return;
  dialog->setProperty("varnelReturnsActivation", true);
  QObject::connect(dialog, &QObject::destroyed, owner, [owner] { QApplication::setActiveWindow(owner); });
  if (auto* asDialog = qobject_cast<QDialog*>(dialog)) {
    QObject::connect(asDialog, &QDialog::finished, owner, [owner] {
      QTimer::singleShot(0, owner, [owner] { QApplication::setActiveWindow(owner); });
      QApplication::setActiveWindow(owner);
    });
  }
}

// Answers every message box that opens while it lives (with OK) and records
// its texts; a file dialog that opens gets `fileToChoose` (or is cancelled).
class TModalWatcher {
 public:
  explicit TModalWatcher(QString fileToChoose = QString()) : fileToChoose_(std::move(fileToChoose)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }
  QStringList texts;
  QStringList informativeTexts;
  int fileDialogs = 0;
  // The button a message box is answered with.
  QMessageBox::StandardButton answer = QMessageBox::Ok;
  // Save dialogs: the delimiter entry each one opened with; the entry chosen
  // (-1: the one preselected), and whether Save or Cancel is pressed.
  QStringList savePreselected;
  int saveEntry = -1;
  int saveFormat = -1;      // 0 flat file, 1 IDoc-XML; -1: the one preselected
  QStringList saveFormats;  // the format each save dialog opened with
  bool saveAccept = true;
  // Any other dialog is handed to this, once per dialog (null: left open).
  std::function<void(QDialog*)> otherDialog;

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal) ReturnActivation(modal);
    if (auto* save = qobject_cast<TfrmSaveIDoc*>(modal)) {
      savePreselected << save->cbxDelimiter->currentText();
      saveFormats << save->cbxFormat->currentText();
      if (saveEntry >= 0) save->cbxDelimiter->setCurrentIndex(saveEntry);
      if (saveFormat >= 0) save->cbxFormat->setCurrentIndex(saveFormat);
      (saveAccept ? save->btnSave : save->btnCancel)->click();
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      texts << box->text();
      informativeTexts << box->informativeText();
      box->done(answer);
    } else if (auto* other = qobject_cast<QDialog*>(modal); other && otherDialog &&
                                                            !qobject_cast<QFileDialog*>(modal) &&
                                                            !other->property("varnelTestHandled").toBool()) {
      other->setProperty("varnelTestHandled", true);
      otherDialog(other);
    } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      ++fileDialogs;
      if (fileToChoose_.isEmpty()) {
        dialog->reject();
      } else {
        // Typed into the name box, as a user would; the dialog checks it on accept.
        if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->setText(fileToChoose_);
        if (dialog->selectedFiles().contains(fileToChoose_)) static_cast<QDialog*>(dialog)->accept();
      }
    }
  }
  QString fileToChoose_;
  QTimer timer_;
};

}  // namespace varnel::test
