// The main window's ways into the options dialog: Ctrl+O seen before any
// control gets it, the double-click on the status indicator, and the window
// menu's "&Options" command. The system menu exists only on Windows; elsewhere
// the same item, with the same command number, sits in the window's context
// menu and reaches VarnelWindowProc the same way.
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>

#include "aboutbox.h"
#include "errorbox.h"
#include "idoctreemodel.h"
#include "sapdata.h"
#include "sapdef.h"
#include "sapoptions.h"

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <QAbstractNativeEventFilter>
#include <windows.h>
#endif

namespace varnel {

namespace {

// Sees every key of the window before the focused control does.
class TKeyPreview : public QObject {
 public:
  explicit TKeyPreview(TfrmMain& window) : QObject(&window), window_(window) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
    if (!watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != &window_) return false;
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    if (type == QEvent::ShortcutOverride) {
      // Claims the keys it takes, so that no shortcut of a control acts on them first.
      if (IsOptionsKey(keyEvent->key(), keyEvent->modifiers())) keyEvent->accept();
      return false;
    }
    int key = keyEvent->key();
    RunGuarded([&] { window_.FormKeyDown(key, keyEvent->modifiers()); });
    // A key set to 0 is taken: no control sees it and no character is typed.
    return key == 0;
  }

 private:
  static bool IsOptionsKey(int key, Qt::KeyboardModifiers shift) {
    return (shift & Qt::ControlModifier) && key == Qt::Key_O;
  }
  TfrmMain& window_;
};

#ifdef Q_OS_WIN
// Hands the window's system commands to VarnelWindowProc; the message then
// goes on to the window's own handling.
class TSysCommandHook : public QObject, public QAbstractNativeEventFilter {
 public:
  explicit TSysCommandHook(TfrmMain& window) : QObject(&window), window_(window) {}
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/) override {
    if (eventType != "windows_generic_MSG") return false;
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->hwnd != reinterpret_cast<HWND>(window_.winId()) || msg->message != WM_SYSCOMMAND) return false;
    TWindowMessage windowMessage{msg->message, static_cast<uintptr_t>(msg->wParam),
                                 static_cast<intptr_t>(msg->lParam)};
    RunGuarded([&] { window_.VarnelWindowProc(windowMessage); });
    return false;
  }

 private:
  TfrmMain& window_;
};
#endif

#ifndef Q_OS_WIN
const char* const kOptionsActionName = "actOptions";
#endif

}  // namespace

void TfrmMain::ShowOptions() {
  if (ReadRunning()) {
    // The rebuild on OK would have to wait for the read; better not to take
    // settings that could not be applied.
    throw EVarnelError("The options cannot be changed while an IDoc is being read; "
                       "try again when the read has finished.");
  }
  auto* dialog = findChild<TfrmOptions*>(QString(), Qt::FindDirectChildrenOnly);
  if (!dialog) dialog = new TfrmOptions(this);  // lives as long as the window

  TOptionsStart start;
  start.TreeFont = TreeFont();
  if (const TIDoc* definitions = DefinitionSet()) {
    start.CodePageInternal = definitions->CodePage().Internal;
    start.CodePageExternal = definitions->CodePage().External;
  }
  start.IDocActive = TreeModel->rowCount() > 0;
  if (dialog->Execute(start) == QDialog::Accepted) BuildDefinitionSet();
}

void TfrmMain::VarnelWindowProc(TWindowMessage& message) {
  if (message.Msg == SysCommandMessage && message.WParam == OptionsMenuCommand) ShowOptions();
  // The message then goes on to the window's own handling, which for this
  // command is nothing.
}

void TfrmMain::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
  if ((shift & Qt::ControlModifier) && key == Qt::Key_O) {
    key = 0;
    ShowOptions();
  }
}

void TfrmMain::InstallKeyPreview() { qApp->installEventFilter(new TKeyPreview(*this)); }

void TfrmMain::AppendOptionsMenuItem() {
#ifdef Q_OS_WIN
  if (HMENU menu = GetSystemMenu(reinterpret_cast<HWND>(winId()), FALSE)) {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, OptionsMenuCommand, L"&Options");
  }
#else
  auto* separator = new QAction(this);
  separator->setSeparator(true);
  auto* options = new QAction(QStringLiteral("&Options"), this);
  options->setObjectName(QLatin1String(kOptionsActionName));
  options->setData(QVariant::fromValue<qulonglong>(OptionsMenuCommand));
  addAction(separator);
  addAction(options);
  connect(addAction(QStringLiteral("&About Varnel")), &QAction::triggered, this, [this] { ShowAboutBox(this); });
  setContextMenuPolicy(Qt::ActionsContextMenu);
  // Until InstallWindowProc runs, the item is there but does nothing.
#endif
}

void TfrmMain::InstallWindowProc() {
#ifdef Q_OS_WIN
  qApp->installNativeEventFilter(new TSysCommandHook(*this));
#else
  auto* options = findChild<QAction*>(QLatin1String(kOptionsActionName), Qt::FindDirectChildrenOnly);
  if (!options) return;
  connect(options, &QAction::triggered, this, [this, options] {
    TWindowMessage message{SysCommandMessage, static_cast<uintptr_t>(options->data().toULongLong()), 0};
    RunGuarded([&] { VarnelWindowProc(message); });
  });
#endif
}

}  // namespace varnel
