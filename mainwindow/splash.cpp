/*
 * Builds the startup splash: a fixed-size frameless white window holding a picture of the
 * program's name over a blue gradient, with a contact label below it. The window is centred on the
 * primary screen and framed by a grey border. The picture is painted once into a pixmap when the
 * window is built, while the border is drawn on every paint after the base widget fills the white
 * background.
 */
#include "splash.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

#include "guiconvert.h"
#include "sapdata.h"

namespace varnel {

namespace {

// The picture is drawn rather than shipped: the program's name over a gradient
// in the colours of the progress bar.
QPixmap SplashPicture(const QSize& size) {
  // A new pixmap's contents are undefined; the gradient fill below covers every pixel before any
  // text is drawn.
  QPixmap pixmap(size);
  QPainter painter(&pixmap);
  QLinearGradient gradient(0, 0, size.width(), size.height());
  gradient.setColorAt(0, QColor(0, 0, 128));
  gradient.setColorAt(1, QColor(166, 202, 240));
  painter.fillRect(pixmap.rect(), gradient);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(Qt::white);
  QFont title(QStringLiteral("DejaVu Sans"));
  title.setPixelSize(64);
  title.setBold(true);
  painter.setFont(title);
  // The title band covers y 40 to 140 and the subtitle band y 140 to 200, so the two never overlap
  // inside the 287-pixel picture.
  painter.drawText(QRect(0, 40, size.width(), 100), Qt::AlignCenter, QStringLiteral("Varnel"));
  QFont subtitle(QStringLiteral("DejaVu Sans"));
  subtitle.setPixelSize(16);
  painter.setFont(subtitle);
  painter.drawText(QRect(0, 140, size.width(), 60), Qt::AlignCenter,
                   QStringLiteral("View and correct SAP IDoc flat files"));
  return pixmap;
}

}  // namespace

TfrmSplash::TfrmSplash(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("frmSplash"));
  // Not shown (there is no caption bar), but keeps it apart from the main window.
  setWindowTitle(QStringLiteral("Varnel starting"));
  setFixedSize(379, 318);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);

  imgSplash = new QLabel(this);
  imgSplash->setObjectName(QStringLiteral("imgSplash"));
  imgSplash->setGeometry(5, 4, 370, 287);
  imgSplash->setScaledContents(true);
  // The pixmap is drawn at exactly the label's size, so scaled contents never stretches it.
  imgSplash->setPixmap(SplashPicture(QSize(370, 287)));

  lblEMail = new QLabel(QString::fromLatin1(ContactAddress), this);
  lblEMail->setObjectName(QStringLiteral("lblEMail"));
  lblEMail->setFont(DesignFont(24));
  lblEMail->move(72, 286);
  lblEMail->adjustSize();

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // The window's centre is set to the centre of the screen's available area; without a primary
    // screen it stays where it is.
    move(screen->availableGeometry().center() - rect().center());
  }
}

void TfrmSplash::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  QPainter painter(this);
  QPen pen(Qt::gray);
  pen.setWidth(2);
  pen.setJoinStyle(Qt::MiterJoin);
  painter.setPen(pen);
  // Pulling the rectangle in by one pixel keeps the 2-pixel pen inside the widget; miter joins
  // keep the corners square.
  painter.drawRect(rect().adjusted(1, 1, -1, -1));
}

}  // namespace varnel
