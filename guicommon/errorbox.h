#pragma once
// The application's one error box: every error that ends a command or an event
// handler is shown here, and the program goes on.
#include <QString>

#include <exception>
#include <string>

#include "varnelerror.h"

namespace varnel {

// An error of the system with the place where it happened (the file and the
// record being read); what() is the message unchanged, the place is shown
// beneath it.
class EVarnelLocatedError : public EVarnelError {
 public:
  EVarnelLocatedError(const std::string& message, QString where) : EVarnelError(message), where_(std::move(where)) {}
  [[nodiscard]] const QString& Where() const { return where_; }

 private:
  QString where_;
};

// Shows `message` in a critical message box over the active window, with
// `where` beneath it when given.
void ShowErrorMessage(const QString& message, const QString& where = QString());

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
