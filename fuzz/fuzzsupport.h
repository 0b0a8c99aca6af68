#pragma once
// Helpers shared by the fuzz targets: an in-memory file with a path that the
// readers can open, the definition sets the targets read against, and a
// failure report that libFuzzer records as a crash with its input.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "builtins.h"
#include "sapdef.h"
#include "sapparse.h"

namespace varnel::fuzz {

// A file in memory (memfd) that readers open by path like any ordinary file.
class TMemoryFile {
 public:
  TMemoryFile() {
    fd_ = memfd_create("varnel-fuzz", MFD_CLOEXEC);
    if (fd_ < 0) {
      std::perror("memfd_create");
      std::abort();
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~TMemoryFile() { close(fd_); }
  TMemoryFile(const TMemoryFile&) = delete;
  TMemoryFile& operator=(const TMemoryFile&) = delete;

  // Replaces the content; returns the path to open. Written over the old
  // content, then cut to size: truncating first would free the pages the
  // write then asks for again.
  const std::string& Write(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
    if (ftruncate(fd_, static_cast<off_t>(bytes.size())) != 0) std::abort();
    return path_;
  }
  [[nodiscard]] const std::string& Path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// Stops the run with a message; libFuzzer keeps the input as a crash artifact.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// The definition set the window builds when no structure file is listed.
inline std::unique_ptr<TIDoc> BuiltInSet(bool autoDefine) {
  auto set = TIDoc::CreateDefinitionSet();
  set->SetAutoDefine(autoDefine);
  AddBuiltInControlRecord(*set);
  AddBuiltInSegments(*set);
  return set;
}

// The set of the fixture structure file (its own control record and segments).
inline std::unique_ptr<TIDoc> FixtureSet(bool autoDefine) {
  auto set = TIDoc::CreateDefinitionSet();
  set->SetAutoDefine(autoDefine);
  TSapParse().ParseFile(std::string(VARNEL_TEST_DATA_DIR) + "/cli/small.par", *set);
  return set;
}

// A set of addresses that one input at a time fills: a new generation
// empties it without clearing its slots, and it never gives memory back, so
// an input pays only for the addresses it adds.
class TAddressSet {
 public:
  void Clear() {
    count_ = 0;
    if (++generation_ == 0) {
      std::fill(slots_.begin(), slots_.end(), Slot{});
      generation_ = 1;
    }
  }
  // Adds `p`; false when it was there already.
  bool Insert(const void* p) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    Slot& slot = Find(p);
    if (slot.generation == generation_) return false;
    slot = {p, generation_};
    ++count_;
    return true;
  }
  [[nodiscard]] bool Contains(const void* p) const {
    return !slots_.empty() && Find(p).generation == generation_;
  }

 private:
  struct Slot {
    const void* address = nullptr;
    uint32_t generation = 0;
  };
  // The slot of `p`, or the free one where it would go (one there always is).
  [[nodiscard]] const Slot& Find(const void* p) const {
    const size_t mask = slots_.size() - 1;
    size_t i = (reinterpret_cast<uintptr_t>(p) * 0x9E3779B97F4A7C15ULL >> 32) & mask;
    while (slots_[i].generation == generation_ && slots_[i].address != p) i = (i + 1) & mask;
    return slots_[i];
  }
  Slot& Find(const void* p) { return const_cast<Slot&>(std::as_const(*this).Find(p)); }
  void Grow() {
    std::vector<Slot> old(std::max<size_t>(slots_.size() * 2, 64));
    old.swap(slots_);
    const uint32_t live = generation_;
    generation_ = 1;
    count_ = 0;
    for (const Slot& slot : old)
      if (slot.generation == live) Insert(slot.address);
  }
  std::vector<Slot> slots_;
  size_t count_ = 0;
  uint32_t generation_ = 1;
};

// The four sets above (built-in or fixture, AutoDefine on or off), built once
// and reused: building one costs more than most inputs. A read with AutoDefine
// adds a generic definition for every new name, so a set that has grown is
// cut back to what it was built with before the next input gets it; every
// input therefore reads against the set as built, whatever the inputs before
// it were.
class TDefinitionSets {
 public:
  TIDoc& Get(bool fixture, bool autoDefine) {
    Slot& slot = slots_[fixture ? 1 : 0][autoDefine ? 1 : 0];
    if (!slot.set) {
      slot.set = fixture ? FixtureSet(autoDefine) : BuiltInSet(autoDefine);
      slot.count = slot.set->Count();
      for (int32_t i = 0; i < slot.count; ++i) slot.names.emplace(slot.set->RecordName(i));
    }
    slot.set->Truncate(slot.count);
    added_.Clear();
    addedTexts_.clear();
    addedListed_ = false;
    return *slot.set;
  }

  // Whether the set Get handed out last, for (fixture, autoDefine), defines
  // `name`, the name a record read against it bears: one of the generic
  // definitions reads added since (such a record names itself by the very
  // string the set keeps), else one of the names the set was built with
  // (kept apart from the set, so this does not ask the set's own lookup),
  // else, by its text, one of those generic definitions. The set's
  // IndexOfName scans every definition, which costs more than reading a
  // small input.
  [[nodiscard]] bool Defines(bool fixture, bool autoDefine, const std::string& name) {
    const Slot& slot = slots_[fixture ? 1 : 0][autoDefine ? 1 : 0];
    if (!slot.set) return false;
    if (!addedListed_) {
      for (int32_t i = slot.count; i < slot.set->Count(); ++i) added_.Insert(&slot.set->RecordName(i));
      addedListed_ = true;
    }
    if (added_.Contains(&name) || slot.names.contains(name)) return true;
    if (addedTexts_.empty()) {
      for (int32_t i = slot.count; i < slot.set->Count(); ++i) addedTexts_.insert(slot.set->RecordName(i));
    }
    return addedTexts_.contains(name);
  }

 private:
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  struct Slot {
    std::unique_ptr<TIDoc> set;
    int32_t count = 0;
    std::unordered_set<std::string, TextHash, std::equal_to<>> names;
  };
  Slot slots_[2][2];
  TAddressSet added_;
  std::unordered_set<std::string_view, TextHash, std::equal_to<>> addedTexts_;
  bool addedListed_ = false;
};

// Code pages the targets choose from: equal and differing single-byte pages,
// multi-byte pages, 0 (the ANSI page) and a number no system knows.
inline constexpr uint32_t kCodePages[] = {0, 1252, 850, 437, 1250, 28591, 874, 1251, 65001, 932, 65000, 4321};

}  // namespace varnel::fuzz
