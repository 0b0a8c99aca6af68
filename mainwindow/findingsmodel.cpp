/*
 * Presents a check result as a flat table: the findings of all IDocs are laid end to end, and
 * firstRows_ holds the row where each IDoc's findings begin, so a row is mapped back to its
 * finding by binary search. SetResult replaces the whole result with a model reset and clears the
 * out-of-date mark. MarkOutOfDate greys the icons and text, prefixes the tooltips and retitles the
 * message column until the next SetResult.
 */
#include "findingsmodel.h"

#include <QBrush>
#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <limits>

namespace varnel {

namespace {

// Put before each tooltip while the findings are marked out of date.
const char* const kOutOfDate = "Out of date: the IDoc was changed after this check; F7 checks it again";

// The record column: the line, and the SEGNUM as the tree's segment row shows
// it (a number without its leading zeros).
QString FindingRecordText(const TFinding& finding) {
  QString text = QStringLiteral("line %1").arg(finding.Record);
  const QString segnum = QString::fromStdString(finding.Segnum).trimmed();
  if (segnum.isEmpty()) return text;
  bool number = false;
  const qlonglong value = segnum.toLongLong(&number);
  return text + QStringLiteral(", SEGNUM ") + (number && value >= 0 ? QString::number(value) : segnum);
}

QString FindingCodeText(const TFinding& finding) {
  return QString::fromUtf8(SeverityName(finding.Severity).data()) + QStringLiteral(": ") +
         QString::fromUtf8(CodeName(finding.Code).data());
}

}  // namespace

TFindingsModel::TFindingsModel(QIcon error, QIcon warning, QObject* parent)
    : QAbstractTableModel(parent), error_(std::move(error)), warning_(std::move(warning)) {}

void TFindingsModel::SetResult(TCheckResult result) {
  SetResult(std::make_shared<const TCheckResult>(std::move(result)));
}

void TFindingsModel::SetResult(std::shared_ptr<const TCheckResult> result) {
  beginResetModel();
  // A null result becomes an empty one, so result_ is never null.
  result_ = result ? std::move(result) : std::make_shared<const TCheckResult>();
  firstRows_.clear();
  firstRows_.reserve(result_->IDocs.size());
  // A view counts rows in int: findings past its reach are not listed.
  constexpr size_t kMostRows = static_cast<size_t>(std::numeric_limits<int>::max());
  size_t rows = 0;
  for (const TIDocFindings& idoc : result_->IDocs) {
    firstRows_.push_back(static_cast<int>(rows));
    rows = std::min(kMostRows, rows + idoc.Findings.size());
  }
  rows_ = static_cast<int>(rows);
  outOfDate_ = false;
  endResetModel();
  // The message header's text depends on outOfDate_, which was just cleared.
  emit headerDataChanged(Qt::Horizontal, ColumnMessage, ColumnMessage);
}

void TFindingsModel::Clear() { SetResult(TCheckResult()); }

const TFinding& TFindingsModel::FindingAt(int row) const {
  // The last IDoc whose first row is at or before `row`; IDocs without
  // findings share their first row with the next one and are passed over.
  const auto next = std::upper_bound(firstRows_.begin(), firstRows_.end(), row);
  // With firstRows_ {0, 3, 3}, row 3 finds the end, one back gives IDoc 2 and its finding 0; row 2
  // gives IDoc 0 and its finding 2. Needs a row below rows_.
  const auto idoc = static_cast<size_t>(next - firstRows_.begin() - 1);
  return result_->IDocs[idoc].Findings[static_cast<size_t>(row - firstRows_[idoc])];
}

void TFindingsModel::MarkOutOfDate() {
  // A second call sends no signals.
  if (outOfDate_) return;
  outOfDate_ = true;
  if (rows_ > 0) {
    // Only the roles that depend on outOfDate_ are refreshed, over every row and column.
    emit dataChanged(index(0, 0), index(rows_ - 1, ColumnCount - 1),
                     {Qt::ForegroundRole, Qt::DecorationRole, Qt::ToolTipRole});
  }
  emit headerDataChanged(Qt::Horizontal, ColumnMessage, ColumnMessage);
}

int TFindingsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int TFindingsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QIcon TFindingsModel::IconOf(const TFinding& finding) const {
  const bool error = finding.Severity == TSeverity::Error;
  if (!outOfDate_) return error ? error_ : warning_;
  QIcon& grey = error ? greyError_ : greyWarning_;
  // The grey icons are made once, from the disabled mode at 16 by 16, and kept for later calls.
  if (grey.isNull()) {
    const QIcon& icon = error ? error_ : warning_;
    grey = QIcon(icon.pixmap(QSize(16, 16), QIcon::Disabled));
  }
  return grey;
}

QVariant TFindingsModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const TFinding& finding = FindingAt(index.row());
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      switch (column) {
        case ColumnRecord:
          return FindingRecordText(finding);
        case ColumnSegment:
          return QString::fromStdString(finding.Segment);
        case ColumnField:
          return QString::fromStdString(finding.Field);
        case ColumnMessage:
          return QString::fromStdString(finding.Message);
        default:
          return {};
      }
    case Qt::DecorationRole:
      return column == ColumnSeverity ? QVariant(IconOf(finding)) : QVariant();
    case Qt::ToolTipRole: {
      QString tip;
      if (column == ColumnSeverity) {
        tip = FindingCodeText(finding);
      } else if (column == ColumnMessage) {
        tip = QString::fromStdString(finding.Message);
      } else {
        return {};
      }
      return outOfDate_ ? QString::fromLatin1(kOutOfDate) + QLatin1Char('\n') + tip : tip;
    }
    case Qt::ForegroundRole:
      // An empty value leaves the view's own colour for current findings.
      return outOfDate_ ? QVariant(QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text)) : QVariant();
    case RecordRole:
      // The record number as a number, for callers that go to the record.
      return static_cast<qlonglong>(finding.Record);
    default:
      return {};
  }
}

QVariant TFindingsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case ColumnRecord:
      return QStringLiteral("Record");
    case ColumnSegment:
      return QStringLiteral("Segment");
    case ColumnField:
      return QStringLiteral("Field");
    case ColumnMessage:
      return outOfDate_ ? QStringLiteral("Message (out of date: F7 checks again)") : QStringLiteral("Message");
    default:
      return {};
  }
}

Qt::ItemFlags TFindingsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace varnel
