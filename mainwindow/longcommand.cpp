/*
 * Runs the window's long commands. A TLongCommand on the stack calls Begin on the shared
 * TLongCommands, and its destructor calls End; the depth counter makes nested commands join the
 * outermost one. While any runs, an application-wide event filter swallows user input for the
 * window, or for the dialog the command started from, except the Cancel button, and Esc there
 * requests a cancel. Progress callbacks add up units and pass only some reports to Report, which
 * shows and moves the bar, lets events in now and then, and throws ECancelled for a cancel
 * requested before Commit.
 */
#include "longcommand.h"

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QWidget>

#include "sapdata.h"

namespace varnel {

namespace {

QColor LongCommandColor(TLongCommandKind kind) {
  switch (kind) {
    case TLongCommandKind::Read:
      return {0, 0, 128};
    case TLongCommandKind::Check:
      return {0, 128, 0};
    case TLongCommandKind::Renumber:
      return {0, 128, 128};
    case TLongCommandKind::Save:
      return {128, 0, 128};
    case TLongCommandKind::Search:
      return {128, 128, 128};
    case TLongCommandKind::Segment:
      return {128, 0, 0};
    case TLongCommandKind::Compare:
      return {128, 128, 0};
    case TLongCommandKind::Export:
      return {0, 0, 255};
    case TLongCommandKind::Replace:
      return {255, 0, 255};
    case TLongCommandKind::View:
      return {0, 160, 0};
  }
  // Reached only for a value outside the enumerators.
  return {0, 0, 128};
}

// The events a user makes; while a command runs those meant for the window go nowhere.
bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---------------------------------------------------------------- TLongCommands

TLongCommands::TLongCommands(TfrmMain& window) : QObject(&window), window_(window) {
  connect(window_.btnCancel, &QPushButton::clicked, this, [this] { RequestCancel(); });
}

TLongCommands::~TLongCommands() {
  // End removes the filter only when depth_ falls back to zero, so an object destroyed while a
  // command is open removes it here.
  if (depth_ > 0) qApp->removeEventFilter(this);
}

void TLongCommands::RequestCancel() {
  // A press after Commit is ignored, so the button cannot stop a command that has begun to change
  // things.
  if (depth_ == 0 || committed_) return;
  cancelRequested_ = true;
  window_.btnCancel->setEnabled(false);
}

void TLongCommands::Begin(TLongCommandKind kind, const QString& name) {
  // Only the outermost Begin resets the state; nested ones just raise depth_ and share the outer
  // command's name, clock, bar and cancel.
  if (depth_++ > 0) return;
  name_ = name;
  cancelRequested_ = false;
  committed_ = false;
  shown_ = false;
  lastEvents_ = 0;
  // 1 sends the command's first progress report straight to Report.
  countdown_ = 1;
  pending_ = 0;
  // Reentered compares against this, so a command started from an event loop the running command
  // opens (a dialog) is refused.
  loopLevel_ = QThread::currentThread()->loopLevel();
  // A modal dialog is open only when the command runs from it: the window
  // itself is blocked by it.
  QWidget* modal = QApplication::activeModalWidget();
  dialog_ = modal && modal != &window_ ? modal : nullptr;
  clock_.start();
  window_.btnCancel->setEnabled(true);
  window_.SetProgressEndColor(LongCommandColor(kind));
  window_.ProgressFileRead->setValue(0);
  qApp->installEventFilter(this);
}

void TLongCommands::End() {
  if (--depth_ > 0) return;
  qApp->removeEventFilter(this);
  window_.ProgressFileRead->setValue(window_.ProgressFileRead->minimum());
  window_.ProgressFileRead->hide();
  window_.btnCancel->hide();
  window_.LayoutControls();
  name_.clear();
  dialog_ = nullptr;
  cancelRequested_ = false;
  committed_ = false;
  shown_ = false;
}

void TLongCommands::Show() {
  shown_ = true;
  // A cancel requested or a Commit made before the bar appeared keeps the button disabled.
  window_.btnCancel->setEnabled(!committed_ && !cancelRequested_);
  window_.btnCancel->show();
  window_.ProgressFileRead->show();
  window_.LayoutControls();
}

void TLongCommands::Report(int64_t step, int64_t total) {
  if (depth_ == 0) return;
  // A new phase drops what the last one left, and its first unit moves the bar.
  countdown_ = reportHook_ || step < 0 ? 1 : kReportsPerLook;
  // Units gathered since the last look move the bar at once; a phase start (step -1) drops them.
  if (step >= 0) step += pending_;
  pending_ = 0;
  const int64_t now = clock_.elapsed();
  if (!shown_ && now >= showDelay_) Show();
  // The bar would draw each of its moves there and then, a few hundred times
  // a phase, at more cost than the work on a large file: it is drawn when
  // events are let in, once for all its moves since.
  QWidget& bar = *window_.ProgressFileRead;
  bar.setUpdatesEnabled(false);
  window_.IDocFileProgress(step, total);
  bar.setUpdatesEnabled(true);  // asks for the one drawing
  int64_t after = now;
  if (reportHook_) {
    reportHook_();
    // The hook's own time counts towards the next round of events.
    after = clock_.elapsed();
  }
  if (after - lastEvents_ >= kEventsEvery) {
    lastEvents_ = after;
    LetEventsIn();
  }
  // Checked after events were let in, so an Esc handled in this round stops the command at this
  // same report.
  if (cancelRequested_ && !committed_) throw ECancelled();
}

void TLongCommands::LetEventsIn() {
  if (depth_ == 0) return;
  struct TInEvents {
    bool& flag;
    explicit TInEvents(bool& f) : flag(f) { flag = true; }
    ~TInEvents() { flag = false; }
  } inEvents(inEvents_);
  QCoreApplication::processEvents();
}

void TLongCommands::Commit() {
  // The last point where a pending cancel is heard; after this every cancel request is ignored.
  if (cancelRequested_ && !committed_) throw ECancelled();
  committed_ = true;
  window_.btnCancel->setEnabled(false);
}

bool TLongCommands::Reentered() const {
  return depth_ > 0 && (inEvents_ || QThread::currentThread()->loopLevel() > loopLevel_);
}

bool TLongCommands::HoldsBack(QObject* receiver) const {
  QWidget* widget = nullptr;
  for (QObject* object = receiver; object && !widget; object = object->parent())
    widget = qobject_cast<QWidget*>(object);
  if (!widget || widget == window_.btnCancel) return false;
  // A menu of the window (the owner of its commands' shortcuts) is a window
  // of its own that belongs to it.
  QWidget* top = widget->window();
  while (top->windowType() == Qt::Popup && top->parentWidget()) top = top->parentWidget()->window();
  return KeepsOpen(top);
}

bool TLongCommands::KeepsOpen(const QObject* window) const {
  // dialog_ turns null once the dialog is destroyed, so a destroyed dialog never matches.
  return window == &window_ || (dialog_ && window == dialog_.data());
}

bool TLongCommands::eventFilter(QObject* watched, QEvent* event) {
  if (depth_ == 0) return false;
  const QEvent::Type type = event->type();
  if (type == QEvent::Close && KeepsOpen(watched)) {
    event->ignore();
    window_.lblNotice->setText(
        QStringLiteral("%1 is running: cancel it (Esc) before closing the window").arg(name_));
    return true;
  }
  // Events that are not input, and input for the Cancel button or for dialogs the command opened,
  // pass on.
  if (!IsUserInput(type) || !HoldsBack(watched)) return false;
  if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride) &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    // The Esc event is still swallowed; a second call from the paired KeyPress and
    // ShortcutOverride only sets the same flag again.
    RequestCancel();
  }
  return true;
}

