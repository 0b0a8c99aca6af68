// Saving a document of the tree: the save dialog, and the command that builds a
// new document from the tree's segment and field nodes against the definition
// set and writes it. The tree is the only place where edited values live, so the
// document is made from its cells; each record also gets back the text that
// lies beyond its definition's fields, which the tree keeps as it was read.
#include "sapsaveidoc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QFile>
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
#include "textarena.h"
#include "utf8text.h"
#include "writelayouts.h"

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

  btnSave = new QPushButton(QStringLiteral("Save"), this);
  btnSave->setObjectName(QStringLiteral("btnSave"));
  btnSave->setGeometry(8, 104, 75, 25);
  btnSave->setDefault(true);
  connect(btnSave, &QPushButton::clicked, this, &QDialog::accept);

  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setGeometry(88, 104, 75, 25);
  btnCancel->setAutoDefault(false);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  setTabOrder(btnSave, btnCancel);
  setTabOrder(btnCancel, cbxDelimiter);
  btnSave->setFocus();
}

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

constexpr int32_t kDataRecordWidth = 1063;

// An error that ends the save before anything is written, and the record
// (1-based position of its segment node) where it happened.
class ERecordError : public EVarnelError {
 public:
  ERecordError(const std::string& message, int record) : EVarnelError(message), record_(record) {}
  [[nodiscard]] int Record() const { return record_; }

 private:
  int record_;
};

// A field error of the save: what went wrong, and where.
struct TFieldError {
  std::string Message;
  int Record;  // 1-based position of the segment node in the document
  std::string Segment;
  std::string Field;
};

// Makes the document that a save writes, record by record from the segment
// nodes. Record texts are laid out directly (fields joined at their widths,
// then the text beyond the definition's fields), so that a large document costs
// no object per field.
class TSaveBuilder {
 public:
  TSaveBuilder(const TIDocTreeModel& model, const TIDocTreeModel::TDocumentNodes& nodes, TIDoc& definitions,
               bool useDelimiter)
      : model_(model),
        nodes_(nodes),
        definitions_(definitions),
        useDelimiter_(useDelimiter),
        utf8_(platform::ResolveCodePage(nodes.CodePage()) == utf8::CodePage),
        layouts_(utf8_),
        texts_(std::make_shared<TTextArena>()),
        scratch_("", 0) {
    scratch_.SetCountsCharacters(utf8_);
  }

  // Adds the records to `doc`; each field error goes to `onFieldError` and the
  // walk goes on. A record that a file without delimiter cannot hold throws.
  template <typename OnFieldError>
  void Build(TIDoc& doc, OnFieldError&& onFieldError) {
    const int segments = nodes_.SegmentCount();
    for (int s = 0; s < segments; ++s) {
      const TIDocRecord* found = nullptr;
      try {
        found = &Definition(nodes_.SegmentCaption(s));
      } catch (const EVarnelError& error) {
        throw ERecordError(error.what(), s + 1);
      }
      const TIDocRecord& def = *found;
      const int32_t count = def.Count();
      values_.assign(static_cast<size_t>(count), {});
      owned_.resize(std::max(owned_.size(), static_cast<size_t>(count)));
      for (int32_t i = 0; i < count; ++i) values_[static_cast<size_t>(i)] = def.FieldValue(i);

      const int fields = nodes_.FieldCount(s);
      for (int f = 0; f < fields; ++f) {
        try {
          StoreField(def, s, f);
        } catch (const EVarnelError& error) {
          onFieldError(TFieldError{error.what(), s + 1, def.Name(), std::string(nodes_.FieldName(s, f))});
        }
      }

      int32_t restLength = 0;
      const std::string_view rest = layouts_.Rest(nodes_.SegmentText(s), def.TotalLength(), restLength);
      std::shared_ptr<const TRecordLayout> layout = layouts_.Joined(def, restLength);
      const int32_t width = def.IsDataRecord() ? kDataRecordWidth : def.TotalLength();
      if (!useDelimiter_ && layout->TotalLength > width) {
        throw ERecordError(Format("Record %d (%s) holds text up to position %d, beyond its width of %d characters; "
                                  "a file without delimiter cannot keep it. Choose a delimiter to save this IDoc.",
                                  s + 1, def.Name(), layout->TotalLength, width),
                           s + 1);
      }
      line_.clear();
      for (int32_t i = 0; i < count; ++i) {
        const std::string_view value = values_[static_cast<size_t>(i)];
        line_.append(value);
        const int32_t length = def.FieldLength(i);
        const size_t size = utf8_ ? utf8::CountChars(value) : value.size();
        if (length > 0 && size < static_cast<size_t>(length)) line_.append(static_cast<size_t>(length) - size, ' ');
      }
      line_.append(rest);
      auto record = std::make_unique<TIDocRecord>(def.Name(), def.IsDataRecord(), std::move(layout),
                                                  texts_->Store(TrimRightControl(line_)));
      if (utf8_) record->SetCountsCharacters(true);
      doc.AddRecord(std::move(record));
    }
  }

