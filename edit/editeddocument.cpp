/*
 * Carries out every edit of the owned document as an undoable step: each public change first
 * checks its input, builds a step that either sets field values on record objects or takes records
 * out and puts them back, does it once through its Redo, and hands it to Push. Push appends the
 * step at index_, dropping any steps that were undone, and Undo and Redo move index_ back and
 * forth, replaying steps on the document. Between BeginGroup and EndGroup, Push collects steps
 * into one TGroupStep instead. Each step calls Tell afterwards so the single listener learns the
 * affected range, and saved_ against index_ tells whether the document is modified.
 */
#include "editeddocument.h"

#include <algorithm>
#include <stdexcept>

#include "utf8text.h"

namespace varnel {

namespace {

// An optional '-', digits, an optional '.' and digits; at least one digit.
bool IsCanonicalNumber(std::string_view text, bool whole) {
  // A leading '-' is skipped. After that only digits are allowed, plus one '.' when `whole` is
  // false: "-12.5" passes for decimals, "12." and ".5" pass too, and "1.2" fails for integers.
  size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
  bool digits = false;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point && !whole) {
      point = true;
    } else {
      return false;
    }
  }
  // At least one digit is needed, so "", "-" and "." all fail.
  return digits;
}

[[noreturn]] void NotValid(const TIDocRecord& record, int32_t field, std::string_view text, const char* what) {
  Raise(msg::FieldConversion, record.FieldName(field), std::string("'").append(text) + "' is not a valid " + what);
}

// Throws "contents too long" when `value` does not fit the field.
void CheckFits(const TIDocRecord& record, int32_t field, std::string_view value) {
  // A record that counts characters is measured with utf8::CountChars once a non-ASCII byte
  // appears; otherwise bytes are counted, and ASCII text is never counted twice.
  const size_t size = record.CountsCharacters() && !utf8::IsAscii(value) ? utf8::CountChars(value) : value.size();
  const int32_t length = record.FieldLength(field);
  // A field length of zero or less is taken as 0, so only the empty value fits such a field.
  if (size > static_cast<size_t>(length > 0 ? length : 0)) Raise(msg::FieldTooLong, record.FieldName(field), value);
}

// A field's value before and after a step, on a record the step names by
// its object: records keep their objects while they are taken out and put
// back, so a step finds its record whatever steps came between.
struct TValueChange {
  // The record object is not owned. The step relies on the object staying at this address, even
  // while it is taken out by a TRecordsStep.
  TIDocRecord* Record;
  int32_t Field;
  // Before and After are both in the form the file holds, as FileValue made them or as the record
  // held them.
  std::string Before;
  std::string After;
};

// Redo sets every After in order and Undo sets every Before in reverse. Both then report a value
// change for the whole document.
class TValuesStep : public TEditStep {
 public:
  TValuesStep(std::string text, std::vector<TValueChange> changes)
      : TEditStep(std::move(text)), changes_(std::move(changes)) {}
  void Undo(TEditedDocument& doc) override { Apply(doc, false); }
  void Redo(TEditedDocument& doc) override { Apply(doc, true); }

 private:
  void Apply(TEditedDocument& doc, bool redo) {
    // Undone backwards: a field changed twice in one step gets its first value back.
    if (redo) {
      for (const TValueChange& change : changes_) change.Record->SetFieldValue(change.Field, change.After);
    } else {
      for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) it->Record->SetFieldValue(it->Field, it->Before);
    }
    // The changed records can lie anywhere, so the listener is told the whole range [0,
    // RecordCount()).
    doc.Tell(TDocumentChange::TKind::Values, 0, doc.RecordCount());
  }
  std::vector<TValueChange> changes_;
};

// Records put in at a place (redo) or taken out of it (undo); `taken` holds
// them while they are out of the document.
class TRecordsStep : public TEditStep {
 public:
  // `insert_` is true for InsertRecords, where doing means putting in, and false for
  // RemoveRecords, where doing means taking out.
  TRecordsStep(std::string text, int32_t at, int32_t count, bool insert)
      : TEditStep(std::move(text)), at_(at), count_(count), insert_(insert) {}
  void Undo(TEditedDocument& doc) override { insert_ ? Take(doc) : Put(doc); }
  void Redo(TEditedDocument& doc) override { insert_ ? Put(doc) : Take(doc); }
  void Take(TEditedDocument& doc) {
    // The records in [at_, at_ + count_) leave the document and are held in taken_ until Put.
    taken_ = doc.MutableDocument().TakeRecords(at_, count_);
    doc.Tell(TDocumentChange::TKind::Removed, at_, count_);
  }
  void Put(TEditedDocument& doc) {
    doc.MutableDocument().InsertRecords(at_, std::move(taken_));
    // Clearing the moved-from vector leaves taken_ surely empty while its records are back in the
    // document.
    taken_.clear();
    doc.Tell(TDocumentChange::TKind::Inserted, at_, count_);
  }
  // InsertRecords gives the new records here before the first Redo, so that Put has something to
  // put in.
  void Hold(std::vector<TRecordPtr> records) { taken_ = std::move(records); }

