#pragma once
// In-place editing of the tree's value cells: the four editor settings that the
// window owns (text, number, date, time), each shared by all cells that use it
// and set up again for the cell that asks, and the one item delegate that asks
// the window which settings a cell uses, creates the editor, draws the cells
// and answers the name cells' hints.
//
// Editors edit the cell's text form: numbers with the locale's decimal
// separator, dates in the tree's date form (four-digit year), times in its time
// form. What an editor returns is stored as text again in the same forms; an
// editor whose text the user did not change writes nothing back, so merely
// passing through a cell never rewrites its value.
#include <QLocale>
#include <QPointer>
#include <QString>
#include <QStyledItemDelegate>

#include <memory>
#include <optional>
#include <string>

class QTreeView;

namespace varnel {

class TfrmMain;

// What every editor setting does for the delegate.
class TEditProperties {
 public:
  virtual ~TEditProperties() = default;
  // A new editor, owned by `parent`.
  [[nodiscard]] virtual QWidget* CreateEditor(QWidget* parent, const QLocale& locale) const = 0;
  // Shows a cell text (nullopt: no value) in an editor this setting made.
  virtual void SetEditorText(QWidget* editor, const std::optional<QString>& text, const QLocale& locale) const = 0;
  // The cell text an editor holds; empty for no value.
  [[nodiscard]] virtual QString EditorText(const QWidget* editor, const QLocale& locale) const = 0;
  // How a cell text is shown when its editor is not open.
  [[nodiscard]] virtual QString DisplayText(const QString& text, const QLocale& /*locale*/) const { return text; }
};

// Single-line text with an optional maximum length (0: none). Without a limit it
// is also the column's own editor, which document and segment rows keep.
class TTextProperties : public TEditProperties {
 public:
  int MaxLength = 0;
  [[nodiscard]] QWidget* CreateEditor(QWidget* parent, const QLocale& locale) const override;
  void SetEditorText(QWidget* editor, const std::optional<QString>& text, const QLocale& locale) const override;
  [[nodiscard]] QString EditorText(const QWidget* editor, const QLocale& locale) const override;
};

// A number with a fixed count of decimal places, shown with DisplayFormat
// ("0", "0.00" ...). A cell text that is not a number is shown as it stands.
// It is edited as text: no key or wheel steps its value.
class TCurrencyProperties : public TEditProperties {
 public:
  int DecimalPlaces = 0;
  QString DisplayFormat = QStringLiteral("0");
  // The largest magnitude the field holds at its width (the editor's range).
  double MaxValue = 1e15;
  [[nodiscard]] QWidget* CreateEditor(QWidget* parent, const QLocale& locale) const override;
  void SetEditorText(QWidget* editor, const std::optional<QString>& text, const QLocale& locale) const override;
  [[nodiscard]] QString EditorText(const QWidget* editor, const QLocale& locale) const override;
  [[nodiscard]] QString DisplayText(const QString& text, const QLocale& locale) const override;
};

// A date in the tree's date form; the editor shows a blank for no value.
class TDateProperties : public TEditProperties {
 public:
  explicit TDateProperties(QString format) : Format(std::move(format)) {}
  QString Format;
  [[nodiscard]] QWidget* CreateEditor(QWidget* parent, const QLocale& locale) const override;
  void SetEditorText(QWidget* editor, const std::optional<QString>& text, const QLocale& locale) const override;
  [[nodiscard]] QString EditorText(const QWidget* editor, const QLocale& locale) const override;
};

// A time of day in the tree's time form; the editor shows a blank for no value
// (midnight is a value).
class TTimeProperties : public TEditProperties {
 public:
  explicit TTimeProperties(QString format) : Format(std::move(format)) {}
  QString Format;
  [[nodiscard]] QWidget* CreateEditor(QWidget* parent, const QLocale& locale) const override;
  void SetEditorText(QWidget* editor, const std::optional<QString>& text, const QLocale& locale) const override;
  [[nodiscard]] QString EditorText(const QWidget* editor, const QLocale& locale) const override;
};

// The tree's delegate: editors, drawing and hints through the window's
// handlers. Keys typed into an editor reach the window's key handler first.
class TCellDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  TCellDelegate(TfrmMain& window, QTreeView* tree);
  // From now on the cells are edited, drawn and hinted without the window's
  // handlers (the window is being destroyed).
  void DetachWindow() { window_ = nullptr; }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
  // The text a ColumnData cell shows (numbers in their field's display format).
  [[nodiscard]] QString ShownText(const QModelIndex& index, const QString& cellText) const;
  // Whether a cell editor is open.
  [[nodiscard]] bool EditorActive() const { return activeEditor_ && activeEditor_->isVisible(); }
  // Hands the open editor's text to the tree, as leaving the cell would.
  void CommitEditor();
  // Whether the open editor holds a text other than the one it was opened with.
  [[nodiscard]] bool EditorChanged() const;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TfrmMain* window_;
  QTreeView* tree_;
  [[nodiscard]] const TEditProperties* BehaviourOf(const QWidget* editor) const;
  TTextProperties plain_;  // the column's own editor
  TCurrencyProperties currency_;
  TDateProperties date_;
  TTimeProperties time_;
  mutable QPointer<QWidget> activeEditor_;
};

// Cuts the delegate off from the window when it goes: a member of the window,
// so that it goes before the window's widgets, whose teardown still draws.
class TCellDelegateLink {
 public:
  TCellDelegateLink() = default;
  TCellDelegateLink(const TCellDelegateLink&) = delete;
  TCellDelegateLink& operator=(const TCellDelegateLink&) = delete;
  ~TCellDelegateLink();
  void Attach(TCellDelegate* delegate) { delegate_ = delegate; }

 private:
  QPointer<TCellDelegate> delegate_;
};

}  // namespace varnel