  // The storage of the records' texts; it must outlive the document.
  [[nodiscard]] std::shared_ptr<TTextArena> Texts() const { return texts_; }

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

  void StoreField(const TIDocRecord& def, int s, int f) {
    const int number = nodes_.FieldNum(s, f);
    if (number < 0 || number >= def.Count()) {
      Raise("Field %s is number %d of its segment, but the definition of %s has only %d fields",
            nodes_.FieldName(s, f), number, def.Name(), def.Count());
    }
    const auto n = static_cast<size_t>(number);
    const TIDocFieldKind kind = def.FieldKind(number);
    const bool edited = nodes_.FieldEdited(s, f);
    if (kind < fkInteger || kind > fkDecimal) {
      // Text: the cell shows the value's characters unchanged, so an unedited
      // one is written from the bytes it was read from.
      if (!edited) {
        values_[n] = CheckedValue(def, number, nodes_.FieldValue(s, f));
        return;
      }
      const std::optional<QString> cell = nodes_.FieldCellText(s, f);
      owned_[n] = cell ? nodes_.ToCodePage(*cell) : std::string();
      values_[n] = CheckedValue(def, number, owned_[n]);
      return;
    }

    const std::optional<QString> cell = nodes_.FieldCellText(s, f);
    scratch_.SetName(def.FieldName(number));
    scratch_.SetLength(def.FieldLength(number));
    scratch_.SetDecimals(def.FieldDecimals(number));
    scratch_.SetKind(kind);
    if (!cell) {
      // A date or time the tree cannot show has no value there; unless it is
      // the all-zero null date, it is the file's text and is kept as it is.
      const std::string_view raw = TrimControl(nodes_.FieldValue(s, f));
      const bool unreadable = !edited && (kind == fkDate || kind == fkTime) && !raw.empty() &&
                              raw.find_first_not_of('0') != std::string_view::npos;
      values_[n] = unreadable ? CheckedValue(def, number, nodes_.FieldValue(s, f)) : std::string_view();
      return;
    }
    const QLocale& locale = model_.Locale();
    switch (kind) {
      case fkInteger: {
        bool ok = false;
        qlonglong value = locale.toLongLong(*cell, &ok);
        if (!ok) value = cell->trimmed().toLongLong(&ok);
        scratch_.SetAsInteger(ok ? value : 0);
        Keep(n);
        if (!ok) NotValid(def, number, *cell, "integer value");
        return;
      }
      case fkDecimal: {
        if (!edited) {
          // The cell shows at most 15 significant digits; the value it stands
          // for is the one read, which may hold more.
          std::string padded(nodes_.FieldValue(s, f));
          const auto width = static_cast<size_t>(std::max(def.FieldLength(number), 0));
          if (padded.size() < width) padded.resize(width, ' ');
          scratch_.SetAsFloat(fieldtext::AsFloat(def.FieldName(number), padded));
          Keep(n);
          return;
        }
        bool ok = false;
        double value = locale.toDouble(*cell, &ok);
        if (!ok) value = cell->trimmed().toDouble(&ok);
        scratch_.SetAsFloat(ok ? value : 0.0);
        Keep(n);
        if (!ok) NotValid(def, number, *cell, "floating point value");
        return;
      }
      case fkDate: {
        QDate date = locale.toDate(*cell, model_.DateFormat());
        if (!date.isValid()) date = locale.toDate(*cell, QLocale::ShortFormat);
        if (!date.isValid()) NotValid(def, number, *cell, "date");
        scratch_.SetAsDate(static_cast<TDateTime>(QDate(1899, 12, 30).daysTo(date)));
        Keep(n);
        return;
      }
      default: {
        QTime time = locale.toTime(*cell, model_.TimeFormat());
        if (!time.isValid()) time = locale.toTime(*cell, QLocale::ShortFormat);
        if (!time.isValid()) time = locale.toTime(*cell, QLocale::LongFormat);
        if (!time.isValid()) NotValid(def, number, *cell, "time");
        scratch_.SetAsTime(static_cast<TDateTime>(time.msecsSinceStartOfDay()) / 86400000.0);
        Keep(n);
        return;
      }
    }
  }

