#include "celleditors.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDateEdit>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTimeEdit>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QWheelEvent>

#include <cmath>

#include "cellformats.h"
#include "codepage.h"
#include "errorbox.h"
#include "guiconvert.h"
#include "idoctreemodel.h"
#include "sapdata.h"
#include "sapdef.h"

namespace varnel {

namespace {

// The date editor's smallest date stands for "no date" and shows as a blank.
const QDate kNoDate(100, 1, 1);

const char* const kInitialTextKey = "varnelInitialText";

// Keys that move between rows in the tree; an editor leaves them to the tree
// instead of stepping its value with them.
bool IsRowKey(const QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      return true;
    default:
      return false;
  }
}

// A date editor that can be emptied: Delete or Backspace over its whole text
// leaves it without date. Its value changes only by typing or its calendar:
// row keys and the mouse wheel go to the tree.
class TDateCellEdit : public QDateEdit {
 public:
  using QDateEdit::QDateEdit;
  StepEnabled stepEnabled() const override { return StepNone; }

 protected:
  void wheelEvent(QWheelEvent* event) override { event->ignore(); }
  void keyPressEvent(QKeyEvent* event) override {
    if (IsRowKey(event)) {
      event->ignore();
      return;
    }
    const bool erase = event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace;
    if (erase && event->modifiers() == Qt::NoModifier && lineEdit()->selectedText() == lineEdit()->text()) {
      setDate(minimumDate());
      event->accept();
      return;
    }
    QDateEdit::keyPressEvent(event);
  }
};

// A time editor that can be without time: midnight is a time, so "no time" is
// a state of its own, shown blank, which the next key ends. Like the date
// editor it never steps its value.
class TTimeCellEdit : public QTimeEdit {
 public:
  using QTimeEdit::QTimeEdit;
  StepEnabled stepEnabled() const override { return StepNone; }
  [[nodiscard]] bool Blank() const { return blank_; }
  void SetBlank(bool blank) {
    blank_ = blank;
    setSpecialValueText(blank ? QStringLiteral(" ") : QString());
    if (blank) setTime(minimumTime());
  }
  void stepBy(int /*steps*/) override {}

 protected:
  void wheelEvent(QWheelEvent* event) override { event->ignore(); }
  void keyPressEvent(QKeyEvent* event) override {
    if (IsRowKey(event)) {
      event->ignore();
      return;
    }
    const bool erase = event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace;
    if (erase && event->modifiers() == Qt::NoModifier && lineEdit()->selectedText() == lineEdit()->text()) {
      SetBlank(true);
      event->accept();
      return;
    }
    if (blank_ && !event->text().isEmpty() && event->text().at(0).isDigit()) SetBlank(false);
    QTimeEdit::keyPressEvent(event);
  }

 private:
  bool blank_ = false;
};

// The number editor: a line of text, which shows a number with the decimal
// places of the field it was made for.
class TNumberCellEdit : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;
  int decimals = 0;
};

}  // namespace

// ---------------------------------------------------------------- text

QWidget* TTextProperties::CreateEditor(QWidget* parent, const QLocale& /*locale*/) const {
  auto* edit = new QLineEdit(parent);
  edit->setFrame(false);
  if (MaxLength > 0) edit->setMaxLength(MaxLength);
  return edit;
}

void TTextProperties::SetEditorText(QWidget* editor, const std::optional<QString>& text,
                                    const QLocale& /*locale*/) const {
  static_cast<QLineEdit*>(editor)->setText(text.value_or(QString()));
}

QString TTextProperties::EditorText(const QWidget* editor, const QLocale& /*locale*/) const {
  return static_cast<const QLineEdit*>(editor)->text();
}

// ---------------------------------------------------------------- numbers

QWidget* TCurrencyProperties::CreateEditor(QWidget* parent, const QLocale& /*locale*/) const {
  auto* edit = new TNumberCellEdit(parent);
  edit->setFrame(false);
  edit->decimals = DecimalPlaces;
  return edit;
}

void TCurrencyProperties::SetEditorText(QWidget* editor, const std::optional<QString>& text,
                                        const QLocale& locale) const {
  // Shown as the cell shows it; a text that is no number as it stands.
  auto* edit = static_cast<TNumberCellEdit*>(editor);
  edit->setText(text ? FormatNumber(*text, edit->decimals, locale) : QString());
}