 private:
  int32_t at_;
  int32_t count_;
  bool insert_;
  std::vector<TRecordPtr> taken_;
};

}  // namespace

// Steps done as one: undone in reverse order.
class TEditedDocument::TGroupStep : public TEditStep {
 public:
  explicit TGroupStep(std::string text) : TEditStep(std::move(text)) {}
  void Undo(TEditedDocument& doc) override {
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) (*it)->Undo(doc);
  }
  void Redo(TEditedDocument& doc) override {
    for (auto& step : steps_) step->Redo(doc);
  }
  void Add(std::unique_ptr<TEditStep> step) { steps_.push_back(std::move(step)); }
  [[nodiscard]] bool Empty() const { return steps_.empty(); }

 private:
  std::vector<std::unique_ptr<TEditStep>> steps_;
};

// A null document is rejected at once, because every member dereferences doc_.
TEditedDocument::TEditedDocument(std::unique_ptr<TIDoc> doc) : doc_(std::move(doc)) {
  if (!doc_) throw std::invalid_argument("an edited document needs a document");
}

TEditedDocument::~TEditedDocument() {
  // Steps first: records they hold live in the document's storage.
  group_.reset();
  steps_.clear();
}

// When no listener is set, nothing is told.
void TEditedDocument::Tell(TDocumentChange::TKind kind, int32_t first, int32_t count) const {
  if (listener_) listener_(TDocumentChange{kind, first, count});
}

void TEditedDocument::Push(std::unique_ptr<TEditStep> step) {
  // While grouping, the step joins the group and the history does not move.
  if (grouping_) {
    group_->Add(std::move(step));
    return;
  }
  // Steps that were undone are dropped. With 5 steps and index_ 3, steps 3 and 4 go, the new step
  // becomes step 3, and index_ becomes 4.
  steps_.resize(static_cast<size_t>(index_));
  // The saved step is gone for good once a step replaces it.
  if (saved_ > index_) saved_ = -1;
  steps_.push_back(std::move(step));
  ++index_;
}

void TEditedDocument::BeginGroup(std::string text) {
  // A second Begin throws rather than losing the open group.
  if (grouping_) throw std::logic_error("groups of steps do not nest");
  group_ = std::make_unique<TGroupStep>(std::move(text));
  grouping_ = true;
}

void TEditedDocument::EndGroup() {
  // An End without a Begin does nothing.
  if (!grouping_) return;
  // grouping_ is cleared before Push, so Push puts the group into the history instead of adding it
  // to itself.
  grouping_ = false;
  std::unique_ptr<TGroupStep> group = std::move(group_);
  if (!group->Empty()) Push(std::move(group));
}

void TEditedDocument::Undo() {
  if (!CanUndo()) return;
  // The step just before index_ is undone: with index_ 3, steps_[2] is undone and index_ becomes
  // 2.
  steps_[static_cast<size_t>(--index_)]->Undo(*this);
}

void TEditedDocument::Redo() {
  if (!CanRedo()) return;
  // steps_[index_] is redone, and then index_ moves past it.
  steps_[static_cast<size_t>(index_++)]->Redo(*this);
}

std::string TEditedDocument::FileValue(int32_t record, int32_t field, std::string_view canonical) const {
  const TIDocRecord& rec = Record(record);
  if (field < 0 || field >= rec.Count()) {
    // Record numbers in the message count from 1.
    throw EVarnelError(Format("Record %d (%s) has no field number %d", record + 1, rec.Name(), field));
  }
  // An empty value skips all kind checks and only passes CheckFits, which an empty value always
  // does.
  std::string value(canonical);
  if (!canonical.empty()) {
    switch (rec.FieldKind(field)) {
      case fkInteger:
      case fkDecimal: {
        const bool whole = rec.FieldKind(field) == fkInteger;
        if (!IsCanonicalNumber(canonical, whole)) {
          NotValid(rec, field, canonical, whole ? "integer value" : "floating point value");
        }
        // The number is written in the form of the value the field holds now. A false result means
        // it cannot fit the field's length and decimals.
        if (!fieldtext::FormatNumberLike(rec.FieldValue(field), canonical, rec.FieldLength(field),
                                         rec.FieldDecimals(field), value)) {
          Raise(msg::FieldTooLong, rec.FieldName(field), canonical);
        }
        break;
      }
      case fkDate:
        // A date must be exactly 8 characters and valid for fkDate. A time must be exactly 6
        // characters and valid for fkTime.
        if (canonical.size() != 8 || !fieldtext::IsValid(fkDate, canonical)) NotValid(rec, field, canonical, "date");
        break;
      case fkTime:
        if (canonical.size() != 6 || !fieldtext::IsValid(fkTime, canonical)) NotValid(rec, field, canonical, "time");
        break;
      default:
        break;
    }
  }
  // The size is checked on the file form, after the number formatting above.
  CheckFits(rec, field, value);
  return value;
}

