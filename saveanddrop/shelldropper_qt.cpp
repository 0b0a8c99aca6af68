/*
 * Connects Qt's drag events to the platform-neutral drop logic. TQtShellDropper is installed as an
 * event filter on each registered widget and turns DragEnter, DragMove, DragLeave and Drop into
 * calls on the TShellDropper it owns. The effect that comes back becomes Qt's accept or ignore.
 * For each enter and drop, the drag's data reaches the dropper wrapped in a TMimeDataObject made
 * on the stack, so the wrapper lives only as long as the Qt event. Registrations and destroy
 * notifications are counted per widget, and a widget's destruction clears both counts after the
 * dropper has been told.
 */
#include "shelldropper_qt.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cstring>

#include "errorbox.h"
#include "guiconvert.h"

namespace varnel {

// Qt names native clipboard formats that have no MIME type in this quoted form; these two carry
// the virtual-file descriptor and the contents of an item.
const QString TMimeDataObject::FileGroupDescriptorFormat =
    QStringLiteral("application/x-qt-windows-mime;value=\"FileGroupDescriptor\"");
const QString TMimeDataObject::FileContentsFormat =
    QStringLiteral("application/x-qt-windows-mime;value=\"FileContents\"");

namespace {

// The path as the system writes it, as if typed into the file name box.
std::string LocalPath(const QUrl& url) { return ToLocalPath(QDir::toNativeSeparators(url.toLocalFile())); }

// Contents fetched from the drag only when first read.
class TMimeStream : public IDropStream {
 public:
  // The stream keeps a reference to the drag's data, so it has to be read while the Qt event that
  // carries that data is still being handled.
  TMimeStream(const QMimeData& mime, QString format) : mime_(mime), format_(std::move(format)) {}
  bool Read(char* buffer, size_t size, size_t& bytesRead) override {
    // The first Read fetches the whole format at once; every later Read copies from the bytes
    // already held.
    if (!fetched_) {
      bytes_ = mime_.data(format_);
      fetched_ = true;
    }
    // The bytes left cap the copy, and at the end this gives 0, which ends a caller's read loop:
    // 10 bytes read with size 4 give 4, 4, 2, then 0.
    bytesRead = std::min(size, static_cast<size_t>(bytes_.size()) - position_);
    std::memcpy(buffer, bytes_.constData() + position_, bytesRead);
    position_ += bytesRead;
    // Never reports a failure: a format Qt cannot deliver comes back from data() as an empty array
    // and reads as an empty stream.
    return true;
  }

 private:
  const QMimeData& mime_;
  QString format_;
  QByteArray bytes_;
  bool fetched_ = false;
  size_t position_ = 0;
};

// Maps only three buttons and three modifiers to keystate bits; anything else Qt reports, such as
// the meta key, is left out.
uint32_t KeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  uint32_t state = 0;
  if (buttons & Qt::LeftButton) state |= keystate::LeftButton;
  if (buttons & Qt::RightButton) state |= keystate::RightButton;
  if (buttons & Qt::MiddleButton) state |= keystate::MiddleButton;
  if (modifiers & Qt::ShiftModifier) state |= keystate::Shift;
  if (modifiers & Qt::ControlModifier) state |= keystate::Control;
  if (modifiers & Qt::AltModifier) state |= keystate::Alt;
  return state;
}

// Qt gives the drop position in the widget's own coordinates, while the dropper is handed screen
// coordinates, which ScreenToClient maps back.
TPoint ScreenPoint(const QWidget& widget, const QDropEvent& event) {
  const QPoint global = widget.mapToGlobal(event.position().toPoint());
  return {global.x(), global.y()};
}

// The dropper's answer as Qt's action. An action the source does not offer
// would make the drop fail, so the source's own proposal stands in for it.
void Answer(QDropEvent& event, uint32_t effect) {
  Qt::DropAction action = Qt::IgnoreAction;
  // When the dropper allows several effects, copy wins over move and move over link: an effect
  // with both copy and move bits becomes CopyAction.
  if (effect & DropEffectCopy)
    action = Qt::CopyAction;
  else if (effect & DropEffectMove)
    action = Qt::MoveAction;
  else if (effect & DropEffectLink)
    action = Qt::LinkAction;
  // No allowed effect refuses the drag outright, before the source's offer is consulted.
  if (action == Qt::IgnoreAction) {
    event.setDropAction(Qt::IgnoreAction);
    event.ignore();
    return;
  }
  // Example: the dropper chose copy but the source offers only move, so the drop goes ahead as the
  // source's proposed action.
  if (!(event.possibleActions() & action)) action = event.proposedAction();
  event.setDropAction(action);
  event.accept();
}

}  // namespace

