#include "sapsaveidoc_records.h"

#include <optional>
#include <unordered_map>

#include "codepage.h"
#include "utf8text.h"

namespace varnel {

int DelimiterChoiceIndex(std::string_view delimiter) {
  for (int i = 0; i < DelimiterChoiceCount; ++i) {
    if (delimiter == DelimiterNames[static_cast<size_t>(i)].Text) return i;
  }
  return 0;
}

namespace {

// -?digits, with a '.' and digits after it or not.
bool IsCanonicalNumber(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole.empty() || (point != std::string_view::npos && fraction.empty())) return false;
  for (const std::string_view part : {whole, fraction}) {
    for (const char c : part) {
      if (c < '0' || c > '9') return false;
    }
  }
  return true;
}

}  // namespace

TEditedValue ValueOfEdit(TIDocFieldKind kind, std::string edit) {
  if (edit.empty()) return {};
  bool valid = true;
  switch (kind) {
    case fkInteger:
    case fkDecimal:
      valid = IsCanonicalNumber(edit);
      break;
    case fkDate:
      valid = edit.size() == 8 && fieldtext::IsValid(fkDate, edit) && fieldtext::AsDate(edit) != NullDateTime;
      break;
    case fkTime:
      valid = edit.size() == 6 && fieldtext::IsValid(fkTime, edit) && fieldtext::AsTime(edit) != NullDateTime;
      break;
    default:
      break;
  }
  return {std::move(edit), valid};
}

namespace {

// Makes the document that a save writes, record by record from the source's
// segments. Each record gets back the bytes it was read from; only the fields
// whose values were edited (or whose nodes were deleted) take new values, in
// the form of the value read, so the writer changes nothing else.
class TRecordRebuilder {
 public:
  TRecordRebuilder(const ISaveSource& source, TIDoc& definitions, bool useDelimiter,
                   const std::function<void(const TFieldError&)>& onFieldError)
      : source_(source),
        definitions_(definitions),
        useDelimiter_(useDelimiter),
        utf8_(platform::ResolveCodePage(source.CodePage()) == utf8::CodePage),
        onFieldError_(onFieldError) {}

  void Build(TIDoc& doc) {
    source_.SetFileSource(doc);
    const int segments = source_.SegmentCount();
    for (int s = 0; s < segments; ++s) doc.AddRecord(BuildRecord(s));
    if (!useDelimiter_) CheckWidths(doc);
  }

 private:
  std::unique_ptr<TIDocRecord> BuildRecord(int s) {
    const TIDocRecord& def = DefinitionOf(s);
    auto record = RecordAsRead(s, def);
    // Which fields have a node (or are as read, for a segment without nodes).
    std::vector<bool> present(static_cast<size_t>(def.Count()), !source_.FieldsMade(s));
    ApplyFieldEdits(s, def, *record, present);
    ApplyUnshownEdits(s, def, *record, present);
    BlankDeletedFields(def, *record, present);
    return record;
  }

  const TIDocRecord& DefinitionOf(int s) {
    // The segment name is the caption up to its first blank: the control
    // record's caption goes on with its type names in brackets.
    std::string_view name = TrimControl(source_.SegmentCaption(s));
    if (const size_t blank = name.find(' '); blank != std::string_view::npos) name = name.substr(0, blank);
    auto it = definitionOf_.find(name);
    if (it == definitionOf_.end()) {
      try {
        it = definitionOf_.emplace(name, &definitions_.FindDefinition(name)).first;
      } catch (const EVarnelError& error) {
        throw ESaveRecordError(error.what(), s + 1);
      }
    }
    return *it->second;
  }

  std::unique_ptr<TIDocRecord> RecordAsRead(int s, const TIDocRecord& def) {
    auto& layout = layouts_[&def];
    if (!layout) layout = TRecordLayout::FromDefinition(def);
    auto record = std::make_unique<TIDocRecord>(def.Name(), def.IsDataRecord(), layout, source_.SegmentText(s));
    if (utf8_) record->SetCountsCharacters(true);
    source_.SetSegmentRaw(s, *record);
    return record;
  }

  void ApplyFieldEdits(int s, const TIDocRecord& def, TIDocRecord& record, std::vector<bool>& present) {
    const int fields = source_.FieldCount(s);
    for (int f = 0; f < fields; ++f) {
      try {
        const int number = source_.FieldNum(s, f);
        if (number < 0 || number >= def.Count()) {
          Raise("Field %s is number %d of its segment, but the definition of %s has only %d fields",
                source_.FieldName(s, f), number, def.Name(), def.Count());
        }
        present[static_cast<size_t>(number)] = true;
        if (source_.FieldEdited(s, f)) {
          const TEditedValue edited = source_.EditedValue(s, f, def.FieldKind(number));
          record.SetFieldValue(number, FileValue(def, number, edited, source_.FieldValue(s, f)));
        }
      } catch (const EVarnelError& error) {
        ReportFieldError(error, s, def, std::string(source_.FieldName(s, f)));
      }
    }
  }

