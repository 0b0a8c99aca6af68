// Saving a document of the tree: the save dialog, and the command that builds a
// new document from the tree's segment and field nodes against the definition
// set and writes it. The tree is the only place where edited values live, so the
// document is made from its cells: every record keeps the bytes it was read
// with, and edited cells replace only their own fields' positions.
#include "sapsaveidoc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QStyle>
#include <QTime>
#include <QTreeView>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "codepage.h"
#include "errorbox.h"
#include "idoctreemodel.h"
#include "sapdata.h"
#include "sapdef.h"
#include "utf8text.h"
#include "celleditors.h"
#include "idocformats.h"

namespace varnel {

// ---------------------------------------------------------------- dialog

void TBreakLabel::paintEvent(QPaintEvent* /*event*/) {
  QString shown = text();
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QPainter painter(this);
  const int flags = static_cast<int>(alignment()) | (wordWrap() ? static_cast<int>(Qt::TextWordWrap) : 0);
  style()->drawItemText(&painter, contentsRect(), flags, palette(), isEnabled(), shown, foregroundRole());
}

const TfrmSaveIDoc::TDelimiterEntry TfrmSaveIDoc::Delimiters[5] = {
    {"<none>", ""}, {"<CR>", "\r"}, {"<LF>", "\n"}, {"<CR><LF>", "\r\n"}, {"<LF><CR>", "\n\r"}};

TfrmSaveIDoc::TfrmSaveIDoc(QWidget* owner, const QString& fileName, const std::string& delimiter)
    : QDialog(owner), delimiter_(delimiter) {
  setObjectName(QStringLiteral("frmSaveIDoc"));
  setWindowTitle(QStringLiteral("Save"));
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(8);
  setFont(font);
  // 322 x 168 with the frame; the frame takes 8 x 34 of it.
  setFixedSize(322 - 8, 168 - 34);

  lblInfo = new TBreakLabel(this);
  lblInfo->setObjectName(QStringLiteral("lblInfo"));
  lblInfo->setGeometry(8, 8, 297, 41);
  lblInfo->setWordWrap(true);
  lblInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblInfo->setText(QStringLiteral("Save data to ") + fileName +
                   QStringLiteral("\r(Existing file will be overwritten)"));

  lblDelimiter = new QLabel(QStringLiteral("Delimiter"), this);
  lblDelimiter->setObjectName(QStringLiteral("lblDelimiter"));
  lblDelimiter->move(8, 68);

  cbxDelimiter = new QComboBox(this);
  cbxDelimiter->setObjectName(QStringLiteral("cbxDelimiter"));
  cbxDelimiter->setEditable(false);
  cbxDelimiter->setGeometry(88, 64, 145, cbxDelimiter->sizeHint().height());
  int selected = 0;
  for (int i = 0; i < 5; ++i) {
    cbxDelimiter->addItem(QString::fromLatin1(Delimiters[i].Shown));
    if (delimiter == Delimiters[i].Text) selected = i;
  }
  cbxDelimiter->setCurrentIndex(selected);
  lblDelimiter->setBuddy(cbxDelimiter);

  // The format: a flat file with the delimiter above, or IDoc-XML.
  setFixedSize(322 - 8, 168 - 34 + 28);
  lblFormat = new QLabel(QStringLiteral("Format"), this);
  lblFormat->setObjectName(QStringLiteral("lblFormat"));
  lblFormat->move(8, 96);
  cbxFormat = new QComboBox(this);
  cbxFormat->setObjectName(QStringLiteral("cbxFormat"));
  cbxFormat->setGeometry(88, 92, 145, cbxFormat->sizeHint().height());
  for (const char* format : Formats) cbxFormat->addItem(QString::fromLatin1(format));
  lblFormat->setBuddy(cbxFormat);
  connect(cbxFormat, &QComboBox::currentIndexChanged, this,
          [this](int index) { cbxDelimiter->setEnabled(index == 0); });

  btnSave = new QPushButton(QStringLiteral("Save"), this);
  btnSave->setObjectName(QStringLiteral("btnSave"));
  btnSave->setGeometry(8, 104 + 28, 75, 25);
  btnSave->setDefault(true);
  connect(btnSave, &QPushButton::clicked, this, &QDialog::accept);

  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setGeometry(88, 104 + 28, 75, 25);
  btnCancel->setAutoDefault(false);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  setTabOrder(btnSave, btnCancel);
  setTabOrder(btnCancel, cbxDelimiter);
  setTabOrder(cbxDelimiter, cbxFormat);
  btnSave->setFocus();
}

const char* const TfrmSaveIDoc::Formats[2] = {"Flat file", "IDoc-XML"};

TfrmSaveIDoc::TfrmSaveIDoc(QWidget* owner, const QString& fileName, const std::string& delimiter, bool xml)
    : TfrmSaveIDoc(owner, fileName, delimiter) {
  cbxFormat->setCurrentIndex(xml ? 1 : 0);
}

bool TfrmSaveIDoc::SaveAsXml() const { return cbxFormat->currentIndex() == 1; }

void TfrmSaveIDoc::FormClose() {
  const int index = cbxDelimiter->currentIndex();
  if (index >= 0 && index < 5) delimiter_ = Delimiters[index].Text;
}

void TfrmSaveIDoc::done(int result) {
  // Esc, the close button and both buttons all end here.
  FormClose();
  QDialog::done(result);
}

// ---------------------------------------------------------------- building the document

namespace {


// An error that ends the save before anything is written, and the record
// (1-based position of its segment node) where it happened.
class ERecordError : public EVarnelError {
 public:
  ERecordError(const std::string& message, int record) : EVarnelError(message), record_(record) {}
  [[nodiscard]] int Record() const { return record_; }

