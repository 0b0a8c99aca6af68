/*
 * Wraps every event delivery so that an exception shows in the error box and the event counts as
 * unhandled.
 */
#include "application.h"

#include "errorbox.h"

namespace varnel {

TVarnelApplication::TVarnelApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TVarnelApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowCurrentException();
    return false;
  }
}

}  // namespace varnel
