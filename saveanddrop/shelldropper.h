#pragma once
// TShellDropper: a drop target for windows of the program. It takes lists of
// files, virtual files (mail attachments that exist only inside the sending
// program) and internet addresses, and turns a drag into a few events that all
// receive one record, TDropRec. Qt-free: the data being dragged is seen through
// IDropDataObject, the windowing layer through IDropPlatform; the Qt adapter
// (shelldropper_qt.h) supplies both.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

// A control as the windowing layer knows it. The dropper only compares these and
// hands them back to the layer and to the event handlers; it never looks inside.
struct TControl;

// ---------------------------------------------------------------- the record

enum TFileTypeFlag : uint8_t { ftFile = 1 << 0, ftDirectory = 1 << 1, ftVolume = 1 << 2, ftTemporary = 1 << 3 };

// A set of TFileTypeFlag, one byte.
struct TFileType {
  uint8_t Bits = 0;
  [[nodiscard]] bool Has(TFileTypeFlag flag) const { return (Bits & flag) != 0; }
  void Include(TFileTypeFlag flag) { Bits = static_cast<uint8_t>(Bits | flag); }
  friend bool operator==(TFileType, TFileType) = default;
};
using TFileTypes = std::vector<TFileType>;

enum TDragCursor : uint8_t { dgCopy, dgMove, dgLink };
enum TDropFormat : uint8_t { dfFiles = 0, dfURL = 1 };
enum class TMouseButton : uint8_t { Left, Right, Middle };

// Modifier keys of TDropRec::Shift.
enum TShiftFlag : uint8_t { ssShift = 1 << 0, ssAlt = 1 << 1, ssCtrl = 1 << 2 };

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(TPoint, TPoint) = default;
};

// Keys and buttons held during a drag, as the windowing layer reports them.
namespace keystate {
inline constexpr uint32_t LeftButton = 0x01;
inline constexpr uint32_t RightButton = 0x02;
inline constexpr uint32_t Shift = 0x04;
inline constexpr uint32_t Control = 0x08;
inline constexpr uint32_t MiddleButton = 0x10;
inline constexpr uint32_t Alt = 0x20;
}  // namespace keystate

// The answer to the drag source; the windowing layer maps it to its own actions.
enum TDropEffect : uint32_t { DropEffectNone = 0, DropEffectCopy = 1, DropEffectMove = 2, DropEffectLink = 4 };

// A virtual item that a drop could not deliver, and why.
struct TSkippedItem {
  std::string Name;
  std::string Reason;
};

// What is being dragged. Valid only during the event that receives it: the
// temporary copies of virtual files are deleted when the drop ends.
struct TDropRec {
  TDropFormat Format = dfFiles;
  TPoint Point;  // client coordinates of the target; screen coordinates without one
  TMouseButton Button = TMouseButton::Left;
  uint8_t Shift = 0;               // TShiftFlag bits
  std::u16string URL;              // the address for dfURL
  std::vector<std::string> Files;  // paths for dfFiles, in the source's order
  TFileTypes FileTypes;            // one per entry of Files
  bool Filled = false;             // set when first handed to a handler
  // Virtual items left out of Files (unsafe name, no contents, failed copy).
  std::vector<TSkippedItem> Skipped;
};

// ---------------------------------------------------------------- what the dropper sees

// One virtual item's contents, read from the start to its end.
class IDropStream {
 public:
  virtual ~IDropStream() = default;
  // Reads up to `size` bytes into `buffer` and sets `bytesRead`; false on a
  // read error. A successful read of 0 bytes is the end of the stream.
  virtual bool Read(char* buffer, size_t size, size_t& bytesRead) = 0;
};

// The data of one drag.
class IDropDataObject {
 public:
  virtual ~IDropDataObject() = default;
  // Equal for the data of one drag and different for two drags carrying
  // different data; the dropper keeps names loaded for a drag while this stays.
  [[nodiscard]] virtual std::string DragIdentity() const = 0;
  // Whether the data offers a file list / an address, without fetching it.
  [[nodiscard]] virtual bool HasFileList() const = 0;
  [[nodiscard]] virtual bool HasURL() const = 0;
  // The offered data; nullopt when it cannot be had.
  virtual std::optional<std::vector<std::string>> GetFileList() = 0;
  virtual std::optional<std::u16string> GetURL() = 0;
  // The file group descriptor in its 8-bit form: a 32-bit little-endian item
  // count, then one 332-byte descriptor per item, the name at byte 72 (260 bytes).
  virtual std::optional<std::string> GetFileGroupDescriptor() = 0;
  // The contents of virtual item `index`; null when they cannot be had.
  virtual std::unique_ptr<IDropStream> GetFileContents(int32_t index) = 0;
};

