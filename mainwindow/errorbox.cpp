/*
 * Turns exceptions into text a user can read and shows them in a modal critical box over the
 * active window. ShowCurrentException rethrows the exception being handled to choose the message,
 * and adds the location of a located error as the box's second line.
 */
#include "errorbox.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringDecoder>

#include <string_view>

namespace varnel {

QString ExceptionText(const std::exception& error) {
  const std::string_view raw(error.what());
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(QByteArrayView(raw.data(), static_cast<qsizetype>(raw.size())));
  // Bytes that are not valid UTF-8 are taken as one character each, so a message in another
  // encoding still shows whole.
  if (utf8.hasError()) text = QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size()));
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

void ShowErrorMessage(const QString& message, const QString& where) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Varnel"), message, QMessageBox::Ok,
                  QApplication::activeWindow());
  if (!where.isEmpty()) box.setInformativeText(where);
  box.exec();
}

void ShowCurrentException() {
  try {
    // Only works inside a catch block; the located error is caught before std::exception, from
    // which it derives, or its location would be lost.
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
