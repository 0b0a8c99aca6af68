// varnel-cli diff: the differences of two IDoc files, field by field.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "editcmds.h"
#include "fieldselect.h"
#include "idocformats.h"

namespace varnel::cli {

// In JSON mode the list is opened at once, so End can close it even when no difference is ever
// printed.
TDiffPrinter::TDiffPrinter(TOutput& out, uint32_t codePage, bool json) : out_(out), decoder_(codePage), json_(json) {
  if (json_) out_.Raw('[');
}

// Decodes the five texts through the one internal code page, then writes either a JSON object or a
// text line; count_ picks the separator in JSON mode and is counted in both modes.
void TDiffPrinter::Print(const TDifference& d) {
  const std::string a(decoder_.Decode(d.A));
  const std::string b(decoder_.Decode(d.B));
  const std::string idoc(decoder_.Decode(d.IDoc));
  const std::string segment(decoder_.Decode(d.Segment));
  const std::string field(decoder_.Decode(d.Field));
  if (json_) {
    // Only objects after the first get a leading comma: the first difference writes "\n{"kind":",
    // the third ",\n{"kind":".
    out_.Raw(count_ ? ",\n{\"kind\":" : "\n{\"kind\":");
    out_.JsonString(DiffKindName(d.Kind));
    out_.Raw(",\"idoc\":");
    out_.JsonString(idoc);
    for (const auto& [key, record] : {std::pair{",\"record_a\":", d.RecordA}, std::pair{",\"record_b\":", d.RecordB}}) {
      out_.Raw(key);
      // A negative index means the record has no counterpart on that side; an index of 4 is
      // written as 5, since records are numbered from one for the user.
      if (record < 0) {
        out_.Raw("null");
      } else {
        out_.Integer(record + 1);
      }
    }
    out_.Raw(",\"segment\":");
    out_.JsonString(segment);
    out_.Raw(",\"field\":");
    out_.JsonString(field);
    out_.Raw(",\"a\":");
    // An added field has no A value and a removed one no B value, so that side is null rather than
    // an empty string.
    d.Kind == TDiffKind::Added ? out_.Raw("null") : out_.JsonString(a);
    out_.Raw(",\"b\":");
    d.Kind == TDiffKind::Removed ? out_.Raw("null") : out_.JsonString(b);
    out_.Raw('}');
  } else {
    // IDOC PATH FIELD: "a" -> "b" / added "b" / removed "a"
    out_.Raw(idoc);
    out_.Raw(' ');
    out_.Raw(segment);
    out_.Raw(' ');
    out_.Raw(field);
    out_.Raw(": ");
    if (d.Kind == TDiffKind::Changed) {
      // Values are quoted as JSON strings in text mode too, so blanks and control bytes at their
      // ends stay visible.
      out_.JsonString(a);
      out_.Raw(" -> ");
      out_.JsonString(b);
    } else if (d.Kind == TDiffKind::Added) {
      out_.Raw("added ");
      out_.JsonString(b);
    } else {
      out_.Raw("removed ");
      out_.JsonString(a);
    }
    out_.Raw('\n');
  }
  ++count_;
}

void TDiffPrinter::End() {
  // With nothing printed the output is "[]\n"; otherwise the bracket closes on its own line after
  // the last object.
  if (json_) out_.Raw(count_ ? "\n]\n" : "]\n");
}

namespace {

// Each byte goes through unsigned char, so bytes above 127 never reach toupper as negative values.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Any --by other than "docnum" leaves ByDocnum false. A key "e1edk01=belnr,,curcy" becomes segment
// E1EDK01 with fields BELNR and CURCY; "=X", "SEG=" and a key without '=' are refused.
TDiffOptions DiffOptions(const TDiffCommand& command) {
  TDiffOptions options;
  options.ByDocnum = command.By == "docnum";
  for (const std::string& key : command.Keys) {
    const size_t eq = key.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == key.size())
      throw TCliError("--key " + key + ": expected SEGMENT=FIELD or SEGMENT=FIELD,FIELD");
    TDiffKey k{Upper(key.substr(0, eq)), {}};
    std::string rest = key.substr(eq + 1);
    // The loop runs while start is at most the size, so the last piece is taken when find returns
    // npos, clamped to the size: for "A,B", start 0 takes A, start 2 takes B, start 4 ends; empty
    // pieces are skipped.
    for (size_t start = 0; start <= rest.size();) {
      const size_t comma = std::min(rest.find(',', start), rest.size());
      if (comma > start) k.Fields.push_back(Upper(rest.substr(start, comma - start)));
      start = comma + 1;
    }
    options.Keys.push_back(std::move(k));
  }
  for (const std::string& field : command.Ignore) options.Ignore.push_back(Upper(field));
  return options;
}

}  // namespace

// Both files are checked before the options are parsed and before A is read whole; the exit code
// is 1 when any difference was reported, 0 when none was.
int RunDiff(TDefinitions& defs, const TDefinitionOptions& definitionOptions, const TDiffCommand& command) {
  CheckInputFile(command.A);
  CheckInputFile(command.B);
  const TDiffOptions options = DiffOptions(command);
  const TIDocTypes types = LoadTypes(definitionOptions);
  TIDoc& set = *defs.Set;
  const std::unique_ptr<TIDoc> a = ReadIDocInput(set, command.A, true);
  TOutput out(stdout);
  // Values of both sides are decoded with A's internal code page.
  TDiffPrinter printer(out, a->CodePage().Internal, command.Json);
  const TDiffReport report = [&printer](const TDifference& d) { printer.Print(d); };
  int64_t count = 0;
  if (DetectFileFormat(command.B) == TFileFormat::Flat) {
    // B is read one IDoc at a time: two large files take little more memory than one.
    RefuseNonIDocStart(command.B);
    std::unique_ptr<TIDoc> b;
    try {
      count = DiffWithFile(*a, set, command.B, types, options, report, b);
    } catch (const EVarnelError& e) {
      // Errors of the streamed read are prefixed with B's path, so the user sees which of the two
      // files failed.
      throw TCliError(command.B + ": " + e.what());
    }
  } else {
    const std::unique_ptr<TIDoc> b = ReadIDocInput(set, command.B, true);
    count = DiffDocuments(*a, *b, types, options, report);
  }
  printer.End();
  // A failed flush of standard output is an error even after every difference was printed.
  if (!out.Finish()) throw TCliError(std::string("Cannot write to standard output: ") + std::strerror(errno));
  return count > 0 ? 1 : 0;
}

}  // namespace varnel::cli
