#pragma once
// The save dialog: names the file a document is written to, warns when an
// existing file will be overwritten and offers the record delimiter and the format. It knows no
// window: it is handed the file name and the current choices, and read back
// after it closes (the window's save command is in mainwindow/savecommands.cpp).
#include <QDialog>
#include <QLabel>
#include <QString>

#include <string>

#include "sapsaveidoc_records.h"

class QComboBox;
class QPaintEvent;
class QPushButton;

namespace varnel {

// A label whose text keeps the system's "\r" line breaks as given and shows
// them as line breaks.
class TBreakLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class TfrmSaveIDoc : public QDialog {
  Q_OBJECT

 public:
  // The delimiters offered are DelimiterNames, in that order.
  // `delimiter` preselects its entry of the list by exact comparison, or
  // "<none>" when it is none of them; Delimiter() holds it until the dialog closes.
  TfrmSaveIDoc(QWidget* owner, const QString& fileName, const std::string& delimiter);
  // The formats offered below the delimiter, in list order.
  static const char* const Formats[2];  // "Flat file", "IDoc-XML"
  // `xml` preselects IDoc-XML; the delimiter is then not used.
  TfrmSaveIDoc(QWidget* owner, const QString& fileName, const std::string& delimiter, bool xml);

  TBreakLabel* lblInfo = nullptr;
  QLabel* lblDelimiter = nullptr;
  QComboBox* cbxDelimiter = nullptr;
  QLabel* lblFormat = nullptr;
  QComboBox* cbxFormat = nullptr;
  QPushButton* btnSave = nullptr;
  QPushButton* btnCancel = nullptr;

  // The delimiter of the entry selected when the dialog closed, whichever way
  // it was closed; before that the one it was opened with.
  [[nodiscard]] const std::string& Delimiter() const { return delimiter_; }
  // Whether IDoc-XML was chosen.
  [[nodiscard]] bool SaveAsXml() const;

  // Takes the selected entry's delimiter; runs on every close.
  void FormClose();

 protected:
  void done(int result) override;

 private:
  std::string delimiter_;
};

}  // namespace varnel
