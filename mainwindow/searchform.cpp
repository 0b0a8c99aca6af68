/*
 * Builds the search dialog as a fixed-size form with each widget placed by hand: a labelled text
 * field, Ok and Cancel buttons, and two check boxes. Ok accepts the dialog and Cancel rejects it,
 * so the caller can tell from exec() which one ended it and then read the public widgets.
 */
#include "searchform.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "guiconvert.h"

namespace varnel {

TfrmSearch::TfrmSearch(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmSearch"));
  setWindowTitle(QStringLiteral("Search"));
  setFont(DesignFont(11));
  // The layout uses absolute coordinates, so the size is fixed to keep them matching the window.
  setFixedSize(330, 103);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  lblSearch = new QLabel(QStringLiteral("Search for"), this);
  lblSearch->setObjectName(QStringLiteral("lblSearch"));
  lblSearch->move(8, 20);

  edtSearch = new QLineEdit(this);
  edtSearch->setObjectName(QStringLiteral("edtSearch"));
  edtSearch->setGeometry(72, 16, 249, 21);
  lblSearch->setBuddy(edtSearch);

  btnOk = new QPushButton(QStringLiteral("Ok"), this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setGeometry(72, 71, 75, 25);
  // As the default button, Ok takes Enter from the text field, so Enter accepts the search.
  btnOk->setDefault(true);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);

  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setGeometry(160, 71, 75, 25);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  chkSearchFields = new QCheckBox(QStringLiteral("Search in field names"), this);
  chkSearchFields->setObjectName(QStringLiteral("chkSearchFields"));
  chkSearchFields->setGeometry(8, 47, 185, 17);
  chkSearchFields->setChecked(false);

  chkIgnoreCase = new QCheckBox(QStringLiteral("Ignore case"), this);
  chkIgnoreCase->setObjectName(QStringLiteral("chkIgnoreCase"));
  chkIgnoreCase->setGeometry(200, 47, 121, 17);
  chkIgnoreCase->setChecked(false);

  // Tab moves from the text through the buttons to the check boxes.
  setTabOrder(edtSearch, btnOk);
  setTabOrder(btnOk, btnCancel);
  setTabOrder(btnCancel, chkSearchFields);
  setTabOrder(chkSearchFields, chkIgnoreCase);
  // Focus starts in the text field, so typing goes straight into the search text.
  edtSearch->setFocus();
}

}  // namespace varnel