// ---------------------------------------------------------------- TLongCommand

TLongCommand::TLongCommand(TLongCommands& commands, TLongCommandKind kind, const QString& name)
    : commands_(commands), name_(name) {
  // A refused command never calls Begin, so its destructor must not call End.
  if (commands_.Reentered()) {
    refused_ = true;
    commands_.window_.NoticeLabel()->setText(
        QStringLiteral("%1 refused: %2 is running (Esc cancels it)").arg(name_, commands_.RunningName()));
    return;
  }
  // Read before Begin raises depth_: only the command that found none running catches the cancel
  // in Run.
  outermost_ = !commands_.Running();
  commands_.Begin(kind, name_);
}

TLongCommand::~TLongCommand() {
  if (!refused_) commands_.End();
}

TIDocProgressEvent TLongCommand::Progress() const {
  // With reporting off the work gets an empty callback and so never reaches Report or its cancel.
  if (!commands_.reporting_) return {};
  TLongCommands* commands = &commands_;
  return [commands](int64_t step, int64_t total) {
    // With countdown_ at 256 and one unit per report, the first 255 only add to pending_ and the
    // 256th calls Report with 1, which becomes 256; a phase start always goes to Report.
    if (step >= 0 && --commands->countdown_ > 0) {
      commands->pending_ += step;
      return;
    }
    commands->Report(step, total);
  };
}

void TLongCommand::Commit() { commands_.Commit(); }

void TLongCommand::LetEventsIn() {
  commands_.LetEventsIn();
  if (commands_.cancelRequested_ && !commands_.committed_) throw ECancelled();
}

void TLongCommand::TellCancelled() {
  // Called from Run's catch while this object lives, so End has not yet cleared the name.
  commands_.window_.NoticeLabel()->setText(QStringLiteral("%1 cancelled").arg(commands_.RunningName()));
}

}  // namespace varnel