QString TCurrencyProperties::EditorText(const QWidget* editor, const QLocale& /*locale*/) const {
  return static_cast<const QLineEdit*>(editor)->text().trimmed();
}

QString TCurrencyProperties::DisplayText(const QString& text, const QLocale& locale) const {
  return FormatNumber(text, DecimalPlaces, locale);
}

// ---------------------------------------------------------------- date and time

QWidget* TDateProperties::CreateEditor(QWidget* parent, const QLocale& locale) const {
  auto* edit = new TDateCellEdit(parent);
  edit->setFrame(false);
  edit->setLocale(locale);
  edit->setDisplayFormat(Format);
  edit->setCalendarPopup(true);
  edit->setMinimumDate(kNoDate);
  edit->setSpecialValueText(QStringLiteral(" "));
  return edit;
}

void TDateProperties::SetEditorText(QWidget* editor, const std::optional<QString>& text, const QLocale& locale) const {
  auto* edit = static_cast<QDateEdit*>(editor);
  const QDate date = text ? CellDate(*text, locale, edit->displayFormat()) : QDate();
  edit->setDate(date.isValid() && date > kNoDate ? date : kNoDate);
}

QString TDateProperties::EditorText(const QWidget* editor, const QLocale& locale) const {
  const auto* edit = static_cast<const QDateEdit*>(editor);
  return edit->date() <= kNoDate ? QString() : DateCellText(edit->date(), locale, edit->displayFormat());
}

QWidget* TTimeProperties::CreateEditor(QWidget* parent, const QLocale& locale) const {
  auto* edit = new TTimeCellEdit(parent);
  edit->setFrame(false);
  edit->setLocale(locale);
  edit->setDisplayFormat(Format);
  return edit;
}

void TTimeProperties::SetEditorText(QWidget* editor, const std::optional<QString>& text, const QLocale& locale) const {
  auto* edit = static_cast<TTimeCellEdit*>(editor);
  const QTime time = text ? CellTime(*text, locale, edit->displayFormat()) : QTime();
  edit->SetBlank(!time.isValid());
  if (time.isValid()) edit->setTime(time);
}

QString TTimeProperties::EditorText(const QWidget* editor, const QLocale& locale) const {
  const auto* edit = static_cast<const TTimeCellEdit*>(editor);
  return edit->Blank() ? QString() : TimeCellText(edit->time(), locale, edit->displayFormat());
}

// ---------------------------------------------------------------- delegate

TCellDelegate::TCellDelegate(TfrmMain& window, QTreeView* tree)
    : QStyledItemDelegate(tree), window_(&window), tree_(tree), date_(QString()), time_(QString()) {}

TCellDelegateLink::~TCellDelegateLink() {
  if (delegate_) delegate_->DetachWindow();
}

const TEditProperties* TCellDelegate::BehaviourOf(const QWidget* editor) const {
  // An editor carries its own limits and forms, so its text is read by its
  // type alone: the window's settings may be gone before its last editor.
  if (qobject_cast<const QDateEdit*>(editor)) return &date_;
  if (qobject_cast<const QTimeEdit*>(editor)) return &time_;
  if (dynamic_cast<const TNumberCellEdit*>(editor)) return &currency_;
  if (qobject_cast<const QLineEdit*>(editor)) return &plain_;
  return nullptr;
}

QWidget* TCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& /*option*/,
                                     const QModelIndex& index) const {
  if (index.column() != ColumnData) return nullptr;
  const auto* model = qobject_cast<const TIDocTreeModel*>(index.model());
  if (!model) return nullptr;
  TEditProperties* properties = nullptr;
  try {
    if (window_) window_->ColumnDataGetEditProperties(ColumnData, index, properties);
  } catch (const std::exception& error) {
    // The cell keeps the column's editor; the message is shown once the view
    // has finished opening it.
    QTimer::singleShot(0, window_, [message = ExceptionText(error)] { ShowErrorMessage(message); });
    properties = nullptr;
  }
  const TEditProperties* chosen = properties ? properties : &plain_;
  QWidget* editor = chosen->CreateEditor(parent, model->Locale());
  if (window_ && chosen == window_->TextEditSettings()) RunGuarded([&] { window_->OfferFixedValues(editor, index); });
  editor->setAutoFillBackground(true);
  activeEditor_ = editor;
  return editor;
}

void TCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const auto* model = qobject_cast<const TIDocTreeModel*>(index.model());
  const TEditProperties* properties = BehaviourOf(editor);
  if (!model || !properties) return;
  properties->SetEditorText(editor, model->CellText(index, ColumnData), model->Locale());
  editor->setProperty(kInitialTextKey, properties->EditorText(editor, model->Locale()));
}

void TCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  const auto* treeModel = qobject_cast<const TIDocTreeModel*>(model);
  const TEditProperties* properties = BehaviourOf(editor);
  if (!treeModel || !properties) return;
  const QString text = properties->EditorText(editor, treeModel->Locale());
  // An editor the user left as it was shown writes nothing: its text may be a
  // rounded or defaulted form of what the cell holds.
  if (text == editor->property(kInitialTextKey).toString()) return;
  // What the cell cannot take is refused with a message (after the view has
  // finished with the editor); the cell keeps its value.
  QString refusal;
  if (properties == &currency_ && !CanonicalNumber(text, treeModel->Locale())) {
    refusal = QStringLiteral("'%1' is not a valid number.").arg(text);
  } else if (const QString lost = treeModel->CharactersNotHeld(index, text); !lost.isEmpty()) {
    refusal =
        QStringLiteral("The IDoc's code page cannot hold these characters: %1\rThe value was not changed.").arg(lost);
  }
  if (!refusal.isEmpty()) {
    editor->setProperty(kInitialTextKey, text);
    QTimer::singleShot(0, tree_, [refusal] { ShowErrorMessage(refusal); });
    return;
  }
  if (window_) {
    window_->EditCell(index, text);
  } else {
    model->setData(index, text, Qt::EditRole);
  }
  editor->setProperty(kInitialTextKey, text);
}

bool TCellDelegate::EditorChanged() const {
  if (!EditorActive()) return false;
  const auto* model = qobject_cast<const TIDocTreeModel*>(tree_->model());
  const TEditProperties* properties = BehaviourOf(activeEditor_.data());
  return model && properties &&
         properties->EditorText(activeEditor_.data(), model->Locale()) !=
             activeEditor_->property(kInitialTextKey).toString();
}

void TCellDelegate::CommitEditor() {
  if (EditorActive()) emit commitData(activeEditor_.data());
}

QString TCellDelegate::ShownText(const QModelIndex& index, const QString& cellText) const {
  const auto* model = qobject_cast<const TIDocTreeModel*>(index.model());
  if (!window_ || !model || cellText.isEmpty() || model->NodeKind(index) != TNodeKind::Field) return cellText;
  TEditProperties* properties = nullptr;
  try {
    window_->ColumnDataGetEditProperties(ColumnData, index, properties);
  } catch (...) {
    return cellText;  // drawn as it stands; the editor reports the error
  }
  return properties ? properties->DisplayText(cellText, model->Locale()) : cellText;
}

void TCellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (index.column() == ColumnData) option->text = ShownText(index, option->text);
  bool done = false;
  if (window_) window_->TreeListCustomDrawDataCell(*option, index, done);
}

bool TCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                              const QModelIndex& index) {
  if (!window_ || !event || !view || event->type() != QEvent::ToolTip || !index.isValid()) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  // The tree's own hint: the cell's whole text when the cell cuts it off.
  QStyleOptionViewItem cell = option;
  initStyleOption(&cell, index);
  QString text = cell.text;
  const int room = view->visualRect(index).width() - 6;
  bool needShow = !text.isEmpty() && cell.fontMetrics.horizontalAdvance(text) > room;
  RunGuarded([&] { window_->TreeListGetCellHint(index, text, needShow); });
  if (!needShow) {
    QToolTip::hideText();
    event->ignore();
    return false;
  }
  QToolTip::showText(event->globalPos(), text, view, view->visualRect(index));
  return true;
}

