// The drop target's logic against a fake drag and a fake windowing layer; the
// temporary folder is a scratch folder of the test, so that every file the
// dropper writes can be seen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>

#include <unistd.h>

#include "fakedropdata.h"
#include "shelldropper.h"
#include "varnelerror.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using test::Descriptor;
using test::FakeData;
using test::FakeItem;

// Reads the whole file as bytes; a file that cannot be opened reads as an empty string, which the
// drop handler relies on for paths that are not regular files.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Controls are addresses of these; a control's parent and the one under the
// mouse are set by the test.
class FakePlatform : public IDropPlatform {
 public:
  // Maps a control to its parent; a control missing from the map has no parent, so the climb from
  // the control under the mouse ends there.
  std::map<TControl*, TControl*> parents;
  TControl* underMouse = nullptr;
  // Multisets so that a control registered twice counts twice; each revoke removes one
  // registration, and the same holds for free notifications.
  std::multiset<TControl*> registered;
  std::multiset<TControl*> notified;
  // When set, RegisterDragDrop fails and records nothing, which the drop control should report as
  // not enabled.
  bool refuse = false;

  bool RegisterDragDrop(TControl* control) override {
    if (refuse) return false;
    registered.insert(control);
    return true;
  }
  bool RevokeDragDrop(TControl* control) override {
    registered.erase(registered.find(control));
    return true;
  }
  [[nodiscard]] TControl* ControlUnderMouse() const override { return underMouse; }
  [[nodiscard]] TControl* Parent(TControl* control) const override {
    const auto it = parents.find(control);
    return it == parents.end() ? nullptr : it->second;
  }
  // Client coordinates are the screen point less (100, 50): the drop at (130, 80) in DragAndDrop
  // arrives as (30, 30).
  [[nodiscard]] TPoint ScreenToClient(TControl*, TPoint point) const override { return {point.X - 100, point.Y - 50}; }
  void FreeNotification(TControl* control) override { notified.insert(control); }
  void RemoveFreeNotification(TControl* control) override { notified.erase(notified.find(control)); }
};

// The address of an int owned by the fixture serves as a distinct control pointer; the fake
// platform only stores and compares these pointers.
TControl* ControlAt(int& storage) { return reinterpret_cast<TControl*>(&storage); }

// What the handlers saw.
struct Seen {
  // The data fields are overwritten by the latest handler call, while the counters below add up
  // across calls until the test resets them.
  std::vector<std::string> files;
  TFileTypes types;
  std::u16string url;
  TDropFormat format = dfFiles;
  TPoint point;
  std::vector<std::string> skipped;
  std::vector<std::string> contents;  // of each file, read inside OnDrop
  int enters = 0, overs = 0, leaves = 0, cancels = 0, drops = 0;
};

