// Renumbering SEGNUM, PSGNUM and HLEVEL of a document's data records.
#include <unordered_map>

#include "syntaxcheck.h"

namespace varnel {

namespace {

// The value in decimal, padded with leading zeros to `width`, while a longer number is kept whole:
// 7 gives 000007 and 1234567 stays seven digits.
std::string Digits(int64_t value, size_t width) {
  std::string text = std::to_string(value);
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

// Positions of the header fields in a record definition, -1 when the definition has no such field;
// a -1 makes Set leave that field alone.
struct THeader {
  int32_t Segnam = -1;
  int32_t Segnum = -1;
  int32_t Psgnum = -1;
  int32_t Hlevel = -1;
};

class TRenumberer {
 public:
  TRenumberer(TIDoc& doc, const TIDocTypes& types, const TRenumberObserver& onSet,
              const TIDocProgressEvent& onProgress)
      : doc_(doc), types_(types), onSet_(onSet), onProgress_(onProgress) {}

  // A control record opens a new IDoc, and data records ahead of any control record get an IDoc of
  // their own first. Progress gets the total once with step -1, then one step per record.
  TRenumberResult Run() {
    if (onProgress_) onProgress_(-1, doc_.Count());
    for (int32_t r = 0; r < doc_.Count(); ++r) {
      if (onProgress_) onProgress_(1, -1);
      TIDocRecord& record = doc_.Records(r);
      if (IsControlRecord(record)) {
        StartIDoc(r, record);
      } else {
        if (!started_) StartIDoc(r, record);
        DataRecord(r, record);
      }
    }
    return std::move(result_);
  }

 private:
  // Each IDoc restarts the count at 0 and takes a new generation, which retires every entry of
  // last_ at once without clearing it.
  void StartIDoc(int32_t r, const TIDocRecord& record) {
    started_ = true;
    ++result_.IDocs;
    number_ = 0;
    ++generation_;
    type_ = nullptr;
    if (record.IsDataRecord()) {
      Note(r, "data record before any control record: only SEGNUM is renumbered up to the next control record");
      return;
    }
    auto text = [&record](std::string_view name) {
      const int32_t i = record.IndexOfField(name);
      return i < 0 ? std::string_view() : TrimControl(record.FieldValue(i));
    };
    const std::string_view idoctyp = text("IDOCTYP");
    const std::string_view cimtyp = text("CIMTYP");
    type_ = types_.Find(idoctyp, cimtyp);
    // An extension found for CIMTYP that belongs to another basic type is not used: the IDoc is
    // renumbered as though no type were loaded.
    if (type_ != nullptr && type_->BasicType != idoctyp) type_ = nullptr;
    if (type_ == nullptr) {
      Note(r, "no loaded structure file describes " + std::string(cimtyp.empty() ? idoctyp : cimtyp) +
                  ": only SEGNUM is renumbered in this IDoc");
    } else if (last_.size() < type_->Segments.size()) {
      last_.resize(type_->Segments.size());
    }
  }

  void DataRecord(int32_t r, TIDocRecord& record) {
    ++number_;
    const THeader& header = HeaderOf(record);
    // SEGNUM is set for every data record, with or without a type: the nth data record of the IDoc
    // gets n as six digits.
    Set(r, record, header.Segnum, Digits(number_, 6));
    if (type_ == nullptr) return;
    // Looked up by SEGNAM when the definition has it, else by the name the record was read with.
    const std::string_view name =
        header.Segnam < 0 ? std::string_view(record.Name()) : TrimControl(record.FieldValue(header.Segnam));
    const int32_t s = type_->FindSegment(name);
    if (s < 0) {
      Note(r, std::string(name) + " is not a segment of " + type_->Key() + ": its PSGNUM and HLEVEL stay");
      return;
    }
    const TTypeSegment& segment = type_->Segments[static_cast<size_t>(s)];
    // Stored before the parent is looked up, so any later child of this segment finds this
    // record's SEGNUM.
    last_[static_cast<size_t>(s)] = {generation_, number_};
    Set(r, record, header.Hlevel, Digits(segment.Level, 2));
    if (segment.Parent < 0) {
      Set(r, record, header.Psgnum, Digits(0, 6));
      return;
    }
    const TLast& parent = last_[static_cast<size_t>(segment.Parent)];
    // A slot written in an earlier IDoc keeps an older generation. With generation_ 3 and the
    // parent's slot at {2, 5}, the parent has not occurred in this IDoc yet.
    if (parent.Generation != generation_) {
      Note(r, std::string(name) + " has no " + type_->Segments[static_cast<size_t>(segment.Parent)].Base +
                  " before it in its IDoc: its PSGNUM stays");
      return;
    }
    Set(r, record, header.Psgnum, Digits(parent.Number, 6));
  }

  // Sets a header field when its value differs, so that untouched records keep every byte.
  void Set(int32_t r, TIDocRecord& record, int32_t index, const std::string& value) {
    // Compared after TrimControl, so a field that already holds the value is left as it is. onSet_
    // sees the old value before it is overwritten. A failing SetFieldValue becomes a note, and the
    // record is not counted.
    if (index < 0 || TrimControl(record.FieldValue(index)) == value) return;
    try {
      if (onSet_) onSet_(r, index, record.FieldValue(index));
      record.SetFieldValue(index, value);
    } catch (const EVarnelError& e) {
      Note(r, e.what());
      return;
    }
    // Records are visited in order, so remembering the last changed index counts each record once
    // however many of its fields change.
    if (changed_ != r) {
      changed_ = r;
      ++result_.ChangedRecords;
    }
  }

  // Cached per definition name; references into the unordered_map stay valid as entries are added.
  const THeader& HeaderOf(const TIDocRecord& record) {
    auto it = headers_.find(record.Name());
    if (it != headers_.end()) return it->second;
    THeader header;
    header.Segnam = record.IndexOfField("SEGNAM");
    header.Segnum = record.IndexOfField("SEGNUM");
    header.Psgnum = record.IndexOfField("PSGNUM");
    header.Hlevel = record.IndexOfField("HLEVEL");
    return headers_.emplace(record.Name(), header).first->second;
  }

  void Note(int32_t r, const std::string& text) {
    // Notes number records from 1.
    result_.Notes.push_back("record " + std::to_string(r + 1) + ": " + text);
  }

  // The SEGNUM a segment last got and the generation of the IDoc it got it in.
  struct TLast {
    int64_t Generation = 0;
    int64_t Number = 0;
  };

  TIDoc& doc_;
  const TIDocTypes& types_;
  const TRenumberObserver& onSet_;
  const TIDocProgressEvent& onProgress_;
  TRenumberResult result_;
  const TIDocType* type_ = nullptr;
  bool started_ = false;
  int64_t number_ = 0;
  int64_t generation_ = 0;
  int32_t changed_ = -1;
  std::vector<TLast> last_;  // per segment of the type: its most recent SEGNUM
  std::unordered_map<std::string, THeader> headers_;
};

}  // namespace

TRenumberResult RenumberDocument(TIDoc& doc, const TIDocTypes& types, const TRenumberObserver& onSet,
                                 const TIDocProgressEvent& onProgress) {
  // Each call uses a fresh renumberer, so no numbering state carries over between documents.
  return TRenumberer(doc, types, onSet, onProgress).Run();
}

}  // namespace varnel