bool TCellDelegate::eventFilter(QObject* watched, QEvent* event) {
  if (window_ && event->type() == QEvent::ShortcutOverride) {
    // The window's commands keep their keys in an editor too (Ctrl+Delete
    // deletes the node, Ctrl+Insert inserts a segment), but an editor whose
    // text was changed undoes and redoes its own typing first.
    const auto* keyEvent = static_cast<QKeyEvent*>(event);
    const bool undoKey =
        (keyEvent->modifiers() & Qt::ControlModifier) && (keyEvent->key() == Qt::Key_Z || keyEvent->key() == Qt::Key_Y);
    if (window_->CommandForKey(*keyEvent) && !(undoKey && EditorChanged())) {
      event->ignore();
      return true;
    }
  }
  if (window_ && event->type() == QEvent::KeyPress) {
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    // The fixed values of the field, all of them.
    const bool dropDown =
        keyEvent->key() == Qt::Key_F4 || (keyEvent->key() == Qt::Key_Down && keyEvent->modifiers() == Qt::AltModifier);
    if (auto* edit = qobject_cast<QLineEdit*>(watched); dropDown && edit && edit->completer()) {
      edit->completer()->setCompletionPrefix(QString());
      edit->completer()->complete();
      return true;
    }
  }
  return QStyledItemDelegate::eventFilter(watched, event);
}

// ---------------------------------------------------------------- the window's handlers

void TfrmMain::CreateEditProperties() {
  TextProperties = std::make_unique<TTextProperties>();
  CurrencyProperties = std::make_unique<TCurrencyProperties>();
  DateProperties = std::make_unique<TDateProperties>(TreeModel->DateFormat());
  TimeProperties = std::make_unique<TTimeProperties>(TreeModel->TimeFormat());
}

namespace {

// The definition of field `name` of segment `segment`; null when no loaded
// definition has it (IDoc-XML read without its structure file, or with an
// older one): such a field edits as free text.
const TIDocField* DefinitionField(TIDoc& definitions, const QString& segment, const QString& name) {
  const uint32_t codePage = definitions.CodePage().Internal;
  try {
    TIDocRecord& definition = definitions.FindDefinition(ToCodePageText(segment, codePage));
    const int32_t index = definition.IndexOfField(ToCodePageText(name, codePage));
    return index < 0 ? nullptr : &definition.Fields(index);
  } catch (const EVarnelError&) {
    return nullptr;
  }
}

}  // namespace

void TfrmMain::ColumnDataGetEditProperties(int column, const QModelIndex& ANode, TEditProperties*& EditProperties) {
  if (column != ColumnData) return;
  // The field as its segment was read: no lookup by name for every cell drawn.
  std::optional<TIDocTreeModel::TFieldShape> shape = TreeModel->FieldShape(ANode);
  if (!shape) {
    const std::optional<QString> info = TreeModel->CellText(ANode, ColumnInfo);
    const std::optional<QString> name = TreeModel->CellText(ANode, ColumnNames);
    if (!info || !name || !definitionSet_) return;
    if (const TIDocField* known = DefinitionField(*definitionSet_, *info, *name)) {
      shape = TIDocTreeModel::TFieldShape{known->Kind(), known->Length(), known->Decimals()};
    }
  }
  if (!shape) {
    if (!TextProperties) return;
    TextProperties->MaxLength = 0;
    EditProperties = TextProperties.get();
    return;
  }
  switch (shape->Kind) {
    case fkInteger:
    case fkDecimal: {
      if (!CurrencyProperties) return;
      const int decimals = std::max(0, shape->Decimals);
      CurrencyProperties->DecimalPlaces = decimals;
      CurrencyProperties->DisplayFormat =
          decimals == 0 ? QStringLiteral("0") : QStringLiteral("0.") + QString(decimals, QLatin1Char('0'));
      // The largest magnitude the field's width holds, within a double's digits.
      const int digits = std::clamp(shape->Length - decimals - (decimals > 0 ? 1 : 0), 1, 15);
      CurrencyProperties->MaxValue = std::pow(10.0, digits) - std::pow(10.0, -decimals);
      EditProperties = CurrencyProperties.get();
      return;
    }
    case fkDate:
      if (DateProperties) EditProperties = DateProperties.get();
      return;
    case fkTime:
      if (TimeProperties) EditProperties = TimeProperties.get();
      return;
    default:
      if (!TextProperties) return;
      TextProperties->MaxLength = shape->Length;
      EditProperties = TextProperties.get();
      return;
  }
}

