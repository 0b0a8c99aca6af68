#pragma once
// Conversions between the core's text and Qt's, kept in one place so that every
// window, dialog and adapter converts the same way.
#include <QFont>
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

namespace varnel {

// A path as the core's file services take it (the file system's own bytes), and back.
[[nodiscard]] std::string ToLocalPath(const QString& path);
[[nodiscard]] QString FromLocalPath(const std::string& path);

// Text that the system writes with "\r" (or "\r\n") line breaks, with real ones.
[[nodiscard]] QString WithLineBreaks(QString text);

// Text from the core for the user: UTF-8 where it is valid, else single-byte text.
[[nodiscard]] QString FromCoreText(const std::string& text);

// Text in Windows code page `codePage` as Qt text, and back (a character the
// page cannot hold becomes its default character).
[[nodiscard]] QString FromCodePageText(std::string_view text, uint32_t codePage);
[[nodiscard]] std::string ToCodePageText(const QString& text, uint32_t codePage);

// The forms' design font at a pixel size, as the window and its dialogs lay out with it.
[[nodiscard]] QFont DesignFont(int pixelSize);

}  // namespace varnel
