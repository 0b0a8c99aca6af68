/*
 * Shows each error in one modal critical box over the active window, with the message text decoded
 * and its line breaks made real.
 */
#include "errorbox.h"

#include <QApplication>
#include <QMessageBox>

#include "guiconvert.h"

namespace varnel {

QString ExceptionText(const std::exception& error) { return WithLineBreaks(FromCoreText(error.what())); }

void ShowErrorMessage(const QString& message, const QString& where) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Varnel"), message, QMessageBox::Ok,
                  QApplication::activeWindow());
  if (!where.isEmpty()) box.setInformativeText(where);
  box.exec();
}

void ShowCurrentException() {
  try {
    // Rethrows the exception being handled so that each catch can pick the most specific type;
    // called outside a catch, this terminates the program.
    throw;
  } catch (const EVarnelLocatedError& error) {
    ShowErrorMessage(ExceptionText(error), error.Where());
  } catch (const std::exception& error) {
    ShowErrorMessage(ExceptionText(error));
  } catch (...) {
    ShowErrorMessage(QStringLiteral("An unknown error stopped the command."));
  }
}

}  // namespace varnel