  // Fields without a node that were given a value (renumbering, a replace).
  void ApplyUnshownEdits(int s, const TIDocRecord& def, TIDocRecord& record, std::vector<bool>& present) {
    for (auto& [number, text] : source_.UnshownEdits(s)) {
      if (number < 0 || number >= def.Count()) continue;
      present[static_cast<size_t>(number)] = true;
      try {
        const std::string read(record.FieldValue(number));
        record.SetFieldValue(number, FileValue(def, number, ValueOfEdit(def.FieldKind(number), std::move(text)), read));
      } catch (const EVarnelError& error) {
        ReportFieldError(error, s, def, def.FieldName(number));
      }
    }
  }

  // A field whose node was deleted gets its definition's value (blank; SEGNAM
  // the definition's name).
  static void BlankDeletedFields(const TIDocRecord& def, TIDocRecord& record, const std::vector<bool>& present) {
    for (int32_t i = 0; i < def.Count(); ++i) {
      if (!present[static_cast<size_t>(i)] && record.FieldValue(i) != def.FieldValue(i)) {
        record.SetFieldValue(i, def.FieldValue(i));
      }
    }
  }

  void CheckWidths(const TIDoc& doc) const {
    if (const TRecordWidthError error = doc.FirstRecordBeyondWidth(); error.Record >= 0) {
      throw ESaveRecordError(Format("Record %d (%s) holds text beyond its width of %d characters; a file without "
                                    "delimiter cannot keep it. Choose a delimiter to save this IDoc.",
                                    error.Record + 1, doc.Records(error.Record).Name(), error.Width),
                             error.Record + 1);
    }
  }

  // The value an edited field stands for, in the field's form in the file
  // (a number in the layout of `read`, the value it had).
  static std::string FileValue(const TIDocRecord& def, int32_t number, const TEditedValue& edited,
                               std::string_view read) {
    const TIDocFieldKind kind = def.FieldKind(number);
    switch (kind) {
      case fkInteger:
      case fkDecimal: {
        const bool whole = kind == fkInteger;
        if (!edited.Valid || (whole && edited.Value.find('.') != std::string::npos)) {
          NotValid(def, number, edited.Value, whole ? "integer value" : "floating point value");
        }
        std::string value;
        if (!fieldtext::FormatNumberLike(read, edited.Value, def.FieldLength(number), def.FieldDecimals(number),
                                         value)) {
          Raise(msg::FieldTooLong, def.FieldName(number), edited.Value);
        }
        return value;
      }
      case fkDate:
        if (!edited.Valid) NotValid(def, number, edited.Value, "date");
        return edited.Value;
      case fkTime:
        if (!edited.Valid) NotValid(def, number, edited.Value, "time");
        return edited.Value;
      default:
        return edited.Value;
    }
  }

  [[noreturn]] static void NotValid(const TIDocRecord& def, int32_t number, const std::string& text, const char* what) {
    Raise(msg::FieldConversion, def.FieldName(number), std::string("'").append(text) + "' is not a valid " + what);
  }

  void ReportFieldError(const EVarnelError& error, int s, const TIDocRecord& def, std::string field) const {
    if (onFieldError_) onFieldError_(TFieldError{error.what(), s + 1, def.Name(), std::move(field)});
  }

  const ISaveSource& source_;
  TIDoc& definitions_;
  bool useDelimiter_;
  bool utf8_;
  const std::function<void(const TFieldError&)>& onFieldError_;
  // Definitions by segment name; the names live as long as the source.
  std::unordered_map<std::string_view, const TIDocRecord*> definitionOf_;
  std::unordered_map<const TIDocRecord*, std::shared_ptr<const TRecordLayout>> layouts_;
};

}  // namespace

std::unique_ptr<TIDoc> RebuildDocument(const ISaveSource& source, TIDoc& definitions, const TSaveChoices& choices,
                                       const std::function<void(const TFieldError&)>& onFieldError) {
  auto doc = TIDoc::Create();
  doc->SetDelimiter(choices.Delimiter);
  doc->SetUseDelimiter(choices.UseDelimiter);
  TRecordRebuilder(source, definitions, choices.UseDelimiter, onFieldError).Build(*doc);
  return doc;
}

}  // namespace varnel
