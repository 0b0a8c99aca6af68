// What users expect of a window by habit: F2, Enter or a typed character edit
// the focused value and Esc gives it back; the status bar's notice belongs to
// the document it was said of; the file box names the focused document's
// file; the first window is large enough for a control record's fields.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPersistentModelIndex>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QTreeView>

#include <algorithm>

#include "celleditors.h"
#include "idoctreemodel.h"
#include "sapdata.h"
#include "sapdef.h"

namespace varnel {

namespace {

// Starts editing the focused value from the keyboard. Keys reach it only while
// the tree itself has them: once a value's editor is open, it has them.
class TKeyEditing : public QObject {
 public:
  explicit TKeyEditing(TfrmMain& window) : QObject(&window), window_(window), tree_(window.Tree()) {
    window.Tree()->installEventFilter(this);
    // Esc in an editor opened here gives the value back and the focus to
    // the cell the edit started from.
    connect(window.Delegate(), &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
              const QPersistentModelIndex from = startedFrom_;
              startedFrom_ = QPersistentModelIndex();
              if (hint == QAbstractItemDelegate::RevertModelCache && from.isValid()) {
                tree_->setCurrentIndex(from);
              }
            });
    connect(window.Tree()->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
              if (startedFrom_.isValid() && current != startedFrom_.sibling(startedFrom_.row(), ColumnData)) {
                startedFrom_ = QPersistentModelIndex();
              }
            });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The tree's teardown sends it events after the window's own part is gone.
    if (event->type() != QEvent::KeyPress || watched != tree_) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    QTreeView* tree = tree_;
    const QModelIndex current = tree->currentIndex();
    if (!current.isValid() || current.column() == ColumnData) return false;
    const QModelIndex value = current.siblingAtColumn(ColumnData);
    // A row without a value of its own (an IDoc of the hierarchy) keeps its keys.
    if (!(value.flags() & Qt::ItemIsEditable)) return false;
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    const bool editKey = (key->key() == Qt::Key_F2 || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                         modifiers == Qt::NoModifier;
    // A typed character replaces a field's value, as in a spreadsheet; on a
    // segment or document row it still finds the next row by its name.
    const bool typed = !editKey && !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
                       !key->text().isEmpty() && key->text().at(0).isPrint() &&
                       window_.Model()->NodeKind(current) == TNodeKind::Field;
    if (!editKey && !typed) return false;

    startedFrom_ = current;
    tree->setCurrentIndex(value);  // the focused value cell opens its editor
    if (!window_.Delegate()->EditorActive()) tree->edit(value);
    QWidget* editor = tree->indexWidget(value);
    if (!editor) {
      startedFrom_ = QPersistentModelIndex();
      return true;
    }
    editor->setFocus();
    auto* line = qobject_cast<QLineEdit*>(editor);
    auto* spin = qobject_cast<QAbstractSpinBox*>(editor);
    if (typed) {
      // The character goes through the editor as if typed there, so its
      // length limit and forms apply.
      if (line) line->clear();
      if (spin) spin->selectAll();
      QKeyEvent again(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
      QCoreApplication::sendEvent(editor->focusProxy() ? editor->focusProxy() : editor, &again);
    } else if (line) {
      line->deselect();
      line->end(false);
    }
    return true;
  }

 private:
  TfrmMain& window_;
  QTreeView* tree_;
  QPersistentModelIndex startedFrom_;  // the cell an edit started here came from
};

}  // namespace

void TfrmMain::InstallWindowConventions() {
  new TKeyEditing(*this);
  connect(TreeList->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    const QModelIndex document = CurrentDocument();
    const int64_t key = document.isValid() ? TreeModel->DocumentKey(document) : -1;
    if (key == noticeShownFor_) return;
    noticeShownFor_ = key;
    if (key < 0) return;  // no document focused: the last notice stays
    lblNotice->setText(NoticeOf(document));
    // The file box names the focused document's file, unless it holds a name
    // the user typed since it last followed the focus.
    const char* const followed = "varnelFollowedFile";
    const QString file = TreeModel->CellText(document, ColumnNames).value_or(QString());
    const QString shown = EditFileName->text();
    if (!ReadRunning() && (shown.isEmpty() || shown == EditFileName->property(followed).toString())) {
      EditFileName->setText(file);
    }
    if (EditFileName->text() == file) EditFileName->setProperty(followed, file);
  });
  connect(TreeModel, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex& parent, int first, int last) {
            if (parent.isValid()) return;
            for (int row = first; row <= last; ++row) notices_.erase(TreeModel->DocumentKey(TreeModel->index(row, 0)));
          });
  // A reset (the hierarchy view on or off) may keep the documents: those still
  // there keep their notices, and while the focus comes back to the document
  // it was on, the status bar keeps what it says (a check's counts, say).
  connect(TreeModel, &QAbstractItemModel::modelReset, this, [this] {
    std::unordered_map<int64_t, QString> kept;
    bool shownKept = false;
    for (int row = 0; row < TreeModel->rowCount(); ++row) {
      const int64_t key = TreeModel->DocumentKey(TreeModel->index(row, 0));
      shownKept = shownKept || key == noticeShownFor_;
      if (const auto it = notices_.find(key); it != notices_.end()) kept.insert(*it);
    }
    notices_ = std::move(kept);
    if (!shownKept) noticeShownFor_ = -1;
  });
  // A file named on the command line was read before these connections.
  if (const QModelIndex document = CurrentDocument(); document.isValid())
    noticeShownFor_ = TreeModel->DocumentKey(document);
  SizeFirstWindow();
}