// ---------------------------------------------------------------- the data

std::string TMimeDataObject::DragIdentity() const {
  // Qt hands every drag from another program over in one reused object, so the
  // identity is what the drag carries, not where it lives.
  QByteArray identity = mime_.formats().join(QLatin1Char('\n')).toUtf8();
  // After each present format, a zero byte and its bytes are appended, so two drags with the same
  // format names but different files get different identities.
  for (const QString& format : {QStringLiteral("text/uri-list"), FileGroupDescriptorFormat}) {
    if (!mime_.hasFormat(format)) continue;
    identity += '\0';
    identity += mime_.data(format);
  }
  return identity.toStdString();
}

// True when at least one URL is local; web links in the same list do not count.
bool TMimeDataObject::HasFileList() const {
  const QList<QUrl> urls = mime_.urls();
  return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

// A list that mixes local files and web links makes both this and HasFileList true.
bool TMimeDataObject::HasURL() const {
  const QList<QUrl> urls = mime_.urls();
  return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isValid() && !url.isLocalFile(); });
}

// Non-local URLs are skipped rather than failing the list; with no local file left, the result is
// no list at all rather than an empty one.
std::optional<std::vector<std::string>> TMimeDataObject::GetFileList() {
  std::vector<std::string> paths;
  for (const QUrl& url : mime_.urls()) {
    if (url.isLocalFile()) paths.push_back(LocalPath(url));
  }
  if (paths.empty()) return std::nullopt;
  return paths;
}

// Only the first valid non-local URL is returned, as UTF-16 text.
std::optional<std::u16string> TMimeDataObject::GetURL() {
  for (const QUrl& url : mime_.urls()) {
    if (url.isValid() && !url.isLocalFile()) return url.toString().toStdU16String();
  }
  return std::nullopt;
}

// The descriptor's raw bytes, zero bytes included, which FileGroupDescriptorNames parses.
std::optional<std::string> TMimeDataObject::GetFileGroupDescriptor() {
  if (!mime_.hasFormat(FileGroupDescriptorFormat)) return std::nullopt;
  return mime_.data(FileGroupDescriptorFormat).toStdString();
}

std::unique_ptr<IDropStream> TMimeDataObject::GetFileContents(int32_t index) {
  // Qt fetches the contents without an item index, which names the one item of
  // a group of one; the items of a larger group cannot be told apart.
  if (index != 0 || !mime_.hasFormat(FileContentsFormat)) return nullptr;
  const std::optional<std::string> descriptor = GetFileGroupDescriptor();
  // A group of two or more items, or one without a readable descriptor, yields no stream, so
  // HasVirtualFiles finds no virtual files in such a drag.
  if (!descriptor || FileGroupDescriptorNames(*descriptor).size() != 1) return nullptr;
  return std::make_unique<TMimeStream>(mime_, FileContentsFormat);
}

// ---------------------------------------------------------------- the widgets

TQtShellDropper::TQtShellDropper(QObject* parent) : QObject(parent), dropper_(std::make_unique<TShellDropper>(*this)) {}

// Runs the dropper's teardown while this object is still whole, with its maps and its QObject side
// intact, so any calls back into this platform find them.
TQtShellDropper::~TQtShellDropper() { dropper_.reset(); }

