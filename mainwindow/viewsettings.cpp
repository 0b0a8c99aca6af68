// The View menu's optional columns and record view: which are shown and how
// wide the columns are, kept in the window's settings; and the
// record view's text, made from the focused segment's record with its edits.
#include <QAction>
#include <QDate>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSignalBlocker>
#include <QTime>
#include <QTimer>
#include <QTreeView>

#include "celleditors.h"
#include "cellformats.h"
#include "codepage.h"
#include "errorbox.h"
#include "guiconvert.h"
#include "idoctreemodel.h"
#include "recordview.h"
#include "sapdata.h"
#include "sapdef.h"
#include "sapsaveidoc_records.h"
#include "utf8text.h"

namespace varnel {

namespace {

struct TOptionalColumn {
  int Column;
  const char* Caption;
  const char* Action;
};
constexpr TOptionalColumn kOptionalColumns[] = {
    {ColumnDescription, "&Description", "actColumnDescription"},
    {ColumnOffset, "&Offset", "actColumnOffset"},
    {ColumnLength, "&Length", "actColumnLength"},
};

// The text an edited cell is saved as: numbers, dates and times in the
// field's form in the file; a text that is no value of its kind as typed
// (the save refuses it, and the record view shows what the user typed).
QString SavedForm(const TIDocRecord& def, int32_t number, const QString& edit, std::string_view read,
                  uint32_t codePage) {
  const TEditedValue value = ValueOfEdit(def.FieldKind(number), ToCodePageText(edit, codePage));
  if (!value.Valid) return edit;
  if (def.FieldKind(number) == fkInteger || def.FieldKind(number) == fkDecimal) {
    std::string formatted;
    if (!fieldtext::FormatNumberLike(read, value.Value, def.FieldLength(number), def.FieldDecimals(number), formatted))
      return edit;
    return FromCodePageText(formatted, codePage);
  }
  return edit;
}

// A record's characters, one entry per position, so that a value is put in
// place by characters whatever the code page.
class TRecordLine {
 public:
  explicit TRecordLine(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
      const qsizetype width = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
      chars_.push_back(text.mid(i, width));
      i += width - 1;
    }
  }
  void PadTo(int length) {
    if (static_cast<int>(chars_.size()) < length) chars_.resize(static_cast<size_t>(length), QStringLiteral(" "));
  }
  // `value` left-aligned in positions [offset, offset + length), blank-filled.
  void Put(int offset, int length, const QString& value) {
    PadTo(offset - 1 + length);
    const TRecordLine characters(value);
    for (int i = 0; i < length; ++i) {
      const auto from = static_cast<size_t>(i);
      chars_[static_cast<size_t>(offset - 1 + i)] =
          from < characters.chars_.size() ? characters.chars_[from] : QStringLiteral(" ");
    }
  }
  [[nodiscard]] QString Text() const {
    QString text;
    for (const QString& c : chars_) text += c;
    return text;
  }

 private:
  std::vector<QString> chars_;
};

}  // namespace

