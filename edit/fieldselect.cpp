/*
 * Parses selectors of the form SEGMENT[FIELD=VALUE].FIELD=VALUE and matches them against records.
 * A segment matches by name or by its type, with version rules; field values are compared in the
 * internal code page, and numbers are compared in canonical form. TFieldMatcher caches answers per
 * record-name storage. PlanChanges splits the document into IDocs with IDocStarts and feeds each
 * record to a TFieldAssigner, which latches the conditions that are met and collects assignment
 * changes; an IDoc's changes are kept only when every condition was met. ApplyChanges then sets
 * the changes directly, with no history.
 */
#include "fieldselect.h"

#include <cctype>
#include <unordered_map>

#include "codepage.h"
#include "utf8text.h"
#include "varnelerror.h"

namespace varnel {

namespace {

std::string Upper(std::string_view text) {
  std::string result(text);
  // Letters are uppercased byte by byte with std::toupper.
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

bool IsName(std::string_view text) {
  // An empty name fails. Letters, digits, '_' and '/' are the only characters allowed.
  if (text.empty()) return false;
  for (const char c : text) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '/')) return false;
  }
  return true;
}

[[noreturn]] void Bad(std::string_view what, std::string_view text, std::string_view why) {
  throw EVarnelError(std::string(what) + " " + std::string(text) + ": " + std::string(why));
}

// SEGMENT[F=V]....FIELD=VALUE; `what` names the form in messages.
TFieldSelector ParseSelector(std::string_view text, std::string_view what) {
  TFieldSelector s;
  s.Text = text;
  const std::string expected = "expected SEGMENT.FIELD=VALUE or SEGMENT[FIELD=VALUE].FIELD=VALUE";
  // For "E1EDK01[QUALF=001].BELNR=X", pos finds '[' at 7. The segment is "E1EDK01", the filter
  // gives QUALF and "001", and the field is BELNR with the value "X". An '=' found first, or none
  // of the three characters, is an error.
  size_t pos = text.find_first_of("[.=");
  if (pos == std::string_view::npos || text[pos] == '=') Bad(what, text, expected);
  s.Segment = Upper(text.substr(0, pos));
  if (!IsName(s.Segment)) Bad(what, text, "no segment name before '" + std::string(1, text[pos]) + "'");
  while (text[pos] == '[') {
    const size_t close = text.find(']', pos);
    if (close == std::string_view::npos) Bad(what, text, "'[' without ']'");
    const std::string_view filter = text.substr(pos + 1, close - pos - 1);
    const size_t eq = filter.find('=');
    if (eq == std::string_view::npos) Bad(what, text, "a filter is [FIELD=VALUE]");
    // The filter's field name is uppercased, and its value is kept exactly as written.
    TFieldFilter f{Upper(filter.substr(0, eq)), std::string(filter.substr(eq + 1))};
    if (!IsName(f.Field)) Bad(what, text, "no field name in filter [" + std::string(filter) + "]");
    s.Filters.push_back(std::move(f));
    pos = close + 1;
    // Text must follow ']'; otherwise text[pos] below would read past the end.
    if (pos >= text.size()) Bad(what, text, expected);
  }
  if (text[pos] != '.') Bad(what, text, expected);
  // The first '=' after the '.' splits field from value, so "S.F=a=b" has the value "a=b", and the
  // value may be empty.
  const size_t eq = text.find('=', pos);
  if (eq == std::string_view::npos) Bad(what, text, "no '=' before the value");
  s.Field = Upper(text.substr(pos + 1, eq - pos - 1));
  if (!IsName(s.Field)) Bad(what, text, "no field name between '.' and '='");
  s.Value = text.substr(eq + 1);
  return s;
}

