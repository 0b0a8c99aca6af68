#pragma once
// The window shown while the program starts: a picture and the contact address.
#include <QWidget>

class QLabel;

namespace varnel {

class TfrmSplash : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmSplash(QWidget* parent = nullptr);

  QLabel* imgSplash = nullptr;
  QLabel* lblEMail = nullptr;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace varnel