  // `text` as the field's value: "contents too long" when it does not fit.
  std::string_view CheckedValue(const TIDocRecord& def, int32_t number, std::string_view text) {
    const size_t size = utf8_ && !utf8::IsAscii(text) ? utf8::CountChars(text) : text.size();
    const int32_t length = def.FieldLength(number);
    if (size > static_cast<size_t>(length > 0 ? length : 0)) Raise(msg::FieldTooLong, def.FieldName(number), text);
    return TrimRightControl(text);
  }

  void Keep(size_t n) {
    owned_[n] = scratch_.Value();
    values_[n] = owned_[n];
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
  TWriteLayouts layouts_;
  std::shared_ptr<TTextArena> texts_;
  TIDocField scratch_;
  // Definitions by segment name; the names live in the tree's interned names.
  std::unordered_map<std::string_view, const TIDocRecord*> definitionOf_;
  std::vector<std::string_view> values_;
  std::vector<std::string> owned_;
  std::string line_;
};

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
  static bool saving = false;  // the progress lets keys in while the file is written
  if (saving || TreeModel->rowCount() == 0) return;
  QModelIndex document = TreeList->currentIndex();
  if (!document.isValid()) return;
  while (document.parent().isValid()) document = document.parent();
  if (ReadRunning()) {
    ShowErrorMessage(QStringLiteral("An IDoc is being read; save when the read has finished."));
    return;
  }
  const QPersistentModelIndex documentNode(document.siblingAtColumn(0));

  TIDocTreeModel::TDocumentNodes nodes = TreeModel->DocumentNodes(documentNode);
  const QString fileName = nodes.FileName();
  TfrmSaveIDoc dialog(this, fileName, nodes.Delimiter());
  if (dialog.exec() != QDialog::Accepted) return;
  nodes = TreeModel->DocumentNodes(documentNode);
  if (!nodes.IsValid() || !definitionSet_) return;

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
  // Written back in the IDoc code page the file was read from.
  doc->CodePage().Internal = definitionSet_->CodePage().Internal;
  doc->CodePage().External = definitionSet_->CodePage().External;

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
    return;
  }

  doc->SetOnWriteProgress([this](int64_t step, int64_t total) { IDocFileProgress(step, total); });
  ProgressFileRead->setValue(0);
  SetProgressEndColor(QColor(128, 0, 128));
  ProgressFileRead->show();
  const std::string target = QFile::encodeName(fileName).toStdString();
  const bool written = !IsReadOnlyFile(target) && doc->WriteIDocFile(target);
  ProgressFileRead->hide();
  if (!written) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Varnel"),
                    QStringLiteral("The IDoc could not be saved to %1.").arg(fileName), QMessageBox::Ok, this);
    box.setInformativeText(QStringLiteral(
        "The file or its folder cannot be written (read only, missing, or the disk is full). "
        "An existing file was left as it was."));
    box.exec();
  }
}

}  // namespace varnel