void TfrmMain::AddViewEntries(QMenu* view) {
  view->addSeparator();
  mnuColumns = view->addMenu(QStringLiteral("C&olumns"));
  mnuColumns->setObjectName(QStringLiteral("mnuColumns"));
  for (const TOptionalColumn& optional : kOptionalColumns) {
    QAction* action = mnuColumns->addAction(QString::fromLatin1(optional.Caption));
    action->setObjectName(QString::fromLatin1(optional.Action));
    action->setCheckable(true);
    const int column = optional.Column;
    connect(action, &QAction::toggled, this,
            [this, column](bool on) { RunGuarded([&] { SetColumnShown(column, on); }); });
  }
  actColumnDescription = mnuColumns->actions().at(0);
  actColumnOffset = mnuColumns->actions().at(1);
  actColumnLength = mnuColumns->actions().at(2);
  actRecordView = view->addAction(QStringLiteral("Record &view"));
  actRecordView->setObjectName(QStringLiteral("actRecordView"));
  actRecordView->setCheckable(true);
  connect(actRecordView, &QAction::toggled, this, [this](bool on) { RunGuarded([&] { SetRecordViewShown(on); }); });

  // A dragged column edge is written to the settings once the drag has rested.
  columnSaveTimer_ = new QTimer(this);
  columnSaveTimer_->setSingleShot(true);
  columnSaveTimer_->setInterval(500);
  connect(columnSaveTimer_, &QTimer::timeout, this, [this] { SaveColumnSettings(); });

  // The record view follows the focus at once, and changes of the nodes when
  // the events of the change are handled (a renumbering changes many cells).
  connect(TreeList->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { RunGuarded([&] { UpdateRecordView(); }); });
  const auto later = [this] {
    if (!actRecordView->isChecked() || recordViewPending_) return;
    recordViewPending_ = true;
    QTimer::singleShot(0, this, [this] {
      recordViewPending_ = false;
      RunGuarded([&] { UpdateRecordView(); });
    });
  };
  connect(TreeModel, &QAbstractItemModel::dataChanged, this, later);
  connect(TreeModel, &QAbstractItemModel::rowsInserted, this, later);
  connect(TreeModel, &QAbstractItemModel::rowsRemoved, this, later);
  connect(TreeModel, &QAbstractItemModel::layoutChanged, this, later);
  connect(TreeModel, &QAbstractItemModel::modelReset, this, later);

  RestoreColumnSettings();
}

void TfrmMain::SetColumnShown(int column, bool shown) {
  for (const TOptionalColumn& optional : kOptionalColumns) {
    if (optional.Column != column) continue;
    QAction* action = findChild<QAction*>(QString::fromLatin1(optional.Action));
    if (action && action->isChecked() != shown) {
      action->setChecked(shown);  // comes back here
      return;
    }
    sizingColumns_ = true;
    TreeList->setColumnHidden(column, !shown);
    sizingColumns_ = false;
    // The header grows a row for the captions of the optional columns, or loses it.
    QMetaObject::invokeMethod(TreeList, "updateGeometries");
    TreeList->header()->viewport()->update();
    TreeListResize();
    SaveColumnSettings();
    return;
  }
}

void TfrmMain::SaveColumnSettings() {
  columnSettingsPending_ = false;
  if (columnSaveTimer_) columnSaveTimer_->stop();
  std::vector<TWindowSettings::TColumn> columns;
  for (const TOptionalColumn& optional : kOptionalColumns) {
    columns.push_back(
        {optional.Column, !TreeList->isColumnHidden(optional.Column), TreeList->columnWidth(optional.Column)});
  }
  try {
    settings_.WriteColumns(namesWidth_, columns);
  } catch (const std::exception&) {
    lblNotice->setText(QStringLiteral("The columns could not be kept in the settings file"));
  }
}

void TfrmMain::RestoreColumnSettings() {
  // No settings: the window's own columns.
  sizingColumns_ = true;
  namesWidth_ = settings_.NamesWidth();
  for (const TOptionalColumn& optional : kOptionalColumns) {
    const TWindowSettings::TColumn kept = settings_.OptionalColumn(optional.Column);
    if (kept.Width > 0) TreeList->setColumnWidth(optional.Column, kept.Width);
    if (QAction* action = findChild<QAction*>(QString::fromLatin1(optional.Action))) {
      const QSignalBlocker quiet(action);
      action->setChecked(kept.Shown);
    }
    TreeList->setColumnHidden(optional.Column, !kept.Shown);
  }
  sizingColumns_ = false;
  QMetaObject::invokeMethod(TreeList, "updateGeometries");
  TreeListResize();
  if (settings_.RecordViewShown()) actRecordView->setChecked(true);
}

void TfrmMain::SetRecordViewShown(bool shown) {
  if (actRecordView && actRecordView->isChecked() != shown) {
    actRecordView->setChecked(shown);  // comes back here
    return;
  }
  RecordView->setVisible(shown);
  if (shown) UpdateRecordView();
  try {
    settings_.SetRecordViewShown(shown);
  } catch (const std::exception&) {
    lblNotice->setText(QStringLiteral("The view could not be kept in the settings file"));
  }
}