void TfrmMain::TreeListCustomDrawDataCell(QStyleOptionViewItem& ACanvas, const QModelIndex& AViewInfo, bool& ADone) {
  ADone = false;
  const std::optional<QString> names = TreeModel->CellText(AViewInfo.siblingAtColumn(ColumnNames), ColumnNames);
  if (names &&
      names->startsWith(QLatin1String(ControlRecordName.data(), static_cast<qsizetype>(ControlRecordName.size()))))
    ACanvas.font.setBold(true);
}

void TfrmMain::TreeListGetCellHint(const QModelIndex& ACell, QString& AText, bool& ANeedShow) {
  // A segment marked by a check: its messages.
  if (const QString mark = ACell.siblingAtColumn(ColumnNames).data(Qt::ToolTipRole).toString();
      ACell.column() == ColumnNames && !mark.isEmpty()) {
    AText = mark;
    ANeedShow = true;
    return;
  }
  // A value cell: what is wrong with its text, or the text of its fixed value.
  if (ACell.column() == ColumnData) {
    if (const std::optional<QString> problem = TreeModel->ValueProblem(ACell)) {
      AText = *problem;
      ANeedShow = true;
      return;
    }
    const TTypeField* typeField = TypeFieldOf(ACell);
    const std::optional<QString> value = TreeModel->CellText(ACell, ColumnData);
    if (!typeField || !value || !definitionSet_) return;
    const uint32_t codePage = definitionSet_->CodePage().Internal;
    if (const TFixedValue* fixed = typeField->FindValue(ToCodePageText(*value, codePage))) {
      AText = *value + QStringLiteral(" - ") + FromCodePageText(fixed->Text, codePage);
      ANeedShow = true;
    }
    return;
  }
  if (ACell.column() != ColumnNames) return;
  const QString info = TreeModel->CellText(ACell, ColumnInfo).value_or(QString());
  const QString name = TreeModel->CellText(ACell, ColumnNames).value_or(QString());
  if (info.size() < 2 || name.size() < 2 || !definitionSet_) return;
  const TIDocField* field = DefinitionField(*definitionSet_, info, name);
  if (!field || field->Description().empty()) return;
  AText = FromCodePageText(field->Description(), definitionSet_->CodePage().Internal);
  ANeedShow = true;
}

const TTypeField* TfrmMain::TypeFieldOf(const QModelIndex& node) const {
  if (TreeModel->NodeKind(node) != TNodeKind::Field || !definitionSet_ || IDocTypes.Count() == 0) return nullptr;
  const uint32_t codePage = definitionSet_->CodePage().Internal;
  const std::string segment = ToCodePageText(TreeModel->CellText(node, ColumnInfo).value_or(QString()), codePage);
  const std::string name = ToCodePageText(TreeModel->CellText(node, ColumnNames).value_or(QString()), codePage);
  for (int32_t t = 0; t < IDocTypes.Count(); ++t) {
    const TIDocType& type = IDocTypes.Types(t);
    const int32_t s = type.FindSegment(segment);
    if (s < 0) continue;
    for (const TTypeField& field : type.Segments[static_cast<size_t>(s)].Fields) {
      if (field.Name == name) return field.Values.empty() ? nullptr : &field;
    }
  }
  return nullptr;
}

void TfrmMain::OfferFixedValues(QWidget* editor, const QModelIndex& cell) {
  auto* edit = qobject_cast<QLineEdit*>(editor);
  const TTypeField* typeField = edit ? TypeFieldOf(cell) : nullptr;
  if (!typeField) return;
  const uint32_t codePage = definitionSet_->CodePage().Internal;
  auto* model = new QStandardItemModel(edit);
  for (const TFixedValue& fixed : typeField->Values) {
    const QString value = FromCodePageText(fixed.Value, codePage);
    auto* item = new QStandardItem(value + QStringLiteral(" - ") + FromCodePageText(fixed.Text, codePage));
    item->setData(value, Qt::UserRole);
    model->appendRow(item);
  }
  // Typed text stays free; the values are offered as it is typed, and all of
  // them with Alt+Down or F4.
  auto* completer = new QCompleter(model, edit);
  completer->setCompletionRole(Qt::UserRole);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  edit->setCompleter(completer);
}

}  // namespace varnel
