#pragma once
// The search dialog: the text to look for and whether field names are searched
// too. Made once and kept for the run, so the check box keeps its state from one
// search to the next; the window puts its last search text in before each use.
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace varnel {

class TfrmSearch : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmSearch(QWidget* parent = nullptr);

  QLabel* lblSearch = nullptr;
  QLineEdit* edtSearch = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;
  QCheckBox* chkSearchFields = nullptr;
  QCheckBox* chkIgnoreCase = nullptr;  // off: upper and lower case differ
};

}  // namespace varnel
