// Files dropped on the main window: each one that exists is read with the Read
// command, as if its path had been typed; attachments arrive as temporary
// copies that the dropper deletes when the drop handler returns.
#include <QLineEdit>

#include "errorbox.h"
#include "fileservices.h"
#include "guiconvert.h"
#include "sapdata.h"
#include "shelldropper_qt.h"

namespace varnel {

void TfrmMain::CreateDropTarget() {
  dropper_ = std::make_unique<TQtShellDropper>();
  TShellDropper& dropper = dropper_->Dropper();
  dropper.OnDragEnter = [this](TControl* sender, const TDropRec& rec, bool& accept) {
    DropperAccept(sender, rec, accept);
  };
  dropper.OnDragOver = dropper.OnDragEnter;
  dropper.OnDrop = [this](TControl* sender, const TDropRec& rec) { DropperDrop(sender, rec); };
  TDropControl& item = dropper.Controls().Add();
  item.SetControl(TQtShellDropper::ToControl(this));
  item.SetEnabled(true);
  // The file name box would take a dropped file's path as text; a file dropped
  // there is read like one dropped anywhere else on the window.
  EditFileName->setAcceptDrops(false);
}

void TfrmMain::DropperAccept(TControl* /*Sender*/, const TDropRec& /*DropRec*/, bool& Accept) {
  // Every drag is welcome, except during a read: a drop then could not be read
  // and would be lost without a word.
  Accept = !ReadRunning();
}

void TfrmMain::DropperDrop(TControl* /*Sender*/, const TDropRec& DropRec) {
  for (const std::string& path : DropRec.Files) {
    if (ReadRunning()) break;
    if (!platform::FileExists(path)) continue;  // folders, drives, vanished files
    EditFileName->setText(FromLocalPath(path));
    // A file that fails is shown on its own; the others are still read, and the
    // dropper still deletes the temporary copies.
    RunGuarded([this] { btnReadClick(); });
  }
  if (!DropRec.Skipped.empty()) {
    QString message;
    for (const TSkippedItem& item : DropRec.Skipped) {
      if (!message.isEmpty()) message += QLatin1Char('\n');
      message += QStringLiteral("The dropped item \"%1\" was not read: %2.")
                     .arg(FromLocalPath(item.Name), QString::fromStdString(item.Reason));
    }
    ShowErrorMessage(message);
  }
}

}  // namespace varnel
