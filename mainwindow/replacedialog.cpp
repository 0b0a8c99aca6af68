// Edit > Replace in fields...: the fields that the selector picks take the
// value, checked by the core before anything changes, as one step of the
// document's history.
#include "replacedialog.h"

#include <QDate>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QTime>
#include <QTreeView>
#include <QUndoCommand>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <set>

#include "cellformats.h"
#include "fieldselect.h"
#include "guiconvert.h"
#include "idoctools.h"
#include "idoctreemodel.h"
#include "longcommand.h"
#include "sapdata.h"

namespace varnel {

// ---------------------------------------------------------------- dialog

TReplaceDialog::TReplaceDialog(QWidget* parent, TApply apply) : QDialog(parent), apply_(std::move(apply)) {
  // The dialog is named and its entries carry object names, so each control can be found by name.
  setObjectName(QStringLiteral("dlgReplaceInFields"));
  setWindowTitle(QStringLiteral("Replace in fields"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  // Each entry is a line edit owned by the dialog, with its hint as placeholder, added as a
  // labelled row of the form; the constructor keeps the returned pointer in the public member.
  const auto entry = [this, form](const char* name, const QString& label, const QString& hint) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setPlaceholderText(hint);
    edit->setMinimumWidth(320);
    form->addRow(label, edit);
    return edit;
  };
  edtSegment = entry("edtReplaceSegment", QStringLiteral("&Segment:"),
                     QStringLiteral("E1EDKA1, E2EDKA1003, EDI_DC40; filters: E1EDKA1[PARVW=AG]"));
  edtField = entry("edtReplaceField", QStringLiteral("&Field:"), QStringLiteral("PARTN"));
  edtValue = entry("edtReplaceValue", QStringLiteral("&Value:"),
                   QStringLiteral("numbers as 12.5, dates yyyymmdd, times hhmmss; empty: no value"));
  edtWhere = entry("edtReplaceWhere", QStringLiteral("In IDocs &where:"),
                   QStringLiteral("EDI_DC40.MESTYP=ORDERS; ... (empty: every IDoc)"));
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Replace"));
  layout->addWidget(buttons);
  // Replace goes through Apply rather than straight to accept, so the dialog closes only when the
  // callback agrees; Cancel rejects without calling it.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { Apply(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Segment and field are trimmed but the value is not, so its spaces are kept; "E1EDKA1", " PARTN "
// and "4711" give "E1EDKA1.PARTN=4711", and an empty value gives "E1EDKA1.PARTN=".
QString TReplaceDialog::Assignment() const {
  return edtSegment->text().trimmed() + QLatin1Char('.') + edtField->text().trimmed() + QLatin1Char('=') +
         edtValue->text();
}

// SkipEmptyParts drops only empty parts, and the trimmed check drops blank ones: "A.B=1; ;C.D=2"
// gives "A.B=1" and "C.D=2".
QStringList TReplaceDialog::Conditions() const {
  QStringList conditions;
  for (const QString& part : edtWhere->text().split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    if (!part.trimmed().isEmpty()) conditions << part.trimmed();
  }
  return conditions;
}

// A non-empty reply from the callback is shown as the failure's detail, and the dialog stays open
// with the user's input.
void TReplaceDialog::Apply() {
  const QString refused = apply_(Assignment(), Conditions());
  if (refused.isEmpty()) {
    accept();
    return;
  }
  TellToolFailure(this, QStringLiteral("No field was changed."), refused);
}

// ---------------------------------------------------------------- command

namespace {

// The fields a replace set, with their cells' texts before and after, as one step.
class TReplaceCommand : public QUndoCommand {
 public:
  // segRow is the record's index in the document, as SegmentIndex takes it; fieldNum is the
  // field's index in the record layout.
  struct TEntry {
    int segRow;
    int fieldNum;
    std::optional<QString> before;  // nullopt: the value read
    QString after;                  // empty: no value
  };
  TReplaceCommand(TIDocTreeModel& model, const QModelIndex& document, QString text, std::vector<TEntry> entries)
      : QUndoCommand(std::move(text)), model_(model), document_(document), entries_(std::move(entries)) {}
  void redo() override { Apply(false); }
  void undo() override { Apply(true); }

 private:
  // Redo and undo share this walk; only the value written differs, and every touched segment is
  // reported in one SegmentsChanged call at the end.
  void Apply(bool back) {
    // The persistent index goes invalid once the document leaves the tree, and the step then does
    // nothing.
    if (!document_.isValid()) return;
    std::vector<int> rows;
    for (const TEntry& e : entries_) {
      const QModelIndex seg = model_.SegmentIndex(document_, e.segRow);
      // Fields of a segment whose nodes are not made take their values without nodes.
      const int row = model_.FieldsMade(seg) ? model_.FieldRow(seg, e.fieldNum) : -1;
      // Undo writes back the edit the field had before, which may be none; redo writes the new
      // text.
      const std::optional<QString> value = back ? e.before : std::optional<QString>(e.after);
      if (row >= 0) {
        model_.SetCellEdit(model_.index(row, ColumnData, seg), value);
      } else {
        model_.SetUnshownEdit(seg, e.fieldNum, value);
        // A blank field of an expanded segment shows the value it was given.
        if (!back && model_.FieldsMade(seg)) model_.ShowUnshownEdit(seg, e.fieldNum);
      }
      // A row is skipped only when it repeats the last one pushed, so entries of one segment
      // collapse when they are adjacent.
      if (rows.empty() || rows.back() != e.segRow) rows.push_back(e.segRow);
    }
    model_.SegmentsChanged(document_, rows);
  }
  TIDocTreeModel& model_;
  QPersistentModelIndex document_;
  std::vector<TEntry> entries_;
};

// Only trailing spaces go, so "AB  " and "AB" compare equal when values are matched.
std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Replaces as `assignments` say in the IDocs that meet `conditions`, as one
// step; returns why nothing was changed, empty when done (told in the status bar).
QString ReplaceFields(TfrmMain& window, TLongCommand& command, const QPersistentModelIndex& document,
                      const QString& assignment, const std::vector<TFieldSelector>& assignments,
                      const std::vector<TFieldSelector>& conditions) {
  TIDocTreeModel& model = *window.Model();
  const QString fileName = model.DocumentNodes(document).FileName();
  const TIDocProgressEvent progress = command.Progress();
  std::unique_ptr<TIDoc> doc = CommandDocument(window, document, QStringLiteral("No field was changed."), progress);
  // A null document is turned into a refusal that names the file, so the dialog stays open.
  if (!doc) return QStringLiteral("File %1: the document cannot be made from its nodes.").arg(fileName);
  std::vector<TFieldChange> changes;
  try {
    // Every value is checked against its field before any cell changes.
    changes = PlanChanges(*doc, assignments, conditions, false, progress);
  } catch (const ECancelled&) {
    throw;
  } catch (const EVarnelError& error) {
    return QStringLiteral("File %1: %2").arg(fileName, QString::fromStdString(error.what()));
  }
  // The old values are read before ApplyChanges, because that call changes this document's values
  // in place.
  std::vector<std::string> before;
  before.reserve(changes.size());
  for (const TFieldChange& c : changes) before.emplace_back(doc->Records(c.Record).FieldValue(c.Field));
  // The document made above is the command's own: its values change, the tree's not yet.
  ApplyChanges(*doc, changes);
  const uint32_t codePage = model.DocumentNodes(document).CodePage();
  const std::vector<int32_t> starts = IDocStarts(*doc);
  std::set<size_t> idocs;
  std::vector<TReplaceCommand::TEntry> entries;
  // Starts the progress count at the number of planned changes; each loop pass then adds one step.
  if (progress) progress(-1, static_cast<int64_t>(changes.size()));
  for (size_t i = 0; i < changes.size(); ++i) {
    if (progress) progress(1, -1);
    const TFieldChange& c = changes[i];
    const TIDocRecord& record = doc->Records(c.Record);
    const std::string after(record.FieldValue(c.Field));
    if (TrimRight(after) == TrimRight(before[i])) continue;  // already the value
    const QModelIndex seg = model.SegmentIndex(document, c.Record);
    const int row = model.FieldsMade(seg) ? model.FieldRow(seg, c.Field) : -1;
    // The edit the field holds now, not its file value, is kept so that undo restores exactly it;
    // a missing CellEdit result counts as no edit.
    const std::optional<QString> was = row >= 0
                                           ? model.CellEdit(model.index(row, ColumnData, seg)).value_or(std::nullopt)
                                           : model.UnshownEdit(seg, c.Field);
    const std::string_view shown = TrimRight(after);
    entries.push_back(
        {c.Record, c.Field, was,
         shown.empty() ? QString() : TIDocTreeModel::EditOfFileValue(record.FieldKind(c.Field), shown, codePage)});
    // upper_bound needs starts in ascending order; the result counts the IDoc starts at or before
    // the record. With starts {0, 40, 90}, record 45 gives 2. Only the set's size is used, to
    // count the distinct IDocs touched.
    idocs.insert(static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), c.Record) - starts.begin()));
  }
  // The change goes in as one step, whole: no cancel from here on.
  command.Commit();
  if (!entries.empty()) {
    if (QUndoStack* stack = window.UndoStackOf(document)) {
      const int count = static_cast<int>(entries.size());
      // Push runs the command's redo at once; with updates off, the tree repaints once after all
      // entries are written, not once per field.
      window.Tree()->setUpdatesEnabled(false);
      stack->push(new TReplaceCommand(model, document,
                                      QStringLiteral("Replace %1 (%2 fields)").arg(assignment, QString::number(count)),
                                      std::move(entries)));
      window.Tree()->setUpdatesEnabled(true);
      window.NoticeLabel()->setText(
          QStringLiteral("Replace: %1 field(s) changed in %2 IDoc(s)").arg(count).arg(idocs.size()));
      return {};
    }
  }
  // No entries were pushed here. An empty plan means the selector matched nothing; otherwise every
  // matched field already held the value.
  window.NoticeLabel()->setText(
      changes.empty()
          ? QStringLiteral("Replace: 0 field(s) changed; no field matched %1").arg(assignment)
          : QStringLiteral("Replace: 0 field(s) changed; the %1 field(s) matched hold the value").arg(changes.size()));
  return {};
}

}  // namespace

