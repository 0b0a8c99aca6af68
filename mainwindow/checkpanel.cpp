// The panel that lists a check's findings, under the tree.
#include "checkpanel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>
#include <QTreeView>

#include "findingsmodel.h"
#include "syntaxcheck.h"

namespace varnel {

// ---------------------------------------------------------------- panel

TCheckPanel::TCheckPanel(QWidget* parent)
    : QTreeView(parent),
      findings_(new TFindingsModel(style()->standardIcon(QStyle::SP_MessageBoxCritical),
                                   style()->standardIcon(QStyle::SP_MessageBoxWarning), this)) {
  setObjectName(QStringLiteral("CheckPanel"));
  setModel(findings_);
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setAlternatingRowColors(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  header()->setStretchLastSection(true);
  connect(this, &QTreeView::activated, this, [this](const QModelIndex& index) { emit GoToRecord(RecordOf(index)); });
  hide();
}

int64_t TCheckPanel::RecordOf(const QModelIndex& index) {
  return index.isValid() ? index.data(TFindingsModel::RecordRole).toLongLong() : 0;
}

bool TCheckPanel::OutOfDate() const { return findings_->OutOfDate(); }

void TCheckPanel::ShowFindings(std::shared_ptr<const TCheckResult> result, const QAbstractItemModel* model,
                               const QModelIndex& document) {
  ShowFindings(std::move(result));
  if (!model || !document.isValid()) return;
  document_ = QPersistentModelIndex(document.siblingAtColumn(0));
  const auto edited = [this](const QModelIndex& parent) {
    if (parent.isValid() && InCheckedDocument(parent)) MarkOutOfDate();
  };
  following_.push_back(connect(model, &QAbstractItemModel::dataChanged, this,
                               [this](const QModelIndex& topLeft, const QModelIndex&, const QList<int>& roles) {
                                 // Marks and icons change no value.
                                 if (!roles.isEmpty() && !roles.contains(Qt::DisplayRole) &&
                                     !roles.contains(Qt::EditRole))
                                   return;
                                 // Nor does a new file name in the document's own row.
                                 if (topLeft.parent().isValid() && InCheckedDocument(topLeft)) MarkOutOfDate();
                               }));
  following_.push_back(connect(model, &QAbstractItemModel::rowsInserted, this,
                               [edited](const QModelIndex& parent, int, int) { edited(parent); }));
  following_.push_back(connect(model, &QAbstractItemModel::rowsRemoved, this,
                               [edited](const QModelIndex& parent, int, int) { edited(parent); }));
}

void TCheckPanel::StopFollowing() {
  for (const QMetaObject::Connection& c : following_) disconnect(c);
  following_.clear();
  document_ = QPersistentModelIndex();
}

bool TCheckPanel::InCheckedDocument(const QModelIndex& index) const {
  if (!document_.isValid()) return false;
  QModelIndex top = index;
  while (top.parent().isValid()) top = top.parent();
  return top.model() == document_.model() && top.row() == document_.row();
}

void TCheckPanel::MarkOutOfDate() {
  // Once per check: the model greys every finding by one flag, the view is
  // told once.
  if (findings_->OutOfDate()) return;
  findings_->MarkOutOfDate();
  StopFollowing();
}

void TCheckPanel::Clear() {
  StopFollowing();
  findings_->Clear();
}

void TCheckPanel::ShowFindings(TCheckResult result) {
  ShowFindings(std::make_shared<const TCheckResult>(std::move(result)));
}

void TCheckPanel::ShowFindings(std::shared_ptr<const TCheckResult> result) {
  StopFollowing();
  findings_->SetResult(std::move(result));
  for (int c = 0; c < TFindingsModel::ColumnMessage; ++c) resizeColumnToContents(c);
  show();
}

void TCheckPanel::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
  // Greying out changes every row at once. Rows keep their height and no
  // editor is open, so drawing the rows again is all there is to do; the tree
  // view would measure the changed rows one by one, a million after a large
  // check.
  if (topLeft.row() == 0 && bottomRight.row() > 0 && bottomRight.row() == model()->rowCount() - 1) {
    viewport()->update();
    return;
  }
  QTreeView::dataChanged(topLeft, bottomRight, roles);
}

void TCheckPanel::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
    emit GoToRecord(RecordOf(currentIndex()));
    return;
  }
  QTreeView::keyPressEvent(event);
}

}  // namespace varnel