// The windowing layer's side of drop targets.
class IDropPlatform {
 public:
  virtual ~IDropPlatform() = default;
  // Make `control` deliver its drag events to the dropper, or stop it; false
  // when the layer refuses.
  virtual bool RegisterDragDrop(TControl* control) = 0;
  virtual bool RevokeDragDrop(TControl* control) = 0;
  // The control whose window is under the mouse now, or null.
  [[nodiscard]] virtual TControl* ControlUnderMouse() const = 0;
  [[nodiscard]] virtual TControl* Parent(TControl* control) const = 0;
  [[nodiscard]] virtual TPoint ScreenToClient(TControl* control, TPoint point) const = 0;
  // Ask for, or stop, TShellDropper::Notification when `control` is destroyed.
  virtual void FreeNotification(TControl* control) = 0;
  virtual void RemoveFreeNotification(TControl* control) = 0;
};

// ---------------------------------------------------------------- collections

class TCollectionItem;

// An owned, ordered list of items.
class TCollection {
 public:
  TCollection() = default;
  virtual ~TCollection();
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  [[nodiscard]] int Count() const { return static_cast<int>(items_.size()); }
  [[nodiscard]] TCollectionItem* Item(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
  void Delete(int index);
  void Clear();

 protected:
  // Takes ownership of `item` and appends it.
  TCollectionItem& Append(std::unique_ptr<TCollectionItem> item);

 private:
  friend class TDropControl;
  std::vector<std::unique_ptr<TCollectionItem>> items_;
};

class TCollectionItem {
 public:
  virtual ~TCollectionItem() = default;
  [[nodiscard]] TCollection& Collection() const { return collection_; }

 protected:
  explicit TCollectionItem(TCollection& collection) : collection_(collection) {}

 private:
  TCollection& collection_;
};

class TShellDropper;
class TDropControls;

// One control that can receive drops. Registered while it has a control and the
// wish to be Enabled; withdrawn when either goes or the item is deleted.
class TDropControl : public TCollectionItem {
 public:
  // Appends a new item to `collection`, which owns it. Throws EVarnelError
  // "Collection must be TDropControls." for a collection of another class.
  static TDropControl& Create(TCollection& collection);
  ~TDropControl() override;

  [[nodiscard]] TControl* Control() const { return control_; }
  void SetControl(TControl* control);
  // Whether the control is registered now (a refused registration reads false).
  [[nodiscard]] bool Enabled() const { return registered_; }
  void SetEnabled(bool enabled);

 private:
  explicit TDropControl(TDropControls& collection);
  void Register();
  void Withdraw();
  [[nodiscard]] IDropPlatform& Platform() const;

  TDropControls& owner_;
  TControl* control_ = nullptr;
  TControl* registeredHandle_ = nullptr;
  bool enabledWish_ = true;
  bool registered_ = false;
};

class TDropControls : public TCollection {
 public:
  explicit TDropControls(TShellDropper& dropper) : dropper_(dropper) {}
  ~TDropControls() override;
  [[nodiscard]] TShellDropper& Owner() const { return dropper_; }

  TDropControl& Add() { return TDropControl::Create(*this); }
  [[nodiscard]] TDropControl& Items(int index) const { return static_cast<TDropControl&>(*Item(index)); }
  [[nodiscard]] int IndexOfControl(const TControl* control) const;
  // Deletes every item whose control is `control`.
  void RemoveControl(const TControl* control);
  // The drop-enabled control under the mouse, or null.
  [[nodiscard]] TControl* ControlAtCursor() const;

 private:
  TShellDropper& dropper_;
};

// ---------------------------------------------------------------- the dropper

using TDragEnterEvent = std::function<void(TControl* Sender, const TDropRec& DropRec, bool& Accept)>;
using TDragOverEvent = TDragEnterEvent;
using TDropEvent = std::function<void(TControl* Sender, const TDropRec& DropRec)>;
using TNotifyEvent = std::function<void(TControl* Sender)>;

enum class TLoadLevel : uint8_t { None, Names, Contents };

enum class TOperation : uint8_t { Insert, Remove };

class TShellDropper {
 public:
  // `platform` must outlive the dropper.
  explicit TShellDropper(IDropPlatform& platform);
  // Deletes every item of Controls (each withdraws its registration) and the
  // temporary files of a drop still under way.
  ~TShellDropper();
  TShellDropper(const TShellDropper&) = delete;
  TShellDropper& operator=(const TShellDropper&) = delete;

