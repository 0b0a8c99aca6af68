// The save dialog, a fixed-size form laid out as the window's other forms.
#include "sapsaveidoc.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

#include "guiconvert.h"

namespace varnel {

// ---------------------------------------------------------------- dialog

void TBreakLabel::paintEvent(QPaintEvent* /*event*/) {
  // Only the painted copy is converted, so text() still returns the string with its "\r" breaks as
  // it was set.
  const QString shown = WithLineBreaks(text());
  QPainter painter(this);
  // drawItemText takes one flags value, so the word-wrap flag is merged into the alignment bits.
  const int flags = static_cast<int>(alignment()) | (wordWrap() ? static_cast<int>(Qt::TextWordWrap) : 0);
  style()->drawItemText(&painter, contentsRect(), flags, palette(), isEnabled(), shown, foregroundRole());
}

TfrmSaveIDoc::TfrmSaveIDoc(QWidget* owner, const QString& fileName, const std::string& delimiter)
    : QDialog(owner), delimiter_(delimiter) {
  setObjectName(QStringLiteral("frmSaveIDoc"));
  setWindowTitle(QStringLiteral("Save"));
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(8);
  setFont(font);
  // 322 x 168 with the frame; the frame takes 8 x 34 of it.
  setFixedSize(322 - 8, 168 - 34);

  lblInfo = new TBreakLabel(this);
  lblInfo->setObjectName(QStringLiteral("lblInfo"));
  lblInfo->setGeometry(8, 8, 297, 41);
  lblInfo->setWordWrap(true);
  lblInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The overwrite warning depends on whether the file exists when the dialog is built; the "\r"
  // before it becomes a line break when TBreakLabel paints.
  lblInfo->setText(QStringLiteral("Save data to ") + fileName +
                   (QFileInfo::exists(fileName) ? QStringLiteral("\r(Existing file will be overwritten)") : QString()));

  lblDelimiter = new QLabel(QStringLiteral("Delimiter"), this);
  lblDelimiter->setObjectName(QStringLiteral("lblDelimiter"));
  lblDelimiter->move(8, 68);

  cbxDelimiter = new QComboBox(this);
  cbxDelimiter->setObjectName(QStringLiteral("cbxDelimiter"));
  cbxDelimiter->setEditable(false);
  cbxDelimiter->setGeometry(88, 64, 145, cbxDelimiter->sizeHint().height());
  for (const TDelimiterName& choice : DelimiterNames) {
    cbxDelimiter->addItem(QString::fromLatin1(choice.Shown.data(), static_cast<qsizetype>(choice.Shown.size())));
  }
  // DelimiterChoiceIndex returns 0 when the delimiter matches no entry's Text, so an unknown
  // delimiter selects the first entry.
  cbxDelimiter->setCurrentIndex(DelimiterChoiceIndex(delimiter));
  lblDelimiter->setBuddy(cbxDelimiter);

  // The format: a flat file with the delimiter above, or IDoc-XML.
  setFixedSize(322 - 8, 168 - 34 + 28);
  // The format row sits 28 pixels below the delimiter row, and the form grew by the same 28 to
  // make room for it.
  lblFormat = new QLabel(QStringLiteral("Format"), this);
  lblFormat->setObjectName(QStringLiteral("lblFormat"));
  lblFormat->move(8, 96);
  cbxFormat = new QComboBox(this);
  cbxFormat->setObjectName(QStringLiteral("cbxFormat"));
  cbxFormat->setGeometry(88, 92, 145, cbxFormat->sizeHint().height());
  for (const char* format : Formats) cbxFormat->addItem(QString::fromLatin1(format));
  lblFormat->setBuddy(cbxFormat);
  // The delimiter list is enabled only for "Flat file" (index 0); this also runs when the
  // four-argument constructor sets the format index.
  connect(cbxFormat, &QComboBox::currentIndexChanged, this,
          [this](int index) { cbxDelimiter->setEnabled(index == 0); });

  btnSave = new QPushButton(QStringLiteral("Save"), this);
  btnSave->setObjectName(QStringLiteral("btnSave"));
  // At y = 104 + 28 = 132 the buttons sit below the format row that was added.
  btnSave->setGeometry(8, 104 + 28, 75, 25);
  btnSave->setDefault(true);
  connect(btnSave, &QPushButton::clicked, this, &QDialog::accept);

  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setGeometry(88, 104 + 28, 75, 25);
  btnCancel->setAutoDefault(false);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  // Tab goes Save, Cancel, delimiter, format.
  setTabOrder(btnSave, btnCancel);
  setTabOrder(btnCancel, cbxDelimiter);
  setTabOrder(cbxDelimiter, cbxFormat);
  btnSave->setFocus();
}

const char* const TfrmSaveIDoc::Formats[2] = {"Flat file", "IDoc-XML"};

TfrmSaveIDoc::TfrmSaveIDoc(QWidget* owner, const QString& fileName, const std::string& delimiter, bool xml)
    : TfrmSaveIDoc(owner, fileName, delimiter) {
  // Choosing index 1 here fires currentIndexChanged, which disables the delimiter list.
  cbxFormat->setCurrentIndex(xml ? 1 : 0);
}

// Index 1 is "IDoc-XML" in Formats.
bool TfrmSaveIDoc::SaveAsXml() const { return cbxFormat->currentIndex() == 1; }

void TfrmSaveIDoc::FormClose() {
  const int index = cbxDelimiter->currentIndex();
  // currentIndex() is -1 when nothing is selected; the range check then keeps the delimiter the
  // dialog was opened with.
  if (index >= 0 && index < DelimiterChoiceCount) delimiter_ = DelimiterNames[static_cast<size_t>(index)].Text;
}

void TfrmSaveIDoc::done(int result) {
  // Esc, the close button and both buttons all end here.
  FormClose();
  // FormClose runs before QDialog::done, so Delimiter() already holds the selected entry when the
  // dialog returns, whether it was accepted or rejected.
  QDialog::done(result);
}

}  // namespace varnel
