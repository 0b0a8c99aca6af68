/*
 * Implements the owned item list, the controls that register with the windowing layer for drops,
 * and the dropper's side of the drag protocol. DragEnter loads only the names of what is dragged,
 * DragOver and DragLeave pass the held state to the handlers, and Drop loads the contents before
 * OnDrop and clears everything afterwards. All events share dropRec_, accept_, target_ and the
 * loaded level and identity, so DragEnter must run before DragOver, DragLeave or Drop of the same
 * drag.
 */
#include "shelldropper.h"

#include <sys/stat.h>

#include <filesystem>
#include <utility>

#include "varnelerror.h"

namespace varnel {

// ---------------------------------------------------------------- collections

TCollection::~TCollection() { Clear(); }

// at() throws std::out_of_range for a bad index before anything is moved, so the erase below only
// ever sees a valid position.
void TCollection::Delete(int index) {
  // The item leaves the list before its destructor runs, so that it never sees
  // itself half removed.
  std::unique_ptr<TCollectionItem> item = std::move(items_.at(static_cast<size_t>(index)));
  items_.erase(items_.begin() + index);
  item.reset();
}

// Deleting from the end means no item shifts, and each destructor runs after its item has left the
// list.
void TCollection::Clear() {
  while (!items_.empty()) Delete(Count() - 1);
}

TCollectionItem& TCollection::Append(std::unique_ptr<TCollectionItem> item) {
  items_.push_back(std::move(item));
  return *items_.back();
}

// The constructor is private, so this is the only way to make an item, and every item's owner is a
// TDropControls.
TDropControl& TDropControl::Create(TCollection& collection) {
  auto* drops = dynamic_cast<TDropControls*>(&collection);
  if (!drops) throw EVarnelError("Collection must be TDropControls.");
  return static_cast<TDropControl&>(collection.Append(std::unique_ptr<TDropControl>(new TDropControl(*drops))));
}

TDropControl::TDropControl(TDropControls& collection) : TCollectionItem(collection), owner_(collection) {}

// Clearing the wish first keeps SetControl(nullptr) from registering again; together they leave
// the platform with no registration or destruction notice for this item.
TDropControl::~TDropControl() {
  SetEnabled(false);
  SetControl(nullptr);
}

IDropPlatform& TDropControl::Platform() const { return owner_.Owner().Platform(); }

// The registered handle is kept apart from control_ so Withdraw revokes the control that was
// registered. A refused registration leaves registered_ false, and the next SetEnabled(true) or
// SetControl tries again.
void TDropControl::Register() {
  if (registered_ || !control_) return;
  if (Platform().RegisterDragDrop(control_)) {
    registered_ = true;
    registeredHandle_ = control_;
  }
}

// A refused revocation keeps the item registered, with its handle, so a later call can try again.
void TDropControl::Withdraw() {
  if (!registered_) return;
  if (Platform().RevokeDragDrop(registeredHandle_)) {
    registered_ = false;
    registeredHandle_ = nullptr;
  }
}

void TDropControl::SetEnabled(bool enabled) {
  enabledWish_ = enabled;
  if (enabled)
    Register();
  else
    Withdraw();
}

// The old control's registration and notice go before the pointer changes; the new control is
// registered only if the wish is still on.
void TDropControl::SetControl(TControl* control) {
  Withdraw();
  if (control_) Platform().RemoveFreeNotification(control_);
  control_ = control;
  if (control_) Platform().FreeNotification(control_);
  if (enabledWish_) Register();
}

TDropControls::~TDropControls() { Clear(); }

int TDropControls::IndexOfControl(const TControl* control) const {
  for (int i = 0; i < Count(); ++i) {
    if (Items(i).Control() == control) return i;
  }
  return -1;
}

// Walking backwards keeps Delete's shifting from skipping the item after a deleted one.
void TDropControls::RemoveControl(const TControl* control) {
  for (int i = Count() - 1; i >= 0; --i) {
    if (Items(i).Control() == control) Delete(i);
  }
}

// A child of a registered control counts too: the walk climbs through parents until one is the
// control of an enabled item.
TControl* TDropControls::ControlAtCursor() const {
  const IDropPlatform& platform = dropper_.Platform();
  for (TControl* control = platform.ControlUnderMouse(); control; control = platform.Parent(control)) {
    const int index = IndexOfControl(control);
    if (index >= 0 && Items(index).Enabled()) return control;
  }
  return nullptr;
}

// ---------------------------------------------------------------- the dropper

TShellDropper::TShellDropper(IDropPlatform& platform)
    : platform_(platform), controls_(std::make_unique<TDropControls>(*this)) {}

// unique_ptr::reset nulls controls_ before deleting the list, so a Notification raised while items
// withdraw finds no list to touch.
TShellDropper::~TShellDropper() {
  controls_.reset();
  DeleteTemporaryFiles();
}

// Insert operations are ignored.
void TShellDropper::Notification(TControl* control, TOperation operation) {
  if (operation == TOperation::Remove && controls_) controls_->RemoveControl(control);
  if (operation == TOperation::Remove && target_ == control) target_ = nullptr;
}

// accept_ starts as whether a known format was found, and the handler runs only when it is true,
// so OnDragEnter can refuse but not accept here.
void TShellDropper::DragEnter(IDropDataObject& data, uint32_t keyState, TPoint point, uint32_t& effect) {
  dropped_ = false;
  LoadData(data, TLoadLevel::Names);
  accept_ = available_;
  target_ = controls_->ControlAtCursor();
  if (accept_ && OnDragEnter) {
    FillDropRec(point, keyState);
    OnDragEnter(target_, dropRec_, accept_);
  }
  effect = accept_ ? CurrentEffect() : DropEffectNone;
}

void TShellDropper::DragOver(uint32_t keyState, TPoint point, uint32_t& effect) {
  // Called whether or not the data was accepted, so that a handler can accept
  // data that the dropper itself did not.
  if (OnDragOver) {
    FillDropRec(point, keyState);
    OnDragOver(target_, dropRec_, accept_);
  }
  effect = CurrentEffect();
}

void TShellDropper::DragLeave() {
  if (accept_ && !dropped_) {
    if (target_ && controls_->ControlAtCursor() == target_) {
      // Still over the control: the user cancelled the drag there.
      if (OnCancelDrag) OnCancelDrag(target_);
      ClearData();
    } else if (OnDragLeave) {
      // The data stays loaded, for the same drag coming back.
      OnDragLeave(target_);
    }
  }
  target_ = nullptr;
}

// The contents, including copies of virtual files, are loaded only when there is an OnDrop
// handler. Because the names were loaded below that level, this reloads the data from the start.
void TShellDropper::Drop(IDropDataObject& data, uint32_t keyState, TPoint point, uint32_t& effect) {
  dropped_ = true;
  // However the handler ends, the drop's data and its temporary copies go.
  struct TClear {
    TShellDropper& dropper;
    ~TClear() { dropper.ClearData(); }
  } clear{*this};
  if (accept_) {
    if (OnDrop) {
      LoadData(data, TLoadLevel::Contents);
      FillDropRec(point, keyState);
      OnDrop(target_, dropRec_);
    }
    effect = CurrentEffect();
  } else {
    effect = DropEffectNone;
  }
}

// An address is always linked, whatever the drag cursor says.
uint32_t TShellDropper::CurrentEffect() const {
  if (!accept_) return DropEffectNone;
  if (format_ == dfURL) return DropEffectLink;
  switch (dragCursor_) {
    case dgMove:
      return DropEffectMove;
    case dgLink:
      return DropEffectLink;
    case dgCopy:
      break;
  }
  return DropEffectCopy;
}

// Right beats middle beats left. For example, keyState 0x0A (right button and Control) gives
// Button Right and Shift ssCtrl (4).
void TShellDropper::FillDropRec(TPoint point, uint32_t keyState) {
  dropRec_.Point = target_ ? platform_.ScreenToClient(target_, point) : point;
  if (keyState & keystate::RightButton)
    dropRec_.Button = TMouseButton::Right;
  else if (keyState & keystate::MiddleButton)
    dropRec_.Button = TMouseButton::Middle;
  else
    dropRec_.Button = TMouseButton::Left;
  uint8_t shift = 0;
  if (keyState & keystate::Shift) shift |= ssShift;
  if (keyState & keystate::Control) shift |= ssCtrl;
  if (keyState & keystate::Alt) shift |= ssAlt;
  dropRec_.Shift = shift;
  dropRec_.Format = format_;
  dropRec_.Filled = true;
}

// Loading stops early only when the same drag is already loaded at this level or above: Names then
// Contents reloads, Contents then Names does not. When the list or address cannot be had, the
// level stays None and the identity empty, so the next call tries again.
void TShellDropper::LoadData(IDropDataObject& data, TLoadLevel level) {
  std::string identity = data.DragIdentity();
  if (loadLevel_ >= level && identity == loadedIdentity_) return;
  // Whatever this drag offers, nothing of an earlier drag may remain.
  ClearData();
  loadedIdentity_.clear();
  DetectFormat(data);
  if (!available_) return;
  if (virtualFiles_) {
    LoadVirtualFiles(data, level);
  } else if (format_ == dfFiles) {
    std::optional<std::vector<std::string>> paths = data.GetFileList();
    if (!paths) return;
    LoadFileList(std::move(*paths));
  } else {
    std::optional<std::u16string> url = data.GetURL();
    if (!url) return;
    LoadURL(std::move(*url));
  }
  loadLevel_ = level;
  loadedIdentity_ = std::move(identity);
}

// Preference order is virtual files, then a file list, then an address.
void TShellDropper::DetectFormat(IDropDataObject& data) {
  available_ = false;
  virtualFiles_ = false;
  // Data in no accepted format gets the file format, so that a handler that
  // accepts it anyway shows the drag cursor's effect.
  format_ = dfFiles;
  if (HasVirtualFiles(data)) {
    virtualFiles_ = true;
    available_ = true;
  } else if (data.HasFileList()) {
    available_ = true;
  } else if (data.HasURL()) {
    format_ = dfURL;
    available_ = true;
  }
}

void TShellDropper::LoadFileList(std::vector<std::string> paths) {
  ClearData();
  dropRec_.Files = std::move(paths);
  ClassifyFiles(false);
}

// The address ends at its first NUL: "a\0\0" becomes "a".
void TShellDropper::LoadURL(std::u16string url) {
  ClearData();
  const size_t end = url.find(u'\0');
  if (end != std::u16string::npos) url.resize(end);
  dropRec_.URL = std::move(url);
}

namespace {

// A folder that is the root of a mounted volume.
bool IsVolumeRoot(const std::string& path) {
  namespace fs = std::filesystem;
  // canonical resolves links, so a link to a mount point is judged by its target. Any failure
  // reads as not a root.
  const fs::path p(path);
  std::error_code error;
  const fs::path canonical = fs::canonical(p, error);
  if (error) return false;
  if (canonical == canonical.root_path()) return true;
  struct stat self {};
  struct stat parent {};
  if (::stat(canonical.c_str(), &self) != 0 || ::stat(canonical.parent_path().c_str(), &parent) != 0) return false;
  // A folder on another device than its parent is a mount point.
  return self.st_dev != parent.st_dev;
}

}  // namespace

void TShellDropper::ClassifyFiles(bool temporary) {
  namespace fs = std::filesystem;
  // The types are rebuilt so there is exactly one entry per path.
  dropRec_.FileTypes.assign(dropRec_.Files.size(), TFileType{});
  for (size_t i = 0; i < dropRec_.Files.size(); ++i) {
    const std::string& path = dropRec_.Files[i];
    TFileType& type = dropRec_.FileTypes[i];
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    const bool directory = fs::is_directory(status);
    // A path that cannot be looked at (a virtual item not written yet) counts
    // as a file: that is what it is offered as.
    const bool device =
        fs::is_character_file(status) || fs::is_block_file(status) || fs::is_fifo(status) || fs::is_socket(status);
    if (directory) type.Include(ftDirectory);
    // Only a folder can be a volume.
    if (!path.empty() && directory && IsVolumeRoot(path)) type.Include(ftVolume);
    if (!directory && !device) type.Include(ftFile);
    if (temporary) type.Include(ftTemporary);
  }
}

// Format, acceptance and target stay, and so does the loaded identity, but with the level back at
// None the next LoadData reloads everything.
void TShellDropper::ClearData() {
  DeleteTemporaryFiles();
  dropRec_.Files.clear();
  dropRec_.URL.clear();
  dropRec_.FileTypes.clear();
  dropRec_.Skipped.clear();
  loadLevel_ = TLoadLevel::None;
}

}  // namespace varnel