void TfrmMain::SetNotice(const QModelIndex& document, const QString& text) {
  const int64_t key = TreeModel->DocumentKey(document);
  if (key < 0) return;
  notices_[key] = text;
  const QModelIndex current = CurrentDocument();
  if (current.isValid() && TreeModel->DocumentKey(current) == key) {
    lblNotice->setText(text);
    noticeShownFor_ = key;
  }
}

QString TfrmMain::NoticeOf(const QModelIndex& document) const {
  const auto it = notices_.find(TreeModel->DocumentKey(document));
  return it == notices_.end() ? QString() : it->second;
}

bool TfrmMain::IsFileOpen(const QString& fileName) const {
  const QFileInfo file(fileName);
  for (int row = 0; row < TreeModel->rowCount(); ++row) {
    const QString open = TreeModel->CellText(TreeModel->index(row, ColumnNames), ColumnNames).value_or(QString());
    if (open == fileName || QFileInfo(open) == file) return true;
  }
  return false;
}

void TfrmMain::SizeFirstWindow() {
  // After the first start the window comes back as it was closed.
  if (settings_.HasWindowGeometry()) return;
  // Rows wanted: the document, the control record and each of its fields.
  int fields = 40;
  if (definitionSet_) {
    try {
      fields = std::max(1, definitionSet_->FindDefinition(ControlRecordName).Count());
    } catch (const std::exception&) {
      // The built-in layout's count stands.
    }
  }
  const int rowHeight =
      TreeList->fontMetrics().height() + 2 * (TreeList->style()->pixelMetric(QStyle::PM_FocusFrameVMargin) + 1);
  const int wanted = (fields + 2) * rowHeight;
  // The tree's room at the window's present size, its panels laid out as on the screen.
  if (layout()) layout()->activate();
  LayoutControls();
  const int room = pnlTree->height() - TreeList->header()->sizeHint().height() - 2 * TreeList->frameWidth();
  QSize size(std::max(width(), 720), height() + std::max(0, wanted - room));
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // The frame the window manager adds stays on the screen too.
    const QRect area = screen->availableGeometry();
    size = size.boundedTo(area.size() - QSize(16, 48));
    resize(size);
    move(area.center() - QPoint(size.width() / 2, size.height() / 2));
  } else {
    resize(size);
  }
}

}  // namespace varnel
