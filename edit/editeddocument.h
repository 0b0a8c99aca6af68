#pragma once
// The edited document: the records of a file as read plus the changes made to
// them, each change a step of the document's own history with a saved mark.
// Qt-free; the window, the command-line tool and scripts edit through it.
//
// The records live in one TIDoc that the edited document owns: a change sets
// field values of its records (the record remembers which fields differ from
// the bytes read, so a save replaces only their positions) or takes records
// out and puts them in. Every whole-document command (check, renumber, save)
// therefore costs time in proportion to the document, whatever came before.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fieldchange.h"
#include "sapdef.h"
#include "syntaxcheck.h"

namespace varnel {

class TEditedDocument;

// What a step changed, told to the document's listener after each do, undo
// and redo, so that a view can follow: records [First, First + Count) were
// put in or taken out, or fields of records in that range got new values.
struct TDocumentChange {
  enum class TKind { Inserted, Removed, Values };
  TKind Kind = TKind::Values;
  int32_t First = 0;
  int32_t Count = 0;
};

// A step of a history: it has been done when it is handed to the document,
// and undoes and redoes itself on it.
class TEditStep {
 public:
  virtual ~TEditStep() = default;
  [[nodiscard]] const std::string& Text() const { return text_; }
  virtual void Undo(TEditedDocument& doc) = 0;
  virtual void Redo(TEditedDocument& doc) = 0;

 protected:
  explicit TEditStep(std::string text) : text_(std::move(text)) {}

 private:
  std::string text_;
};

class TEditedDocument {
 public:
  // Takes over a document read from a file (or built record by record).
  explicit TEditedDocument(std::unique_ptr<TIDoc> doc);
  ~TEditedDocument();
  TEditedDocument(const TEditedDocument&) = delete;
  TEditedDocument& operator=(const TEditedDocument&) = delete;

  // --- the records as they stand now
  [[nodiscard]] const TIDoc& Document() const { return *doc_; }
  [[nodiscard]] int32_t RecordCount() const { return doc_->Count(); }
  [[nodiscard]] const TIDocRecord& Record(int32_t index) const { return doc_->Records(index); }

  // --- changes; each is one step, done at once. They throw EVarnelError,
  // changing nothing, for a value its field cannot hold ("Field %s contents
  // too long: [%s]", "Field %s: '...' is not a valid date" ...).
  // The field's value in the form it takes in the file: numbers written like
  // the value there (zero-filled, decimals, trailing minus kept), dates and
  // times checked. Does not change the record.
  [[nodiscard]] std::string FileValue(int32_t record, int32_t field, std::string_view canonical) const;
  void SetField(int32_t record, int32_t field, std::string_view canonical);
  // Several values as one step (a bulk set, a replace); all are checked
  // before any is set. `text` names the step.
  void SetFields(const std::vector<TFieldChange>& changes, std::string text);
  // SEGNUM, PSGNUM and HLEVEL renumbered as one step that keeps the values it
  // changed (nothing when nothing changes).
  TRenumberResult Renumber(const TIDocTypes& types);
  // Puts records in at `at` (0 to RecordCount()) as one step.
  void InsertRecords(int32_t at, std::vector<std::unique_ptr<TIDocRecord>> records, std::string text);
  // Copies records [first, first + count), values and bytes as they stand,
  // and puts the copies in at `at`.
  void DuplicateRecords(int32_t first, int32_t count, int32_t at, std::string text);
  void RemoveRecords(int32_t first, int32_t count, std::string text);
  // Steps done between Begin and End form one step of the history, named by
  // Begin's text (a segment command with the renumber that follows it).
  // Groups do not nest; an End without steps leaves no step.
  void BeginGroup(std::string text);
  void EndGroup();

  // --- the history
  [[nodiscard]] int StepCount() const { return static_cast<int>(steps_.size()); }
  // Steps done: undo goes back from here, redo forward.
  [[nodiscard]] int Index() const { return index_; }
  [[nodiscard]] const std::string& StepText(int step) const { return steps_[static_cast<size_t>(step)]->Text(); }
  [[nodiscard]] bool CanUndo() const { return index_ > 0 && !grouping_; }
  [[nodiscard]] bool CanRedo() const { return index_ < StepCount() && !grouping_; }
  void Undo();
  void Redo();
  // The history is at the step now in the document's file.
  void SetSaved() { saved_ = index_; }
  // A change outside the history (the document's delimiter): changed until saved.
  void SetChangedOutsideHistory() { saved_ = -1; }
  [[nodiscard]] bool IsModified() const { return saved_ != index_; }

  // --- whole-document commands
  [[nodiscard]] TCheckResult Check(const TIDocTypes& types) const { return CheckDocument(*doc_, types); }
  // Writes the records with `delimiter` (none when empty) to `fileName`;
  // every record keeps the bytes it was read with but for the values set.
  // False, with the file left as it was, when it cannot be written. A save
  // to the document's own file sets the saved mark (see SetSaved).
  [[nodiscard]] bool Write(const std::string& fileName, const std::string& delimiter);

  // Hears of every change (see TDocumentChange); one listener.
  void SetListener(std::function<void(const TDocumentChange&)> listener) { listener_ = std::move(listener); }

  // --- for steps
  // The record object at `index`, to set values of.
  [[nodiscard]] TIDocRecord& MutableRecord(int32_t index) { return doc_->Records(index); }
  [[nodiscard]] TIDoc& MutableDocument() { return *doc_; }
  void Tell(TDocumentChange::TKind kind, int32_t first, int32_t count) const;

 private:
  // Adds a step that was just done: the steps after the current one go.
  void Push(std::unique_ptr<TEditStep> step);
  class TGroupStep;

  std::unique_ptr<TIDoc> doc_;
  // After doc_: steps hold records taken from its storage.
  std::vector<std::unique_ptr<TEditStep>> steps_;
  int index_ = 0;
  int saved_ = 0;
  std::unique_ptr<TGroupStep> group_;
  bool grouping_ = false;
  std::function<void(const TDocumentChange&)> listener_;
};

}  // namespace varnel
