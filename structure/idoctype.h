#pragma once
// IDoc types as a structure file (*.par) describes them in its segment
// section: the segments and groups of a basic type or extension, their order
// and hierarchy, how often each may occur, and the fixed values of fields.
// Qt-free; the definition set of the model is read from the same files by
// the definitions parser, which knows nothing of this.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace varnel {

// A value a field may hold, with its text; an empty Value is the blank one ('').
struct TFixedValue {
  std::string Value;
  std::string Text;
};

struct TTypeField {
  std::string Name;
  std::string Text;
  std::string Type;  // as written: CHARACTER, DATS, TIMS, NUMC, DEC ...
  int32_t Length = 0;
  // Positions in the record, from 1, inclusive: CHARACTER_FIRST/LAST or
  // BYTE_FIRST/LAST, else following the previous field.
  int32_t First = 0;
  int32_t Last = 0;
  std::vector<TFixedValue> Values;
  // The text of `value` (trailing blanks ignored) among the fixed values; null
  // when it is not one of them.
  [[nodiscard]] const TFixedValue* FindValue(std::string_view value) const;
};

struct TTypeSegment {
  std::string Definition;   // E2EDK01005: the name records carry
  std::string SegmentType;  // E1EDK01
  std::string Base;         // E2EDK01: the definition name without its version
  bool Qualified = false;
  bool Mandatory = false;
  int32_t Level = 0;
  int64_t LoopMin = 0;
  int64_t LoopMax = 0;
  int32_t Parent = -1;  // the parent segment's index, -1 at the top
  int32_t Group = 0;    // the number of the group this segment heads, 0 for none
  int32_t Item = -1;    // the item that stands for it: itself, or the group it heads
  int32_t Line = 0;     // of BEGIN_SEGMENT
  std::vector<TTypeField> Fields;
  // Where its last field ends: the length of the record without blank fill.
  [[nodiscard]] int32_t RecordLength() const;
};

// An entry of the type's tree: a plain segment, or a group (its head segment
// and, as children, the items that follow the head). Status and loop counts
// of a group are those of its head's occurrences.
struct TTypeItem {
  int32_t Segment = -1;
  int32_t Group = 0;  // 0 for a plain segment
  int32_t Level = 0;
  bool Mandatory = false;
  int64_t LoopMin = 0;
  int64_t LoopMax = 0;
  int32_t Parent = -1;   // the enclosing group item, -1 for the top level
  int32_t Position = 0;  // index among the parent's children (or the top items)
  // Position of the first mandatory item at or after this one among its
  // siblings; -1 when none follows.
  int32_t NextMandatory = -1;
  int32_t Line = 0;
  std::vector<int32_t> Children;
};

class TIDocType {
 public:
  // --- what the file said
  std::string BasicType;
  std::string Extension;  // empty for a basic type
  std::string File;
  int32_t Line = 0;  // of BEGIN_IDOC
  std::vector<TTypeSegment> Segments;
  std::vector<TTypeItem> Items;
  std::vector<int32_t> Top;  // the items directly under BEGIN_IDOC

  // The name a type is chosen by: the extension, else the basic type.
  [[nodiscard]] const std::string& Key() const { return Extension.empty() ? BasicType : Extension; }
  // The children of `item`, or the top items for -1.
  [[nodiscard]] const std::vector<int32_t>& ChildrenOf(int32_t item) const {
    return item < 0 ? Top : Items[static_cast<size_t>(item)].Children;
  }

  // The segment a record name stands for: the definition name, else the name
  // without a 3-digit version, else the segment type; -1 when none matches.
  [[nodiscard]] int32_t FindSegment(std::string_view recordName) const;
  // Builds the lookups; called once the segments are complete.
  void Index();

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, int32_t, Hash, std::equal_to<>> byDefinition_;
  std::unordered_map<std::string, int32_t, Hash, std::equal_to<>> byBase_;
  std::unordered_map<std::string, int32_t, Hash, std::equal_to<>> byType_;
};

// The IDoc types of any number of structure files.
class TIDocTypes {
 public:
  // Appends the types of the segment section of `fileName` and returns how
  // many it held (a file without segment section holds none). Throws
  // EVarnelError "Structure error. File %s line %d: %s" on the first fault;
  // the types of earlier files stay, none of this file is kept.
  int32_t ParseFile(const std::string& fileName);
  // As ParseFile, over text already read; `fileName` is only named in errors.
  int32_t ParseText(std::string_view text, const std::string& fileName);

  [[nodiscard]] int32_t Count() const { return static_cast<int32_t>(types_.size()); }
  [[nodiscard]] const TIDocType& Types(int32_t index) const { return *types_[static_cast<size_t>(index)]; }
  // The type an IDoc's control record asks for: by extension when `cimtyp` is
  // set, else by basic type; the first loaded wins. Null when none is loaded.
  [[nodiscard]] const TIDocType* Find(std::string_view idoctyp, std::string_view cimtyp) const;

 private:
  std::vector<std::unique_ptr<TIDocType>> types_;
};

}  // namespace varnel