 private:
  int record_;
};


// Makes the document that a save writes, record by record from the segment
// nodes. Each record gets back the bytes it was read from; only the fields
// whose cells were edited (or whose nodes were deleted) take new values, in
// the form of the value read, so the writer changes nothing else.
class TSaveBuilder {
 public:
  TSaveBuilder(const TIDocTreeModel& model, const TIDocTreeModel::TDocumentNodes& nodes, TIDoc& definitions,
               bool useDelimiter)
      : model_(model),
        nodes_(nodes),
        definitions_(definitions),
        useDelimiter_(useDelimiter),
        utf8_(platform::ResolveCodePage(nodes.CodePage()) == utf8::CodePage) {}

  // Adds the records to `doc`; each field error goes to `onFieldError` and the
  // walk goes on. A record that a file without delimiter cannot hold throws.
  template <typename OnFieldError>
  void Build(TIDoc& doc, OnFieldError&& onFieldError) {
    nodes_.SetFileSource(doc);
    const int segments = nodes_.SegmentCount();
    std::vector<bool> present;
    for (int s = 0; s < segments; ++s) {
      const TIDocRecord* found = nullptr;
      try {
        found = &Definition(nodes_.SegmentCaption(s));
      } catch (const EVarnelError& error) {
        throw ERecordError(error.what(), s + 1);
      }
      const TIDocRecord& def = *found;
      auto& layout = layouts_[&def];
      if (!layout) layout = TRecordLayout::FromDefinition(def);
      auto record = std::make_unique<TIDocRecord>(def.Name(), def.IsDataRecord(), layout, nodes_.SegmentText(s));
      if (utf8_) record->SetCountsCharacters(true);
      nodes_.SetSegmentRaw(s, *record);

      // A segment whose field nodes were never made has every field as read.
      present.assign(static_cast<size_t>(def.Count()), !nodes_.FieldsMade(s));
      const int fields = nodes_.FieldCount(s);
      for (int f = 0; f < fields; ++f) {
        try {
          const int number = nodes_.FieldNum(s, f);
          if (number < 0 || number >= def.Count()) {
            Raise("Field %s is number %d of its segment, but the definition of %s has only %d fields",
                  nodes_.FieldName(s, f), number, def.Name(), def.Count());
          }
          present[static_cast<size_t>(number)] = true;
          if (nodes_.FieldEdited(s, f)) record->Fields(number).SetValue(EditedValue(def, number, s, f));
        } catch (const EVarnelError& error) {
          onFieldError(TFieldError{error.what(), s + 1, def.Name(), std::string(nodes_.FieldName(s, f))});
        }
      }
      // Fields without a node that were given a value (renumbering).
      for (const auto& [number, text] : nodes_.UnshownEdits(s)) {
        if (number < 0 || number >= def.Count()) continue;
        present[static_cast<size_t>(number)] = true;
        try {
          record->Fields(number).SetValue(nodes_.ToCodePage(text));
        } catch (const EVarnelError& error) {
          onFieldError(TFieldError{error.what(), s + 1, def.Name(), def.FieldName(number)});
        }
      }
      // A field whose node was deleted gets its definition's value (blank;
      // SEGNAM the definition's name).
      for (int32_t i = 0; i < def.Count(); ++i) {
        if (!present[static_cast<size_t>(i)] && record->FieldValue(i) != def.FieldValue(i)) {
          record->Fields(i).SetValue(def.FieldValue(i));
        }
      }
      doc.AddRecord(std::move(record));
    }
    if (!useDelimiter_) {
      if (const TRecordWidthError error = doc.FirstRecordBeyondWidth(); error.Record >= 0) {
        throw ERecordError(Format("Record %d (%s) holds text beyond its width of %d characters; a file without "
                                  "delimiter cannot keep it. Choose a delimiter to save this IDoc.",
                                  error.Record + 1, doc.Records(error.Record).Name(), error.Width),
                           error.Record + 1);
      }
    }
  }