class ShellDropperTest : public ::testing::Test {
 protected:
  // The scratch folder is named by process id and cleared first, in case an earlier run left it
  // behind.
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    if (old) oldTmp_ = old;
    scratch_ = fs::temp_directory_path() / ("varnel-dropper-test-" + std::to_string(::getpid()));
    fs::remove_all(scratch_);
    fs::create_directories(scratch_ / "tmp");
    ::setenv("TMPDIR", (scratch_ / "tmp").c_str(), 1);
    window_ = ControlAt(windowStorage_);
    child_ = ControlAt(childStorage_);
    // The mouse rests on child_, which is not a drop control at first; its parent window_ is the
    // only registered item, so every handler is expected to see window_ as its sender.
    platform_.parents[child_] = window_;
    platform_.underMouse = child_;
    dropper_ = std::make_unique<TShellDropper>(platform_);
    dropper_->Controls().Add().SetControl(window_);
    // No drag-over handler is set, so whether a drag is accepted depends only on the formats the
    // data offers.
    dropper_->OnDragEnter = [this](TControl* sender, const TDropRec& rec, bool&) { Record(sender, rec, seen_.enters); };
    dropper_->OnDragLeave = [this](TControl*) { ++seen_.leaves; };
    dropper_->OnCancelDrag = [this](TControl*) { ++seen_.cancels; };
    // The contents are read inside the handler because the dropper deletes its copies once OnDrop
    // returns.
    dropper_->OnDrop = [this](TControl* sender, const TDropRec& rec) {
      Record(sender, rec, seen_.drops);
      for (const std::string& file : rec.Files)
        seen_.contents.push_back(fs::is_regular_file(file) ? ReadFile(file) : "");
    };
  }
  void TearDown() override {
    // The dropper goes first, so that it revokes its registrations and removes its copies while
    // the scratch folder and TMPDIR still exist.
    dropper_.reset();
    if (oldTmp_)
      ::setenv("TMPDIR", oldTmp_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    fs::remove_all(scratch_);
  }

  // Takes a snapshot of the record; Skipped is cleared first, so it holds only the names from the
  // latest call.
  void Record(TControl* sender, const TDropRec& rec, int& counter) {
    EXPECT_EQ(sender, window_);
    ++counter;
    seen_.files = rec.Files;
    seen_.types = rec.FileTypes;
    seen_.url = rec.URL;
    seen_.format = rec.Format;
    seen_.point = rec.Point;
    seen_.skipped.clear();
    for (const TSkippedItem& item : rec.Skipped) seen_.skipped.push_back(item.Name);
  }

  // Enter, move once, drop; the effect of the drop.
  uint32_t DragAndDrop(IDropDataObject& data) {
    // The three calls use screen points; with the fake's offset they become (10, 10), (20, 20) and
    // finally (30, 30).
    uint32_t effect = 0;
    dropper_->DragEnter(data, keystate::LeftButton, {110, 60}, effect);
    dropper_->DragOver(keystate::LeftButton, {120, 70}, effect);
    dropper_->Drop(data, keystate::LeftButton, {130, 80}, effect);
    return effect;
  }

  // Ends in a slash so that item names can be appended directly.
  [[nodiscard]] std::string Tmp() const { return (scratch_ / "tmp").string() + "/"; }
  [[nodiscard]] std::vector<std::string> TmpEntries() const {
    std::vector<std::string> entries;
    // Recursive, so the per-drop folder and the copies inside it would show up if they were left
    // behind.
    for (const auto& entry : fs::recursive_directory_iterator(scratch_ / "tmp")) entries.push_back(entry.path());
    return entries;
  }
  // The file holds its own name as contents and lies in the scratch root, outside tmp, so it never
  // appears in TmpEntries.
  std::string MakeFile(const std::string& name) {
    const fs::path path = scratch_ / name;
    std::ofstream(path) << name;
    return path.string();
  }

  FakePlatform platform_;
  std::unique_ptr<TShellDropper> dropper_;
  Seen seen_;
  TControl* window_ = nullptr;
  TControl* child_ = nullptr;
  fs::path scratch_;

 private:
  std::optional<std::string> oldTmp_;
  int windowStorage_ = 0;
  int childStorage_ = 0;
};

TEST_F(ShellDropperTest, FileListArrivesInOrderClassifiedWithTheCursorsEffect) {
  const std::string a = MakeFile("a.txt");
  const std::string b = MakeFile("b.txt");
  const std::string c = MakeFile("c.txt");
  const std::string folder = (scratch_ / "folder").string();
  fs::create_directory(folder);
  FakeData data;
  data.files = std::vector<std::string>{c, a, folder, b, "/"};
  EXPECT_EQ(DragAndDrop(data), DropEffectCopy);
  EXPECT_EQ(seen_.enters, 1);
  ASSERT_EQ(seen_.drops, 1);
  EXPECT_EQ(seen_.format, dfFiles);
  EXPECT_EQ(seen_.files, (std::vector<std::string>{c, a, folder, b, "/"}));
  // The root "/" is classified both as a directory and as a volume.
  const TFileTypes expected{{ftFile}, {ftFile}, {ftDirectory}, {ftFile}, {ftDirectory | ftVolume}};
  EXPECT_EQ(seen_.types, expected);
  EXPECT_EQ(seen_.point, (TPoint{30, 30})) << "drop point in the target's client coordinates";
  EXPECT_TRUE(seen_.url.empty());
  EXPECT_TRUE(dropper_->DropRec().Files.empty()) << "the drop's data lives only during OnDrop";
}

