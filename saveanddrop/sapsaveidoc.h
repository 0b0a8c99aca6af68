#pragma once
// The save dialog: names the file a document is written to, warns that it will
// be overwritten and offers the record delimiter. The window's save command
// (TfrmMain::SaveIDoc) is defined beside it.
#include <QDialog>
#include <QLabel>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QModelIndex;
class QPaintEvent;
class QPushButton;

namespace varnel {

class TIDoc;
class TIDocTreeModel;

// A field the tree's document could not take: what went wrong, and where.
struct TFieldError {
  std::string Message;
  int Record;  // 1-based position of the segment node in the document
  std::string Segment;
  std::string Field;
};

// The document that the nodes of `node`'s document stand for, as a save
// writes it: every record as read with the edits of its cells (and of fields
// without nodes) applied. A field that cannot take its cell's text goes to
// `onFieldError` and keeps its value; a segment without definition throws.
// Null when `node` is none of the model's nodes.
[[nodiscard]] std::unique_ptr<TIDoc> BuildTreeDocument(
    const TIDocTreeModel& model, const QModelIndex& node, TIDoc& definitions,
    const std::function<void(const TFieldError&)>& onFieldError = {});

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
  // The delimiters offered, in list order: the entry shown and its characters.
  struct TDelimiterEntry {
    const char* Shown;
    const char* Text;
  };
  static const TDelimiterEntry Delimiters[5];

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