 private:
  const TIDocRecord& Definition(std::string_view caption) {
    // The segment name is the caption up to its first blank: the control
    // record's caption goes on with its type names in brackets.
    std::string_view name = TrimControl(caption);
    if (const size_t blank = name.find(' '); blank != std::string_view::npos) name = name.substr(0, blank);
    auto it = definitionOf_.find(name);
    if (it == definitionOf_.end()) it = definitionOf_.emplace(name, &definitions_.FindDefinition(name)).first;
    return *it->second;
  }

  // The value an edited cell stands for, in the field's form in the file.
  std::string EditedValue(const TIDocRecord& def, int32_t number, int s, int f) {
    const std::optional<QString> cell = nodes_.FieldCellText(s, f);
    if (!cell) return {};
    const QLocale& locale = model_.Locale();
    switch (def.FieldKind(number)) {
      case fkInteger:
      case fkDecimal: {
        const std::optional<std::string> canonical = CanonicalNumber(*cell, locale);
        if (!canonical || (def.FieldKind(number) == fkInteger && canonical->find('.') != std::string::npos)) {
          NotValid(def, number, *cell, def.FieldKind(number) == fkInteger ? "integer value" : "floating point value");
        }
        std::string value;
        if (!fieldtext::FormatNumberLike(nodes_.FieldValue(s, f), *canonical, def.FieldLength(number),
                                         def.FieldDecimals(number), value)) {
          Raise(msg::FieldTooLong, def.FieldName(number), *canonical);
        }
        return value;
      }
      case fkDate: {
        QDate date = locale.toDate(*cell, model_.DateFormat());
        if (!date.isValid()) date = locale.toDate(*cell, QLocale::ShortFormat);
        if (!date.isValid()) NotValid(def, number, *cell, "date");
        return date.toString(QStringLiteral("yyyyMMdd")).toStdString();
      }
      case fkTime: {
        QTime time = locale.toTime(*cell, model_.TimeFormat());
        if (!time.isValid()) time = locale.toTime(*cell, QLocale::ShortFormat);
        if (!time.isValid()) time = locale.toTime(*cell, QLocale::LongFormat);
        if (!time.isValid()) NotValid(def, number, *cell, "time");
        return time.toString(QStringLiteral("HHmmss")).toStdString();
      }
      default:
        return nodes_.ToCodePage(*cell);
    }
  }