// A definition name (second character '2') without its 3-digit version and
// with the type's '1' in its place; `versioned` says whether one was cut.
std::string TypeOf(std::string_view name, bool& versioned) {
  versioned = false;
  std::string type(TrimControl(name));
  for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const size_t n = type.size();
  // A version is three final digits in a name of at least 8 characters. "E2EDK01005" gives
  // "E1EDK01" with versioned true; "E2EDK01" gives "E1EDK01" with versioned false.
  const bool version = n >= 8 && std::isdigit(static_cast<unsigned char>(type[n - 1])) &&
                       std::isdigit(static_cast<unsigned char>(type[n - 2])) &&
                       std::isdigit(static_cast<unsigned char>(type[n - 3]));
  // A namespaced definition is its type with a version: /RB04/YP3_E1EDK01_XML001.
  if (!type.empty() && type[0] == '/') {
    if (version) type.resize(n - 3);
    versioned = version;
    return type;
  }
  // Any other name that does not start with a letter followed by '2', such as "E1EDK01", comes
  // back trimmed and uppercased with nothing cut.
  if (n < 3 || type[1] != '2' || !std::isalpha(static_cast<unsigned char>(type[0]))) return type;
  if (version) type.resize(n - 3);
  versioned = version;
  type[1] = '1';
  return type;
}

bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

bool IsNumeric(TIDocFieldKind kind) { return kind == fkInteger || kind == fkDecimal; }

}  // namespace

TFieldSelector ParseAssignment(std::string_view text) { return ParseSelector(text, "Assignment"); }
TFieldSelector ParseCondition(std::string_view text) { return ParseSelector(text, "Condition"); }

std::string SegmentTypeName(std::string_view recordName, bool isControlRecord) {
  if (isControlRecord) return std::string(ControlRecordName);
  bool versioned = false;
  return TypeOf(recordName, versioned);
}

bool SegmentMatches(std::string_view segment, std::string_view recordName, bool isControlRecord) {
  const std::string_view name = TrimControl(recordName);
  // A control record matches ControlRecordName or its own trimmed name.
  if (isControlRecord) return IEquals(segment, ControlRecordName) || IEquals(segment, name);
  if (IEquals(segment, name)) return true;
  bool segmentVersioned = false;
  bool recordVersioned = false;
  // The segment "E1EDK01" matches the record "E2EDK01006", since both give the type "E1EDK01". The
  // segment "E2EDK01005" does not match that record, because both names are versioned and the
  // names differ.
  const std::string segmentType = TypeOf(segment, segmentVersioned);
  const std::string recordType = TypeOf(name, recordVersioned);
  // A definition name with its version names that version only.
  return segmentType == recordType && !(segmentVersioned && recordVersioned);
}

bool CanonicalNumber(std::string_view text, std::string& out) {
  std::string_view t = TrimControl(text);
  if (t.empty()) return false;
  bool negative = false;
  // A leading sign takes precedence; a trailing minus is looked for only when there is no leading
  // sign.
  if (t.front() == '-' || t.front() == '+') {
    negative = t.front() == '-';
    t.remove_prefix(1);
  } else if (t.back() == '-') {
    negative = true;
    // "0012.500-" becomes "0012.500" with negative set. Trimming the zeros then gives whole "12"
    // and fraction "5", and the result is "-12.5".
    t = TrimControl(t.substr(0, t.size() - 1));
  }
  const size_t point = t.find('.');
  std::string_view whole = t.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : t.substr(point + 1);
  // A bare ".", "+" or "-" is not a number.
  if (whole.empty() && fraction.empty()) return false;
  for (const std::string_view part : {whole, fraction}) {
    for (const char c : part) {
      if (c < '0' || c > '9') return false;
    }
  }
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  out.clear();
  // Zero never gets a minus sign: "-0.00" becomes "0".
  if (negative && !(whole.empty() && fraction.empty())) out += '-';
  if (whole.empty()) {
    out += '0';
  } else {
    out.append(whole);
  }
  if (!fraction.empty()) {
    out += '.';
    out.append(fraction);
  }
  return true;
}

std::string_view CanonicalValue(TIDocFieldKind kind, std::string_view value, std::string& scratch) {
  // The view returned may point into `scratch`, so it is valid only until `scratch` changes.
  if (IsNumeric(kind) && CanonicalNumber(value, scratch)) return scratch;
  return TrimControl(value);
}

std::vector<int32_t> IDocStarts(const TIDoc& doc) {
  std::vector<int32_t> starts;
  for (int32_t r = 0; r < doc.Count(); ++r) {
    // Record 0 and every non-data record start an IDoc. Control, data, data, control, data gives
    // the starts {0, 3}, and an empty document gives none.
    if (r == 0 || !doc.Records(r).IsDataRecord()) starts.push_back(r);
  }
  return starts;
}

