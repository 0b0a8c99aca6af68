#pragma once
// The application object: an error thrown by any event handler ends up in the
// one error box, and the program goes on.
#include <QApplication>

namespace varnel {

class TVarnelApplication : public QApplication {
  Q_OBJECT
 public:
  TVarnelApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace varnel