  [[noreturn]] void NotValid(const TIDocRecord& def, int32_t number, const QString& text, const char* what) {
    Raise(msg::FieldConversion, def.FieldName(number),
          std::string("'").append(nodes_.ToCodePage(text)) + "' is not a valid " + what);
  }

  const TIDocTreeModel& model_;
  const TIDocTreeModel::TDocumentNodes& nodes_;
  TIDoc& definitions_;
  bool useDelimiter_;
  bool utf8_;
  // Definitions by segment name; the names live in the tree's interned names.
  std::unordered_map<std::string_view, const TIDocRecord*> definitionOf_;
  std::unordered_map<const TIDocRecord*, std::shared_ptr<const TRecordLayout>> layouts_;
};

}  // namespace

bool TfrmMain::SaveDocumentAsXml(const QModelIndex& documentNode, const QString& fileName) {
  std::string failure;
  try {
    const std::unique_ptr<TIDoc> doc = BuildTreeDocument(*TreeModel, documentNode, *definitionSet_);
    if (!doc) return false;
    WriteIDocXml(*doc, IDocTypes, QFile::encodeName(fileName).toStdString());
  } catch (const EVarnelError& error) {
    failure = error.what();
  }
  if (!failure.empty()) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Varnel"),
                    QStringLiteral("The IDoc could not be saved as IDoc-XML to %1.").arg(fileName), QMessageBox::Ok,
                    this);
    box.setInformativeText(QString::fromStdString(failure));
    box.exec();
    return false;
  }
  const QString ownFile = TreeModel->DocumentNodes(documentNode).FileName();
  if (fileName != ownFile) TreeModel->SetFileName(documentNode, fileName);
  TreeModel->SetSourceFormat(documentNode, true, TreeModel->DocumentNodes(documentNode).WhyNotFlat());
  TreeModel->SetModified(documentNode, false);
  UpdateTitle();
  return true;
}

std::unique_ptr<TIDoc> BuildTreeDocument(const TIDocTreeModel& model, const QModelIndex& node, TIDoc& definitions,
                                         const std::function<void(const TFieldError&)>& onFieldError) {
  const TIDocTreeModel::TDocumentNodes nodes = model.DocumentNodes(node);
  if (!nodes.IsValid()) return nullptr;
  auto doc = TIDoc::Create();
  doc->SetDelimiter(nodes.Delimiter());
  doc->SetUseDelimiter(true);
  TSaveBuilder builder(model, nodes, definitions, true);
  builder.Build(*doc, [&onFieldError](const TFieldError& error) {
    if (onFieldError) onFieldError(error);
  });
  return doc;
}

namespace {

// A file that exists without any write permission is read-only, and a save
// must not replace it (the writer's rename would, even as its owner).
bool IsReadOnlyFile(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(path.c_str(), W_OK) != 0;
}

}  // namespace

// ---------------------------------------------------------------- command

void TfrmMain::SaveIDoc() {
  if (TreeModel->rowCount() == 0) return;
  SaveDocument(CurrentDocument(), QString());
}