// --- TFieldMatcher

namespace {

struct TPairHash {
  size_t operator()(const std::pair<const void*, const void*>& p) const {
    return std::hash<const void*>{}(p.first) * 31 + std::hash<const void*>{}(p.second);
  }
};

// What a lookup found for a record name: the name, its record shape and the answer.
struct TCached {
  std::string Name;
  std::string What;
  int32_t Fields = 0;
  bool Control = false;
  int32_t Answer = 0;
};

}  // namespace

struct TFieldMatcher::Impl {
  TCodePage codePage;
  // (record name's storage, selector or field name) -> answer: records of one
  // definition share their name's storage. The name is kept to tell a reused
  // address from the same name.
  std::unordered_map<std::pair<const void*, const void*>, TCached, TPairHash> segments;
  std::unordered_map<std::pair<const void*, const void*>, TCached, TPairHash> fields;
  // Each UTF-8 value is converted once. A value that fails conversion is stored as a single zero
  // byte.
  std::unordered_map<std::string, std::string> internal;  // UTF-8 value -> internal text
  // These are reused for the two canonical numbers in ValueEquals, to avoid allocating on each
  // comparison.
  std::string scratchA;
  std::string scratchB;

  template <typename Compute>
  int32_t Lookup(std::unordered_map<std::pair<const void*, const void*>, TCached, TPairHash>& cache,
                 const TIDocRecord& record, const void* what, std::string_view whatText, Compute compute) {
    // The key is the address of the record's name together with `what`; a new key gets a default
    // entry. The stored name, text, field count and control flag are compared, so a reused
    // address, or a record of another shape, is computed again. An empty stored name always
    // computes.
    TCached& c = cache[{&record.Name(), what}];
    if (c.Name.empty() || c.Name != record.Name() || c.What != whatText || c.Fields != record.Count() ||
        c.Control != !record.IsDataRecord()) {
      c.Name = record.Name();
      c.What = whatText;
      c.Fields = record.Count();
      c.Control = !record.IsDataRecord();
      c.Answer = compute();
    }
    return c.Answer;
  }
};

TFieldMatcher::TFieldMatcher(const TCodePage& codePage) : impl_(new Impl) { impl_->codePage = codePage; }
TFieldMatcher::~TFieldMatcher() { delete impl_; }

bool TFieldMatcher::ToInternal(std::string_view utf8, std::string& out) const {
  // The text must survive UTF-8 to wide and back unchanged. After that, the wide text must survive
  // a round trip through the internal code page, and then through the external one. `out` may
  // already be filled when false is returned.
  const std::u16string wide = platform::MultiByteToWide(utf8, utf8::CodePage);
  if (platform::WideToMultiByte(wide, utf8::CodePage) != utf8) return false;  // not UTF-8, or a zero byte
  const uint32_t internal = platform::ResolveCodePage(impl_->codePage.Internal);
  const uint32_t external = platform::ResolveCodePage(impl_->codePage.External);
  out = platform::WideToMultiByte(wide, internal);
  if (platform::MultiByteToWide(out, internal) != wide) return false;
  const std::string file = platform::WideToMultiByte(wide, external);
  return platform::MultiByteToWide(file, external) == wide;
}

int32_t TFieldMatcher::FieldIndex(const TIDocRecord& record, std::string_view name) {
  // The cache key uses the address of the name's characters. The answer is IndexOfField's result,
  // and callers treat a negative answer as no such field.
  return impl_->Lookup(impl_->fields, record, name.data(), name, [&] { return record.IndexOfField(name); });
}

bool TFieldMatcher::ValueEquals(const TIDocRecord& record, int32_t field, std::string_view utf8) {
  auto [it, added] = impl_->internal.try_emplace(std::string(utf8));
  if (added && !ToInternal(utf8, it->second)) it->second = std::string(1, '\0');  // fits no value
  // Both sides are compared trimmed first. Numeric fields then also compare canonically, so the
  // field value "0012.50" equals the given value "12.5".
  const std::string_view read = TrimControl(record.FieldValue(field));
  const std::string_view given = TrimControl(it->second);
  if (read == given) return true;
  return IsNumeric(record.FieldKind(field)) && CanonicalNumber(read, impl_->scratchA) &&
         CanonicalNumber(given, impl_->scratchB) && impl_->scratchA == impl_->scratchB;
}