void TEditedDocument::SetField(int32_t record, int32_t field, std::string_view canonical) {
  // A single change is one step named after the field, for example "Edit " followed by the field
  // name.
  SetFields({TFieldChange{record, field, std::string(canonical)}}, "Edit " + Record(record).FieldName(field));
}

void TEditedDocument::SetFields(const std::vector<TFieldChange>& changes, std::string text) {
  std::vector<TValueChange> values;
  values.reserve(changes.size());
  for (const TFieldChange& change : changes) {
    // Every change is checked, and FileValue may throw, before any value is set. A bad change
    // anywhere therefore leaves the document and the history untouched.
    if (change.Record < 0 || change.Record >= RecordCount()) {
      throw EVarnelError(Format("Record %d is outside the document (%d records)", change.Record + 1, RecordCount()));
    }
    std::string after = FileValue(change.Record, change.Field, change.Value);
    TIDocRecord& record = MutableRecord(change.Record);
    // This view points into the record. It is copied into the change on the next line, before Redo
    // overwrites the field.
    const std::string_view before = record.FieldValue(change.Field);
    // A value that matches the current one after TrimRightControl makes no change.
    if (TrimRightControl(after) == before) continue;
    values.push_back({&record, change.Field, std::string(before), std::move(after)});
  }
  // When nothing would change, no step is made.
  if (values.empty()) return;
  auto step = std::make_unique<TValuesStep>(std::move(text), std::move(values));
  // The step is done before it is pushed, because the history holds only steps that have been
  // done.
  step->Redo(*this);
  Push(std::move(step));
}

TRenumberResult TEditedDocument::Renumber(const TIDocTypes& types) {
  std::vector<TValueChange> changes;
  TIDoc& doc = *doc_;
  // RenumberDocument changes the records itself. The callback records only the value each changed
  // field had before.
  const TRenumberResult result = RenumberDocument(doc, types, [&](int32_t r, int32_t field, std::string_view before) {
    changes.push_back({&doc.Records(r), field, std::string(before), std::string()});
  });
  if (changes.empty()) return result;
  // The new values are read once renumbering has finished, because the callback does not give
  // them.
  for (TValueChange& change : changes) change.After = change.Record->FieldValue(change.Field);
  Push(std::make_unique<TValuesStep>("Renumber", std::move(changes)));
  // The step was pushed without calling its Redo, which is what tells the listener elsewhere, so
  // the listener is told here.
  Tell(TDocumentChange::TKind::Values, 0, RecordCount());
  return result;
}

void TEditedDocument::InsertRecords(int32_t at, std::vector<std::unique_ptr<TIDocRecord>> records, std::string text) {
  if (records.empty()) return;
  // `at` may equal RecordCount(), which appends.
  if (at < 0 || at > RecordCount()) throw std::out_of_range("records put outside the document");
  std::vector<TRecordPtr> owned;
  owned.reserve(records.size());
  // Ownership of each record passes from the unique_ptr to a TRecordPtr.
  for (auto& record : records) owned.emplace_back(record.release());
  const auto count = static_cast<int32_t>(owned.size());
  auto step = std::make_unique<TRecordsStep>(std::move(text), at, count, true);
  step->Hold(std::move(owned));
  step->Redo(*this);
  Push(std::move(step));
}

void TEditedDocument::DuplicateRecords(int32_t first, int32_t count, int32_t at, std::string text) {
  // The range check is written as first > RecordCount() - count so that first + count cannot
  // overflow. With 10 records, first 8 and count 2 pass, while count 3 throws.
  if (first < 0 || count <= 0 || first > RecordCount() - count) {
    throw std::out_of_range("records to copy lie outside the document");
  }
  std::vector<std::unique_ptr<TIDocRecord>> copies;
  copies.reserve(static_cast<size_t>(count));
  // The copies are made before anything is inserted. `at` may therefore lie inside the copied
  // range; InsertRecords checks it.
  for (int32_t r = first; r < first + count; ++r) copies.push_back(Record(r).Copy());
  InsertRecords(at, std::move(copies), std::move(text));
}

void TEditedDocument::RemoveRecords(int32_t first, int32_t count, std::string text) {
  // A count of zero or less makes no step and throws nothing.
  if (count <= 0) return;
  if (first < 0 || first > RecordCount() - count) throw std::out_of_range("records to take lie outside the document");
  auto step = std::make_unique<TRecordsStep>(std::move(text), first, count, false);
  step->Redo(*this);
  Push(std::move(step));
}

bool TEditedDocument::Write(const std::string& fileName, const std::string& delimiter) {
  // The delimiter is set on the document itself and stays after the write, outside the history. An
  // empty delimiter turns the use of a delimiter off.
  doc_->SetDelimiter(delimiter);
  doc_->SetUseDelimiter(!delimiter.empty());
  // saved_ is not touched here; SetSaved sets it on its own.
  return doc_->WriteIDocFile(fileName);
}

}  // namespace varnel