TEST_F(ShellDropperTest, EffectFollowsTheDragCursorForFilesAndIsLinkForAnAddress) {
  struct Case {
    TDragCursor cursor;
    bool address;
    uint32_t effect;
  };
  const Case cases[] = {
      {dgCopy, false, DropEffectCopy}, {dgMove, false, DropEffectMove}, {dgLink, false, DropEffectLink},
      {dgCopy, true, DropEffectLink},  {dgMove, true, DropEffectLink},  {dgLink, true, DropEffectLink},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cursor " << int(c.cursor) << " address " << c.address);
    dropper_->SetDragCursor(c.cursor);
    seen_ = {};
    FakeData data;
    // A distinct identity for each case keeps the dropper from reusing the data of the previous
    // case's drag as the same drag.
    data.identity = std::to_string(int(c.cursor)) + std::to_string(c.address);
    if (c.address)
      data.url = std::u16string(u"http://example.org/x\0junk", 25);
    else
      data.files = std::vector<std::string>{MakeFile("f.txt")};
    EXPECT_EQ(DragAndDrop(data), c.effect);
    EXPECT_EQ(seen_.format, c.address ? dfURL : dfFiles);
    EXPECT_EQ(seen_.url, c.address ? u"http://example.org/x" : u"");
    EXPECT_EQ(seen_.files.empty(), c.address);
  }
}