  // --- settings and events
  [[nodiscard]] TDropControls& Controls() { return *controls_; }
  [[nodiscard]] TDragCursor DragCursor() const { return dragCursor_; }
  void SetDragCursor(TDragCursor cursor) { dragCursor_ = cursor; }
  TDragEnterEvent OnDragEnter;
  TDragOverEvent OnDragOver;
  TNotifyEvent OnDragLeave;
  TNotifyEvent OnCancelDrag;
  TDropEvent OnDrop;

  // A control is going away: its items are deleted, last first.
  void Notification(TControl* control, TOperation operation);

  // --- the drop-target protocol, called by the windowing layer. `point` is in
  // screen coordinates; `effect` receives the answer to the drag source. An
  // error of an OnDrop handler passes out after the drop's data is cleared.
  void DragEnter(IDropDataObject& data, uint32_t keyState, TPoint point, uint32_t& effect);
  void DragOver(uint32_t keyState, TPoint point, uint32_t& effect);
  void DragLeave();
  void Drop(IDropDataObject& data, uint32_t keyState, TPoint point, uint32_t& effect);

  // --- state, for the windowing layer and tests
  [[nodiscard]] const TDropRec& DropRec() const { return dropRec_; }
  [[nodiscard]] TDropFormat Format() const { return format_; }
  [[nodiscard]] bool Accept() const { return accept_; }
  [[nodiscard]] bool Available() const { return available_; }
  [[nodiscard]] bool VirtualFiles() const { return virtualFiles_; }
  [[nodiscard]] TLoadLevel LoadLevel() const { return loadLevel_; }
  [[nodiscard]] TControl* Target() const { return target_; }
  [[nodiscard]] IDropPlatform& Platform() const { return platform_; }
  [[nodiscard]] uint32_t CurrentEffect() const;

  // --- virtual files
  // True when the data offers a descriptor with at least one item and the
  // contents of every item.
  [[nodiscard]] bool HasVirtualFiles(IDropDataObject& data);
  // Fills the file list with the virtual items. At the names level nothing is
  // written; at the contents level each item is copied into a new private
  // folder inside the temporary folder, and items that cannot be delivered
  // safely and completely are left out (see DropRec().Skipped).
  void LoadVirtualFiles(IDropDataObject& data, TLoadLevel level);
  // Copies `stream` into a new file at `path` through one 1 MiB buffer. Never
  // replaces an existing file. False when the file cannot be created or the
  // copy stops on a read or write error; a partial file is then deleted.
  static bool CopyStreamToFile(IDropStream& stream, const std::string& path);
  // The system's temporary folder, ending in a path separator.
  [[nodiscard]] static std::string TempFolder();
  // Deletes the copies the last contents-level load wrote, and their folder.
  void DeleteTemporaryFiles();

  // The copy buffer's size.
  static constexpr size_t CopyBufferSize = 1048576;

 private:
  void LoadData(IDropDataObject& data, TLoadLevel level);
  void DetectFormat(IDropDataObject& data);
  void LoadFileList(std::vector<std::string> paths);
  void LoadURL(std::u16string url);
  void ClassifyFiles(bool temporary);
  void FillDropRec(TPoint point, uint32_t keyState);
  void ClearData();

  IDropPlatform& platform_;
  std::unique_ptr<TDropControls> controls_;
  TDropRec dropRec_;
  TDragCursor dragCursor_ = dgCopy;
  TControl* target_ = nullptr;
  TDropFormat format_ = dfFiles;
  TLoadLevel loadLevel_ = TLoadLevel::None;
  std::string loadedIdentity_;  // the drag whose data is loaded
  bool accept_ = false;
  bool dropped_ = false;
  bool virtualFiles_ = false;
  bool available_ = false;
  // Copies written by the last contents-level load, and the folder holding them.
  std::vector<std::string> writtenFiles_;
  std::string privateFolder_;
};

// Whether a virtual item's name may become a file name in our folder: not empty,
// no path separator, no colon (drive part or stream name), no "..", not ".",
// and no device name of Windows.
[[nodiscard]] bool IsSafeItemName(const std::string& name);

// The item names of an 8-bit file group descriptor; items that the block is too
// short to hold are not there.
[[nodiscard]] std::vector<std::string> FileGroupDescriptorNames(const std::string& descriptor);

}  // namespace varnel