bool TQtShellDropper::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // Only the four drag events are handled here; every other event goes to the default filter.
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::DragLeave && type != QEvent::Drop) {
    return QObject::eventFilter(watched, event);
  }
  // Events of watched objects that hold no registration pass through to Qt untouched.
  if (!registrations_.contains(watched)) return QObject::eventFilter(watched, event);
  auto* widget = static_cast<QWidget*>(watched);
  try {
    // DragLeave carries neither data nor position, so it is answered before the cast to
    // QDropEvent, which DragEnter and DragMove events derive from.
    if (type == QEvent::DragLeave) {
      dropper_->DragLeave();
      return true;
    }
    auto& drop = static_cast<QDropEvent&>(*event);
    const uint32_t keyState = KeyState(drop.buttons(), drop.modifiers());
    uint32_t effect = DropEffectNone;
    if (type == QEvent::DragEnter) {
      // Made here, the data object lives only for this call, which keeps TMimeDataObject's rule
      // that the QMimeData outlive it.
      TMimeDataObject data(*drop.mimeData());
      dropper_->DragEnter(data, keyState, ScreenPoint(*widget, drop), effect);
    } else if (type == QEvent::DragMove) {
      // DragMove hands the dropper no data object, only the key state and the position.
      dropper_->DragOver(keyState, ScreenPoint(*widget, drop), effect);
    } else {
      TMimeDataObject data(*drop.mimeData());
      dropper_->Drop(data, keyState, ScreenPoint(*widget, drop), effect);
    }
    Answer(drop, effect);
  } catch (...) {
    // Any exception leaves the event ignored, so Qt treats the drag or drop as refused.
    event->ignore();
    ShowCurrentException();
  }
  // The drag events of registered widgets are always consumed, so the widget's own drag handlers
  // never see them.
  return true;
}

bool TQtShellDropper::RegisterDragDrop(TControl* control) {
  QWidget* widget = ToWidget(control);
  // Only a widget's first registration turns on drops and installs the filter; later ones just
  // raise the count, and the call always reports success.
  if (registrations_[widget]++ == 0) {
    widget->setAcceptDrops(true);
    widget->installEventFilter(this);
  }
  return true;
}

bool TQtShellDropper::RevokeDragDrop(TControl* control) {
  QWidget* widget = ToWidget(control);
  const auto it = registrations_.find(widget);
  if (it == registrations_.end()) return false;
  // The last revoke undoes both steps, but the widget being destroyed (dying_) is not called into,
  // and only its entry is removed.
  if (--it->second == 0) {
    registrations_.erase(it);
    if (widget != dying_) {
      widget->removeEventFilter(this);
      widget->setAcceptDrops(false);
    }
  }
  return true;
}

// Yields a null control where no widget of this application lies under the cursor.
TControl* TQtShellDropper::ControlUnderMouse() const { return ToControl(QApplication::widgetAt(QCursor::pos())); }

// A top-level widget has no parent widget, so this gives a null control.
TControl* TQtShellDropper::Parent(TControl* control) const { return ToControl(ToWidget(control)->parentWidget()); }

TPoint TQtShellDropper::ScreenToClient(TControl* control, TPoint point) const {
  const QPoint client = ToWidget(control)->mapFromGlobal(QPoint(point.X, point.Y));
  return {client.x(), client.y()};
}

// One connection to destroyed serves every request for the widget; the count lets the last
// RemoveFreeNotification disconnect it.
void TQtShellDropper::FreeNotification(TControl* control) {
  QWidget* widget = ToWidget(control);
  auto& [connection, count] = notifications_[widget];
  if (count++ == 0) {
    // By the time destroyed fires, the QWidget part is already torn down, so the captured pointer
    // is only passed on and used as a key.
    connection = connect(widget, &QObject::destroyed, this, [this, widget] { WidgetDestroyed(widget); });
  }
}

void TQtShellDropper::RemoveFreeNotification(TControl* control) {
  const auto it = notifications_.find(ToWidget(control));
  if (it == notifications_.end()) return;
  if (--it->second.second == 0) {
    disconnect(it->second.first);
    notifications_.erase(it);
  }
}

void TQtShellDropper::WidgetDestroyed(QWidget* widget) {
  // dying_ is set while the dropper is told, so any RevokeDragDrop it calls during the
  // notification lowers the count without touching the half-destroyed widget.
  dying_ = widget;
  dropper_->Notification(ToControl(widget), TOperation::Remove);
  dying_ = nullptr;
  // Entries left after the notification are erased whatever their counts, so a later widget at the
  // same address starts with no stale count.
  registrations_.erase(widget);
  notifications_.erase(widget);
}

}  // namespace varnel
