#pragma once
// The drop target on Qt: TQtShellDropper owns a TShellDropper and feeds it the
// drag events of the widgets registered in its Controls. The data of a drag is
// seen through TMimeDataObject: local files of text/uri-list are the file list,
// another URL is the address, and the Windows virtual-file formats are taken
// where Qt hands them over (one item; Qt asks for no item by index).
#include <QByteArray>
#include <QMetaObject>
#include <QObject>

#include <map>
#include <memory>

#include "shelldropper.h"

class QDropEvent;
class QMimeData;
class QWidget;

namespace varnel {

class TMimeDataObject : public IDropDataObject {
 public:
  // `mime` must outlive the object (it lives as long as the Qt event).
  explicit TMimeDataObject(const QMimeData& mime) : mime_(mime) {}

  // The names of the Windows formats as Qt offers them.
  static const QString FileGroupDescriptorFormat;
  static const QString FileContentsFormat;

  [[nodiscard]] std::string DragIdentity() const override;
  [[nodiscard]] bool HasFileList() const override;
  [[nodiscard]] bool HasURL() const override;
  std::optional<std::vector<std::string>> GetFileList() override;
  std::optional<std::u16string> GetURL() override;
  std::optional<std::string> GetFileGroupDescriptor() override;
  std::unique_ptr<IDropStream> GetFileContents(int32_t index) override;

 private:
  const QMimeData& mime_;
};

class TQtShellDropper : public QObject, public IDropPlatform {
  Q_OBJECT
 public:
  explicit TQtShellDropper(QObject* parent = nullptr);
  // Withdraws every registration before the widgets' state is touched again.
  ~TQtShellDropper() override;

  [[nodiscard]] TShellDropper& Dropper() { return *dropper_; }

  [[nodiscard]] static TControl* ToControl(QWidget* widget) { return reinterpret_cast<TControl*>(widget); }
  [[nodiscard]] static QWidget* ToWidget(TControl* control) { return reinterpret_cast<QWidget*>(control); }

 protected:
  // Errors that pass out of the dropper are shown in the error box: the drag
  // protocol of the system below must not see them.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // --- IDropPlatform
  bool RegisterDragDrop(TControl* control) override;
  bool RevokeDragDrop(TControl* control) override;
  [[nodiscard]] TControl* ControlUnderMouse() const override;
  [[nodiscard]] TControl* Parent(TControl* control) const override;
  [[nodiscard]] TPoint ScreenToClient(TControl* control, TPoint point) const override;
  void FreeNotification(TControl* control) override;
  void RemoveFreeNotification(TControl* control) override;

  void WidgetDestroyed(QWidget* widget);

  std::map<QObject*, int> registrations_;
  std::map<QObject*, std::pair<QMetaObject::Connection, int>> notifications_;
  QObject* dying_ = nullptr;  // a widget being destroyed: not to be touched
  std::unique_ptr<TShellDropper> dropper_;
};

}  // namespace varnel