bool TfrmMain::SaveDocument(const QModelIndex& node, const QString& target) {
  static bool saving = false;  // the progress lets keys in while the file is written
  if (saving || !node.isValid()) return false;
  if (ReadRunning()) {
    ShowErrorMessage(QStringLiteral("An IDoc is being read; save when the read has finished."));
    return false;
  }
  QModelIndex document = node;
  while (document.parent().isValid()) document = document.parent();
  const QPersistentModelIndex documentNode(document.siblingAtColumn(0));

  TIDocTreeModel::TDocumentNodes nodes = TreeModel->DocumentNodes(documentNode);
  const QString ownFile = nodes.FileName();
  const QString fileName = target.isEmpty() ? ownFile : target;
  // The rest of a file that could not be read to its end would be lost.
  if (!nodes.Complete() && QFileInfo(fileName) == QFileInfo(ownFile)) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Varnel"),
                    QStringLiteral("%1 could not be read to its end, so it is not saved over itself.").arg(ownFile),
                    QMessageBox::Ok, this);
    box.setInformativeText(QStringLiteral("Use Save As (Ctrl+Shift+S) to save what was read to another file."));
    box.exec();
    return false;
  }
  TfrmSaveIDoc dialog(this, fileName, nodes.Delimiter(), nodes.IsXml());
  if (dialog.exec() != QDialog::Accepted) return false;
  nodes = TreeModel->DocumentNodes(documentNode);
  if (!nodes.IsValid() || !definitionSet_) return false;
  if (dialog.SaveAsXml()) return SaveDocumentAsXml(documentNode, fileName);
  // A document read from IDoc-XML whose type no structure file describes has
  // no flat form.
  if (!nodes.WhyNotFlat().isEmpty()) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Varnel"),
                    QStringLiteral("%1 cannot be saved as a flat file.").arg(ownFile), QMessageBox::Ok, this);
    box.setInformativeText(nodes.WhyNotFlat());
    box.exec();
    return false;
  }
  saving = true;
  struct TCleanup {
    TfrmMain& window;
    bool& saving;
    ~TCleanup() {
      window.ProgressFileRead->hide();
      saving = false;
    }
  } cleanup{*this, saving};

  auto doc = TIDoc::Create();
  doc->SetDelimiter(dialog.Delimiter());
  doc->SetUseDelimiter(!dialog.Delimiter().empty());

  TSaveBuilder builder(*TreeModel, nodes, *definitionSet_, doc->UseDelimiter());
  try {
    builder.Build(*doc, [this, &fileName](const TFieldError& error) {
      QMessageBox box(QMessageBox::Critical, QStringLiteral("Varnel"),
                      ExceptionText(EVarnelError(error.Message)), QMessageBox::Ok, this);
      box.setInformativeText(QStringLiteral("File %1, record %2 (%3), field %4")
                                 .arg(fileName)
                                 .arg(error.Record)
                                 .arg(QString::fromStdString(error.Segment), QString::fromStdString(error.Field)));
      box.exec();
    });
  } catch (const ERecordError& error) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Varnel"), ExceptionText(error), QMessageBox::Ok, this);
    box.setInformativeText(
        QStringLiteral("File %1, record %2: the file was not written.").arg(fileName).arg(error.Record()));
    box.exec();
    return false;
  }

  doc->SetOnWriteProgress([this](int64_t step, int64_t total) { IDocFileProgress(step, total); });
  ProgressFileRead->setValue(0);
  SetProgressEndColor(QColor(128, 0, 128));
  ProgressFileRead->show();
  const std::string path = QFile::encodeName(fileName).toStdString();
  const bool written = !IsReadOnlyFile(path) && doc->WriteIDocFile(path);
  ProgressFileRead->hide();
  if (!written) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Varnel"),
                    QStringLiteral("The IDoc could not be saved to %1.").arg(fileName), QMessageBox::Ok, this);
    box.setInformativeText(QStringLiteral(
        "The file or its folder cannot be written (read only, missing, or the disk is full). "
        "An existing file was left as it was."));
    box.exec();
    return false;
  }
  // Saved: the document now stands for the file written, a flat file.
  if (fileName != ownFile) TreeModel->SetFileName(documentNode, fileName);
  TreeModel->SetSourceFormat(documentNode, false, QString());
  TreeModel->SetModified(documentNode, false);
  UpdateTitle();
  return true;
}

}  // namespace varnel
