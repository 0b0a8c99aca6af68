#pragma once
// Edit > Replace in fields...: the selector of `varnel-cli set` (segment with
// filters, field, IDoc conditions) and the value. The dialog stays open while
// the change is refused, so that the user can mend what the message names.
#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QLineEdit;

namespace varnel {

class TReplaceDialog : public QDialog {
  Q_OBJECT
 public:
  // `apply` gets the assignment (SEGMENT[FILTER].FIELD=VALUE) and the
  // conditions (SEGMENT.FIELD=VALUE) as typed and returns why nothing was
  // changed; an empty text closes the dialog.
  using TApply = std::function<QString(const QString& assignment, const QStringList& conditions)>;
  TReplaceDialog(QWidget* parent, TApply apply);

  QLineEdit* edtSegment = nullptr;  // E1EDKA1, E2EDKA1003, EDI_DC40, with [FIELD=VALUE] filters
  QLineEdit* edtField = nullptr;
  QLineEdit* edtValue = nullptr;
  QLineEdit* edtWhere = nullptr;  // conditions on the IDoc, separated by ';'

  // The assignment and the conditions as the entries give them.
  [[nodiscard]] QString Assignment() const;
  [[nodiscard]] QStringList Conditions() const;

 private:
  void Apply();
  TApply apply_;
};

}  // namespace varnel
