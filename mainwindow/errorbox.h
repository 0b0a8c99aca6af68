#pragma once
// The application's one error box: every error that ends a command or an event
// handler is shown here, and the program goes on.
#include <QString>

#include <exception>

namespace varnel {

// Shows `message` in a critical message box over the active window.
void ShowErrorMessage(const QString& message);

// Shows the exception that is being handled; call from a catch block.
void ShowCurrentException();

// The message of an exception as text for the user: UTF-8 where it is valid,
// else single-byte text; the system's "\r" line breaks become real ones.
[[nodiscard]] QString ExceptionText(const std::exception& error);

// Runs `command`, showing any error it raises in the error box. For handlers
// connected to signals, which must not let exceptions into the toolkit.
template <typename F>
void RunGuarded(F&& command) {
  try {
    command();
  } catch (...) {
    ShowCurrentException();
  }
}

}  // namespace varnel
