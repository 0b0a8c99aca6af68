#pragma once
// File > Compare with...: the focused document against a second file, which
// joins the tree as a document of its own; the differences are marked in both
// (changed fields, segments only one side has), F8 and Shift+F8 step through
// them, and "Differences only" hides what is equal. The comparison itself is
// the core's (TIDocDiffer, TDiffMarks); this controller shows it.
#include <QDialog>
#include <QObject>
#include <QPersistentModelIndex>
#include <QString>

#include <memory>

#include "diffmarks.h"

class QAction;
class QCheckBox;
class QLineEdit;

namespace varnel {

class TfrmMain;
class TLongCommand;

// Row colours of a comparison: fields that differ, segments only the focused
// (A) side has, segments only the other side has.
inline const QColor ChangedColor(255, 228, 140);
inline const QColor RemovedColor(255, 190, 190);
inline const QColor AddedColor(190, 238, 190);

// What to compare the focused document with, and how.
class TCompareDialog : public QDialog {
  Q_OBJECT
 public:
  TCompareDialog(QWidget* parent, const QString& documentName, const QString& folder);
  QLineEdit* edtFile = nullptr;
  QLineEdit* edtIgnore = nullptr;  // field names, separated by commas or blanks
  QCheckBox* chkByDocnum = nullptr;
  [[nodiscard]] TDiffOptions Options() const;

 private:
  QString folder_;
};

class TCompareTool : public QObject {
  Q_OBJECT
 public:
  // Made by the window; adds nothing to it by itself (see InstallIDocTools).
  explicit TCompareTool(TfrmMain& window);
  ~TCompareTool() override;

  // The dialog, then the comparison with the file chosen (read first when no
  // document of the tree has that file).
  void CompareWith();
  // Compares the documents of nodes `a` and `b` and marks their differences,
  // as a long command; false (told) when a document cannot be made from its
  // nodes, or when the comparison was cancelled (the marks before stay).
  bool Compare(const QModelIndex& a, const QModelIndex& b, const TDiffOptions& options);
  // Focuses the next (or previous) difference of the focused side of the
  // comparison, from the focused node on; the status bar tells it.
  void Step(bool forward);
  // Hides the rows of both documents that hold no difference, or shows them again.
  void SetDifferencesOnly(bool on);
  // Ends the comparison: marks and hidden rows go; `why` goes to the status bar.
  void Clear(const QString& why = QString());

  [[nodiscard]] bool Active() const { return marks_ != nullptr; }
  [[nodiscard]] const TDiffMarks* Marks() const { return marks_.get(); }

  QAction* actDifferencesOnly = nullptr;  // set by InstallIDocTools

 private:
  bool Compare(TLongCommand& command, const QPersistentModelIndex& documentA, const QPersistentModelIndex& documentB,
               const TDiffOptions& options);
  void Filter(bool on);
  bool FilterRows(const QModelIndex& parent, TDiffSide side, bool on, bool hierarchy);
  // Ends the comparison when a compared document lost or gained segments or left the tree.
  void FollowStructure();
  [[nodiscard]] QString DifferenceText(const TDifference& d) const;

  TfrmMain& window_;
  // Shared with the model's row colours, which may outlive the tool as the window goes.
  std::shared_ptr<const TDiffMarks> marks_;
  QPersistentModelIndex docA_;
  QPersistentModelIndex docB_;
  int64_t keyA_ = -1;
  int64_t keyB_ = -1;
  int segmentsA_ = 0;
  int segmentsB_ = 0;
  uint32_t codePage_ = 0;
  bool differencesOnly_ = false;
  bool filtering_ = false;
};

}  // namespace varnel