void TfrmMain::UpdateRecordView() {
  if (!RecordView || !actRecordView || !actRecordView->isChecked()) return;
  const QModelIndex current = TreeList->currentIndex();
  QModelIndex segment;
  int focused = -1;
  switch (TreeModel->NodeKind(current)) {
    case TNodeKind::Segment:
      segment = current.siblingAtColumn(ColumnNames);
      break;
    case TNodeKind::Field:
      segment = current.parent().siblingAtColumn(ColumnNames);
      focused = TreeModel->CellText(current, ColumnFieldnum).value_or(QStringLiteral("-1")).toInt();
      break;
    default:
      break;
  }
  const int seg = TreeModel->SegmentRow(segment);
  const TIDocTreeModel::TDocumentNodes nodes = TreeModel->DocumentNodes(segment);
  recordSegment_ = segment;
  if (seg < 0 || !nodes.IsValid() || !definitionSet_) {
    RecordView->Clear();
    return;
  }
  // The definition the record is saved by: the caption up to its first blank.
  std::string_view name = TrimControl(nodes.SegmentName(seg));
  name = name.substr(0, name.find(' '));
  const TIDocRecord* def = nullptr;
  try {
    def = &definitionSet_->FindDefinition(name);
  } catch (const EVarnelError&) {
    RecordView->Clear();
    return;
  }
  const uint32_t codePage = nodes.CodePage();
  std::vector<TRecordField> fields;
  fields.reserve(static_cast<size_t>(def->Count()));
  for (int32_t i = 0; i < def->Count(); ++i) {
    fields.push_back({def->FieldOffset(i), def->FieldLength(i), FromCodePageText(def->FieldName(i), codePage)});
  }
  // The record as a save writes it: the text read with the edited values in their places.
  TRecordLine line(FromCodePageText(nodes.SegmentText(seg), codePage));
  // A data record is written at its full width, whatever its definition's fields cover.
  line.PadTo(std::max(def->TotalLength(), def->IsDataRecord() ? DataRecordLength : 0));
  const auto put = [&](int number, const QString& value) {
    if (number >= 0 && number < def->Count()) line.Put(def->FieldOffset(number), def->FieldLength(number), value);
  };
  for (int f = 0; f < nodes.FieldCount(seg); ++f) {
    if (!nodes.FieldEdited(seg, f)) continue;
    const int number = nodes.FieldNum(seg, f);
    if (number < 0 || number >= def->Count()) continue;
    put(number, SavedForm(*def, number, nodes.FieldEdit(seg, f), nodes.FieldValue(seg, f), codePage));
  }
  const std::vector<std::pair<int, QString>> unshown = nodes.UnshownEdits(seg);
  if (!unshown.empty()) {
    // The values read of the fields without node, whose layout a number keeps.
    TIDocRecord read(def->Name(), def->IsDataRecord(), TRecordLayout::FromDefinition(*def), nodes.SegmentText(seg));
    if (platform::ResolveCodePage(codePage) == utf8::CodePage) read.SetCountsCharacters(true);
    for (const auto& [number, edit] : unshown) {
      if (number >= 0 && number < read.Count())
        put(number, SavedForm(*def, number, edit, read.FieldValue(number), codePage));
    }
  }
  RecordView->SetRecord(line.Text(), std::move(fields), focused);
}

void TfrmMain::RecordViewFieldClicked(int fieldNum) {
  const QModelIndex segment = recordSegment_;
  if (!segment.isValid()) return;
  const int row = TreeModel->FieldRow(segment, fieldNum);
  const int column = TreeList->currentIndex().isValid() ? TreeList->currentIndex().column() : int(ColumnNames);
  if (row < 0) {
    // A blank field without node: its segment is focused, the field stays marked.
    TreeList->setCurrentIndex(segment.siblingAtColumn(column));
    RecordView->SetFocusedField(fieldNum);
    return;
  }
  for (QModelIndex p = segment; p.isValid(); p = p.parent()) TreeList->expand(p);
  const QModelIndex target = TreeModel->index(row, column, segment);
  TreeList->setCurrentIndex(target);
  TreeList->scrollTo(target);
}

}  // namespace varnel
