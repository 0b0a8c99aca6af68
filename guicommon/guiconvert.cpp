/*
 * Converts text between the core's byte strings and Qt strings. Paths go through the file system's
 * encoding, core messages are read as UTF-8 with a single-byte fallback, and IDoc text passes
 * through a Windows code page via the platform helpers.
 */
#include "guiconvert.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>

#include "codepage.h"

namespace varnel {

std::string ToLocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString FromLocalPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

QString WithLineBreaks(QString text) {
  // Pairs are replaced first, so "\r\n" becomes one break rather than two.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

QString FromCoreText(const std::string& text) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString decoded = utf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  // Any invalid UTF-8 sequence makes the whole text read as Latin-1, so each byte still maps to
  // one character.
  if (utf8.hasError()) decoded = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  return decoded;
}

QString FromCodePageText(std::string_view text, uint32_t codePage) {
  const std::u16string wide = platform::MultiByteToWide(text, codePage);
  return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

std::string ToCodePageText(const QString& text, uint32_t codePage) {
  return platform::WideToMultiByte(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())), codePage);
}

QFont DesignFont(int pixelSize) {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelSize);
  return font;
}

}  // namespace varnel