// The document must be focused before the dialog opens. The persistent index lets the callback see
// whether it was closed while the dialog was up.
void ReplaceInFields(TfrmMain& window) {
  const QModelIndex focused = window.CurrentDocument();
  if (!focused.isValid()) {
    window.NoticeLabel()->setText(QStringLiteral("Replace: focus the document to change first"));
    return;
  }
  const QPersistentModelIndex document(focused);
  // The callback captures by reference; this is sound only because exec is modal and returns
  // before these locals go.
  TReplaceDialog dialog(&window, [&](const QString& assignment, const QStringList& conditionTexts) -> QString {
    if (!document.isValid()) return QStringLiteral("The document was closed.");
    std::vector<TFieldSelector> assignments;
    std::vector<TFieldSelector> conditions;
    // A parse error becomes the refusal text, so the user can correct the entry that the message
    // names.
    try {
      assignments.push_back(ParseAssignment(assignment.toStdString()));
      for (const QString& text : conditionTexts) conditions.push_back(ParseCondition(text.toStdString()));
    } catch (const EVarnelError& error) {
      return QString::fromStdString(error.what());
    }
    // The long part runs from the dialog: its input waits, and Esc there cancels.
    TLongCommand command(*window.LongCommandRunner(), TLongCommandKind::Replace, QStringLiteral("Replace"));
    // The reply stays empty unless ReplaceFields returns a refusal, so a run that ends without one
    // closes the dialog.
    QString refused;
    command.Run([&] { refused = ReplaceFields(window, command, document, assignment, assignments, conditions); });
    // Cancelled: the status bar tells it and the dialog closes, nothing changed.
    return refused;
  });
  dialog.exec();
}

}  // namespace varnel