bool TFieldMatcher::Picks(const TFieldSelector& selector, const TIDocRecord& record) {
  // The segment answer is cached as 1 or 0 under the selector's address.
  const bool segment = impl_->Lookup(impl_->segments, record, &selector, selector.Segment, [&] {
    return SegmentMatches(selector.Segment, record.Name(), !record.IsDataRecord()) ? 1 : 0;
  });
  if (!segment) return false;
  for (const TFieldFilter& filter : selector.Filters) {
    const int32_t field = FieldIndex(record, filter.Field);
    // Every filter must name a field the record has and must match its value.
    if (field < 0 || !ValueEquals(record, field, filter.Value)) return false;
  }
  return true;
}

bool TFieldMatcher::Meets(const TIDoc& doc, int32_t first, int32_t end, const std::vector<TFieldSelector>& conditions) {
  // Conditions are joined with AND; each needs some record in [first, end) that the condition
  // picks and whose field holds the value. No conditions means true.
  for (const TFieldSelector& condition : conditions) {
    bool met = false;
    for (int32_t r = first; r < end && !met; ++r) {
      const TIDocRecord& record = doc.Records(r);
      if (!Picks(condition, record)) continue;
      const int32_t field = FieldIndex(record, condition.Field);
      met = field >= 0 && ValueEquals(record, field, condition.Value);
    }
    if (!met) return false;
  }
  return true;
}

// --- planning and applying

namespace {

// The text `internal` (already in the internal code page) takes in the field,
// or throws naming the assignment, the record and the field.
std::string FittedValue(const TFieldSelector& assignment, const TIDocRecord& record, int32_t recordIndex, int32_t field,
                        const std::string& internal, bool utf8) {
  auto fail = [&](const std::string& why) {
    throw EVarnelError("Assignment " + assignment.Text + ": field " + record.FieldName(field) + " of record " +
                       std::to_string(recordIndex + 1) + " (" + record.Name() + ") " + why);
  };
  const TIDocFieldKind kind = record.FieldKind(field);
  const int32_t length = record.FieldLength(field);
  // An empty value empties the field and is exempt from every check.
  if (internal.empty()) return internal;
  std::string value = internal;
  if (IsNumeric(kind)) {
    std::string number;
    if (!CanonicalNumber(internal, number)) fail("holds numbers; \"" + assignment.Value + "\" is not one");
    // The canonical form drops zero fractions, so "12.0" is accepted as an integer and "12.5" is
    // not.
    if (kind == fkInteger && number.find('.') != std::string::npos)
      fail("holds whole numbers; \"" + assignment.Value + "\" is not one");
    // The current value, padded to the field length with spaces, is the pattern given to
    // FormatNumberLike.
    std::string padded(record.FieldValue(field));
    if (static_cast<int32_t>(padded.size()) < length) padded.resize(static_cast<size_t>(length), ' ');
    if (!fieldtext::FormatNumberLike(padded, number, length, record.FieldDecimals(field), value))
      fail("holds " + std::to_string(length) + " characters; " + number + " takes more");
  } else if (kind == fkDate) {
    if (internal.size() != 8 || !fieldtext::IsValid(fkDate, internal))
      fail("holds dates (yyyymmdd); \"" + assignment.Value + "\" is not one");
  } else if (kind == fkTime) {
    if (internal.size() != 6 || !fieldtext::IsValid(fkTime, internal))
      fail("holds times (hhmmss); \"" + assignment.Value + "\" is not one");
  }
  // When the internal code page is UTF-8, characters are counted rather than bytes.
  const size_t chars = utf8 ? utf8::CountChars(value) : value.size();
  if (chars > static_cast<size_t>(length))
    fail("holds " + std::to_string(length) + " characters; \"" + assignment.Value + "\" has " + std::to_string(chars));
  return value;
}

}  // namespace