TEST_F(ShellDropperTest, VirtualFilesArePreferredToAFileListAndNothingIsWrittenBeforeTheDrop) {
  // A folder named like the second item already exists where the names announced at enter point;
  // the drop must still succeed by writing into a folder of its own.
  fs::create_directory(Tmp() + "two.txt");  // unrelated, where the names level points
  FakeData data;
  data.files = std::vector<std::string>{MakeFile("shell.txt")};
  data.items = std::vector<FakeItem>{{"one.txt", "first", {}}, {"two.txt", "second", {}}};
  uint32_t effect = 0;
  dropper_->DragEnter(data, keystate::LeftButton, {0, 0}, effect);
  EXPECT_TRUE(dropper_->VirtualFiles());
  // At enter the names are announced under the temporary folder without being written, and no
  // stream has been read.
  EXPECT_EQ(seen_.files, (std::vector<std::string>{Tmp() + "one.txt", Tmp() + "two.txt"}));
  EXPECT_EQ(seen_.types, (TFileTypes{{ftFile | ftTemporary}, {ftFile | ftTemporary}}));
  EXPECT_EQ(TmpEntries(), std::vector<std::string>{Tmp() + "two.txt"}) << "dragging over the window writes nothing";
  EXPECT_EQ(data.streamReads, 0);

  std::vector<bool> existedDuringDrop;
  dropper_->OnDrop = [&](TControl* sender, const TDropRec& rec) {
    Record(sender, rec, seen_.drops);
    for (const std::string& file : rec.Files) {
      existedDuringDrop.push_back(fs::is_regular_file(file));
      seen_.contents.push_back(ReadFile(file));
    }
  };
  dropper_->Drop(data, keystate::LeftButton, {0, 0}, effect);
  ASSERT_EQ(seen_.files.size(), 2u);
  // The folder of the actual copies is taken from the first path the drop handler saw.
  const std::string folder = fs::path(seen_.files[0]).parent_path().string() + "/";
  EXPECT_TRUE(folder.starts_with(Tmp()) && folder != Tmp()) << folder << ": a folder of its own in the temp folder";
  EXPECT_EQ(seen_.files, (std::vector<std::string>{folder + "one.txt", folder + "two.txt"}));
  EXPECT_EQ(existedDuringDrop, (std::vector<bool>{true, true}));
  EXPECT_EQ(seen_.contents, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(seen_.types, (TFileTypes{{ftFile | ftTemporary}, {ftFile | ftTemporary}}));
  EXPECT_EQ(TmpEntries(), std::vector<std::string>{Tmp() + "two.txt"}) << "copies and their folder are gone";
  EXPECT_TRUE(fs::exists(data.files->front())) << "the shell's file is not touched";
}

TEST_F(ShellDropperTest, AttachmentLargerThanTheBufferIsCopiedWhole) {
  // The byte pattern i*7 + i/4096 varies along the data, so a chunk written twice or in the wrong
  // place would change the result.
  std::string big(2 * TShellDropper::CopyBufferSize + 12345, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
  FakeData data;
  data.items = std::vector<FakeItem>{{"big.dat", big, {}}};
  // With 700000, each read hands out at most that many bytes, whatever the buffer size.
  data.chunk = 700000;  // a stream that hands out less than asked for
  DragAndDrop(data);
  ASSERT_EQ(seen_.contents.size(), 1u);
  EXPECT_EQ(seen_.contents[0].size(), big.size());
  EXPECT_TRUE(seen_.contents[0] == big);
  EXPECT_GE(data.streamReads, 5);
}

TEST_F(ShellDropperTest, UnsafeDuplicateOrBrokenItemsAreLeftOutAndNoFileIsReplaced) {
  const std::string outside = MakeFile("victim.txt");
  FakeData data;
  // The second "good.txt" is skipped so the first copy is not replaced; "cut.txt" fails after 4
  // bytes with chunk 3: reads at positions 0 and 3 succeed and reach 6, then the read at 6 fails.
  data.items = std::vector<FakeItem>{
      {"..\\x", "a", {}},
      {"/etc/x", "b", {}},
      {"a/b", "c", {}},
      {"", "d", {}},
      {"C:x.txt", "e", {}},
      {"..", "f", {}},
      {"../victim.txt", "g", {}},
      {"CON.txt", "h", {}},
      {"good.txt", "kept", {}},
      {"good.txt", "replaces", {}},
      {"cut.txt", "0123456789", 4},
      {"last.txt", "last", {}},
  };
  data.chunk = 3;
  DragAndDrop(data);
  ASSERT_EQ(seen_.files.size(), 2u);
  EXPECT_EQ(fs::path(seen_.files[0]).filename(), "good.txt");
  EXPECT_EQ(fs::path(seen_.files[1]).filename(), "last.txt");
  EXPECT_EQ(seen_.contents, (std::vector<std::string>{"kept", "last"}));
  EXPECT_EQ(seen_.skipped, (std::vector<std::string>{"..\\x", "/etc/x", "a/b", "", "C:x.txt", "..", "../victim.txt",
                                                     "CON.txt", "good.txt", "cut.txt"}));
  EXPECT_EQ(ReadFile(outside), "victim.txt");
  // The partial copy of "cut.txt" and the folder have both been removed after the drop.
  EXPECT_TRUE(TmpEntries().empty()) << "no partial copy is left behind";
}

TEST_F(ShellDropperTest, DataWithoutAStreamForEveryItemIsNotTakenAsVirtualFiles) {
  FakeData data;
  data.files = std::vector<std::string>{MakeFile("shell.txt")};
  // The second item has no stream, so the virtual files are refused and the shell's file list is
  // used instead.
  data.items = std::vector<FakeItem>{{"mail.txt", "x", {}}, {"folder", std::nullopt, {}}};
  DragAndDrop(data);
  EXPECT_FALSE(dropper_->VirtualFiles());
  EXPECT_EQ(seen_.files, *data.files);
}

TEST_F(ShellDropperTest, CancelOverTheTargetClearsAndLeavingKeepsTheData) {
  struct Case {
    bool accepted;
    bool overTarget;
    int cancels, leaves;
    bool dataStays;
  };
  // Fields: accepted, over the target at leave, expected cancels, expected leaves, and whether the
  // data stays loaded at the names level.
  const Case cases[] = {
      {true, true, 1, 0, false},
      {true, false, 0, 1, true},
      {false, true, 0, 0, false},
      {false, false, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "accepted " << c.accepted << " over target " << c.overTarget);
    seen_ = {};
    FakeData data;
    data.identity = std::to_string(c.accepted) + std::to_string(c.overTarget);
    if (c.accepted) data.files = std::vector<std::string>{MakeFile("f.txt")};
    platform_.underMouse = child_;
    uint32_t effect = 0;
    dropper_->DragEnter(data, 0, {}, effect);
    dropper_->DragOver(0, {}, effect);
    EXPECT_EQ(effect, c.accepted ? DropEffectCopy : DropEffectNone);
    // The control under the mouse at the time of leave decides between a cancel over the target
    // and an ordinary leave.
    platform_.underMouse = c.overTarget ? child_ : nullptr;
    dropper_->DragLeave();
    EXPECT_EQ(seen_.cancels, c.cancels);
    EXPECT_EQ(seen_.leaves, c.leaves);
    EXPECT_EQ(dropper_->LoadLevel() == TLoadLevel::Names, c.dataStays);
    EXPECT_EQ(dropper_->Target(), nullptr);
  }
}

TEST_F(ShellDropperTest, SameDragComingBackIsNotReadAgainButADifferentDragIs) {
  FakeData first;
  first.identity = "first";
  first.files = std::vector<std::string>{MakeFile("first.txt")};
  uint32_t effect = 0;
  dropper_->DragEnter(first, 0, {}, effect);
  platform_.underMouse = nullptr;
  dropper_->DragLeave();
  platform_.underMouse = child_;
  dropper_->DragEnter(first, 0, {}, effect);
  // One fetch shows that re-entering with the same identity reused the list read the first time.
  EXPECT_EQ(first.fileListFetches, 1);
  EXPECT_EQ(seen_.files, *first.files);
  platform_.underMouse = nullptr;
  dropper_->DragLeave();

  // Another drag enters; the earlier one's list must not show through.
  platform_.underMouse = child_;
  FakeData second;
  second.identity = "second";
  second.files = std::vector<std::string>{MakeFile("second.txt")};
  dropper_->DragEnter(second, 0, {}, effect);
  EXPECT_EQ(seen_.files, *second.files);
  platform_.underMouse = nullptr;
  dropper_->DragLeave();

  // And a drag of nothing we know, accepted by an over handler, drops nothing.
  dropper_->OnDragOver = [](TControl*, const TDropRec&, bool& accept) { accept = true; };
  platform_.underMouse = child_;
  FakeData unknown;
  unknown.identity = "unknown";
  seen_ = {};
  // The enter handler is not called for data in no known format, yet the forced accept leads to a
  // drop with an empty list and URL.
  EXPECT_EQ(DragAndDrop(unknown), DropEffectCopy);
  EXPECT_EQ(seen_.enters, 0);
  ASSERT_EQ(seen_.drops, 1);
  EXPECT_TRUE(seen_.files.empty());
  EXPECT_TRUE(seen_.url.empty());
}

TEST_F(ShellDropperTest, DataInNoAcceptedFormatWithoutAnOverHandlerGetsNoEffectAndNoDrop) {
  FakeData data;
  EXPECT_EQ(DragAndDrop(data), DropEffectNone);
  EXPECT_EQ(seen_.enters + seen_.drops, 0);
}

TEST_F(ShellDropperTest, FailingDropHandlerStillDeletesTheCopies) {
  FakeData data;
  data.items = std::vector<FakeItem>{{"mail.txt", "x", {}}};
  std::string copy;
  dropper_->OnDrop = [&](TControl*, const TDropRec& rec) {
    copy = rec.Files.at(0);
    // The exception passes out of Drop, and the checks below show the copy was still deleted.
    throw std::runtime_error("read failed");
  };
  uint32_t effect = 0;
  dropper_->DragEnter(data, 0, {}, effect);
  EXPECT_THROW(dropper_->Drop(data, 0, {}, effect), std::runtime_error);
  EXPECT_FALSE(copy.empty());
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_TRUE(TmpEntries().empty());
}

TEST_F(ShellDropperTest, DescriptorShorterThanItsCountGivesOnlyTheItemsItHolds) {
  std::string block = Descriptor({"a.txt", "b.txt"});
  // The count bytes are little-endian, so this claims 0x7F0000FF items while the block holds only
  // two entries of 332 bytes.
  block[0] = static_cast<char>(0xFF);
  block[3] = static_cast<char>(0x7F);
  EXPECT_EQ(FileGroupDescriptorNames(block), (std::vector<std::string>{"a.txt", "b.txt"}));
  // One byte is shorter than the four-byte count, so it yields no names.
  EXPECT_TRUE(FileGroupDescriptorNames("\x01").empty());
  std::string longName(300, 'n');
  // Descriptor writes at most 260 bytes of a name, with no terminator; the reader stops at the
  // field's 260 bytes.
  EXPECT_EQ(FileGroupDescriptorNames(Descriptor({longName})).at(0), std::string(260, 'n'));
}

// ---------------------------------------------------------------- controls

TEST_F(ShellDropperTest, ItemsRegisterWhileEnabledWithAControlAndGoWithTheirControl) {
  TDropControls& controls = dropper_->Controls();
  // The window item added in SetUp is enabled and registered exactly once.
  EXPECT_TRUE(controls.Items(0).Enabled());
  EXPECT_EQ(platform_.registered.count(window_), 1u);

  TDropControl& item = controls.Add();
  item.SetEnabled(false);
  item.SetControl(child_);
  EXPECT_FALSE(item.Enabled());
  EXPECT_EQ(platform_.registered.count(child_), 0u);
  // With the child's item disabled, the search climbs from the control under the mouse to its
  // parent's item.
  EXPECT_EQ(controls.ControlAtCursor(), window_) << "a disabled item is passed over for its parent";
  item.SetEnabled(true);
  EXPECT_TRUE(item.Enabled());
  EXPECT_EQ(controls.ControlAtCursor(), child_);

  // Removing the control deletes its item, revokes its registration and drops its free
  // notification.
  dropper_->Notification(child_, TOperation::Remove);
  EXPECT_EQ(controls.Count(), 1);
  EXPECT_EQ(controls.IndexOfControl(child_), -1);
  EXPECT_EQ(platform_.registered.count(child_), 0u);
  EXPECT_EQ(platform_.notified.count(child_), 0u);

  platform_.refuse = true;
  TDropControl& refused = controls.Add();
  refused.SetControl(child_);
  // Enabled reflects whether the registration succeeded, not only what was set.
  EXPECT_FALSE(refused.Enabled()) << "a refused registration reads false";

  dropper_.reset();
  // Destroying the dropper revokes every registration and removes every free notification.
  EXPECT_TRUE(platform_.registered.empty());
  EXPECT_TRUE(platform_.notified.empty());
}

TEST_F(ShellDropperTest, ItemInAnotherCollectionIsRefused) {
  TCollection plain;
  try {
    (void)TDropControl::Create(plain);
    FAIL() << "no error";
  } catch (const EVarnelError& error) {
    EXPECT_STREQ(error.what(), "Collection must be TDropControls.");
  }
  // The refused item was not added to the plain collection.
  EXPECT_EQ(plain.Count(), 0);
}

}  // namespace
}  // namespace varnel
