/*
 * Builds and runs a modal rich-text message box with the program's version, icon and the Qt
 * versions.
 */
#include "aboutbox.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include "varnelversion.h"

namespace varnel {

void ShowAboutBox(QWidget* parent) {
  const QString version = QString::fromLatin1(kVersion);
  QMessageBox box(parent);
  box.setObjectName(QStringLiteral("AboutBox"));
  box.setWindowTitle(QStringLiteral("About Varnel"));
  box.setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
  box.setTextFormat(Qt::RichText);
  box.setText(QStringLiteral("<b>Varnel %1</b>").arg(version));
  // Shows the Qt version built against beside the one loaded at run time; the two differ when
  // other libraries are present.
  box.setInformativeText(QStringLiteral("Views and corrects SAP IDoc flat files.<br>"
                                        "Built with Qt %1; running on Qt %2.")
                             .arg(QStringLiteral(QT_VERSION_STR), QString::fromLatin1(qVersion())));
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

}  // namespace varnel