TFieldAssigner::TFieldAssigner(const std::vector<TFieldSelector>& assignments,
                               const std::vector<TFieldSelector>& conditions, bool clearDocnum,
                               const TCodePage& codePage)
    : assignments_(assignments),
      conditions_(conditions),
      clearDocnum_(clearDocnum),
      matcher_(std::make_unique<TFieldMatcher>(codePage)),
      utf8_(platform::ResolveCodePage(codePage.Internal) == utf8::CodePage),
      internal_(assignments.size()),
      met_(conditions.size(), false) {
  // Each value is converted once here, and one that cannot be converted throws before any record
  // is looked at.
  for (size_t a = 0; a < assignments_.size(); ++a) {
    if (!matcher_->ToInternal(assignments_[a].Value, internal_[a]))
      throw EVarnelError("Assignment " + assignments_[a].Text +
                         ": the value holds a character that the code pages of the file cannot hold");
  }
}

TFieldAssigner::~TFieldAssigner() = default;

// Must be called at the start of each IDoc, because met conditions latch until then.
void TFieldAssigner::BeginIDoc() { met_.assign(conditions_.size(), false); }

bool TFieldAssigner::IDocMeets() const {
  for (const bool met : met_)
    if (!met) return false;
  return true;
}

void TFieldAssigner::Record(const TIDocRecord& record, int32_t index, std::vector<TFieldChange>& changes) {
  static const std::string kDocnum = "DOCNUM";
  for (size_t c = 0; c < conditions_.size(); ++c) {
    // A condition already met in this IDoc is not checked again.
    if (met_[c] || !matcher_->Picks(conditions_[c], record)) continue;
    const int32_t field = matcher_->FieldIndex(record, conditions_[c].Field);
    met_[c] = field >= 0 && matcher_->ValueEquals(record, field, conditions_[c].Value);
  }
  for (size_t a = 0; a < assignments_.size(); ++a) {
    const TFieldSelector& assignment = assignments_[a];
    if (!matcher_->Picks(assignment, record)) continue;
    const int32_t field = matcher_->FieldIndex(record, assignment.Field);
    // A picked record without the assigned field throws, whereas a missing field in a filter or
    // condition only fails the match.
    if (field < 0)
      throw EVarnelError("Assignment " + assignment.Text + ": segment " + record.Name() + " of record " +
                         std::to_string(index + 1) + " has no field " + assignment.Field);
    changes.push_back({index, field, FittedValue(assignment, record, index, field, internal_[a], utf8_)});
  }
  if (clearDocnum_) {
    const int32_t field = matcher_->FieldIndex(record, kDocnum);
    // The DOCNUM change comes after the assignments, so it wins over an assignment to DOCNUM when
    // the changes are applied in order.
    if (field >= 0) changes.push_back({index, field, std::string()});
  }
}

std::vector<TFieldChange> PlanChanges(const TIDoc& doc, const std::vector<TFieldSelector>& assignments,
                                      const std::vector<TFieldSelector>& conditions, bool clearDocnum,
                                      const TIDocProgressEvent& onProgress) {
  TFieldAssigner assigner(assignments, conditions, clearDocnum, doc.CodePage());
  std::vector<TFieldChange> changes;
  std::vector<TFieldChange> idoc;
  const std::vector<int32_t> starts = IDocStarts(doc);
  // The callback is called once with (-1, record count) and then with (1, -1) for each record.
  if (onProgress) onProgress(-1, doc.Count());
  for (size_t i = 0; i < starts.size(); ++i) {
    // An IDoc ends where the next one starts, or at the end of the document.
    const int32_t end = i + 1 < starts.size() ? starts[i + 1] : doc.Count();
    assigner.BeginIDoc();
    idoc.clear();
    for (int32_t r = starts[i]; r < end; ++r) {
      if (onProgress) onProgress(1, -1);
      assigner.Record(doc.Records(r), r, idoc);
    }
    // An IDoc's changes are kept only when it met every condition.
    if (assigner.IDocMeets()) changes.insert(changes.end(), idoc.begin(), idoc.end());
  }
  return changes;
}

void ApplyChanges(TIDoc& doc, const std::vector<TFieldChange>& changes) {
  // The changes are set in order with no checks and no history, so a later change to the same
  // field wins.
  for (const TFieldChange& change : changes) doc.Records(change.Record).SetFieldValue(change.Field, change.Value);
}

}  // namespace varnel
