#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "editeddocument.h"
#include "fileservices.h"
#include "formatcmds.h"
#include "inifile.h"
#include "parallel.h"
#include "sapfuncs.h"
#include "structurecmds.h"
#include "syntaxcheck.h"
#include "textout.h"

namespace varnel::cli {

namespace {

using ordered_json = nlohmann::ordered_json;

// What the findings advise, in the words of the command line.
const TCheckWords kCommandLineWords{"load the .par file of %s (--par FILE)",
                                    "renumber the IDoc (varnel-cli renumber IN OUT)"};

}  // namespace

TIDocTypes LoadTypes(const TDefinitionOptions& options) {
  std::vector<std::string> files = options.ParFiles;
  if (files.empty()) {
    const platform::TIniFile ini(options.Settings.empty() ? platform::SettingsFilePath() : options.Settings);
    ReadStructureFileList(ini, files);
  }
  TIDocTypes types;
  for (const std::string& entry : files) {
    const std::string path = LocateStructureFile(entry);
    if (!path.empty()) types.ParseFile(path);
  }
  return types;
}

namespace {

std::string Plural(int64_t n, const std::string& word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

// The findings of one file as JSON: its IDocs, each with its findings.
ordered_json FileFindingsJson(const std::string& file, const TCheckResult& result, TTextDecoder& decoder) {
  auto text = [&decoder](std::string_view s) { return std::string(decoder.Decode(s)); };
  ordered_json list = ordered_json::array();
  for (const TIDocFindings& idoc : result.IDocs) {
    ordered_json findings = ordered_json::array();
    for (const TFinding& finding : idoc.Findings) {
      findings.push_back({{"severity", SeverityName(finding.Severity)},
                          {"code", CodeName(finding.Code)},
                          {"record", finding.Record},
                          {"segnum", text(finding.Segnum)},
                          {"segment", text(finding.Segment)},
                          {"field", finding.Field.empty() ? ordered_json(nullptr) : ordered_json(text(finding.Field))},
                          {"message", text(finding.Message)}});
    }
    list.push_back({{"docnum", text(idoc.Docnum)},
                    {"idoctyp", text(idoc.Idoctyp)},
                    {"cimtyp", text(idoc.Cimtyp)},
                    {"record", idoc.Record},
                    {"findings", std::move(findings)}});
  }
  return {{"file", SanitizeUtf8(file)}, {"idocs", std::move(list)}};
}

// The findings of one file, a line each: "file:record: severity: code: message".
void WriteFindingsText(TOutput& out, const std::string& file, const TCheckResult& result, TTextDecoder& decoder) {
  for (const TIDocFindings& idoc : result.IDocs) {
    for (const TFinding& finding : idoc.Findings) {
      out.Raw(file);
      out.Raw(':');
      out.Integer(finding.Record);
      out.Raw(": ");
      out.Raw(SeverityName(finding.Severity));
      out.Raw(": ");
      out.Raw(CodeName(finding.Code));
      out.Raw(": ");
      out.Raw(decoder.Decode(finding.Message));
      out.Raw('\n');
    }
  }
}

struct TCheckCounts {
  int64_t Errors = 0;
  int64_t Warnings = 0;
  int64_t IDocs = 0;
  bool Failed = false;  // the file could not be checked
};

// Checks file number `f` and writes its findings. A file that cannot be
// checked (unreadable, or no IDoc file) is told, with an entry of its own in
// the JSON, and the others are checked: the exit code says that not every
// file was.
TCheckCounts CheckFile(TIDoc& set, const TIDocTypes& types, const std::string& file, size_t f, bool asJson,
                       TTextDecoder& decoder, TOutput& out) {
  TCheckResult result;
  try {
    const TInputDefinitions scope(set);
    const std::unique_ptr<TIDoc> doc = ReadIDocInput(set, file);
    result = CheckDocument(*doc, types, kCommandLineWords);
  } catch (const TCliError& e) {
    Notices() << "varnel-cli: " << e.what() << "\n";
    if (asJson) {
      out.Raw(f ? ",\n" : "\n");
      const ordered_json entry = {{"file", SanitizeUtf8(file)}, {"error", SanitizeUtf8(e.what())}};
      out.Raw(entry.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
    }
    return {0, 0, 0, true};
  }
  if (asJson) {
    out.Raw(f ? ",\n" : "\n");
    out.Raw(FileFindingsJson(file, result, decoder).dump(-1, ' ', false, ordered_json::error_handler_t::replace));
  } else {
    WriteFindingsText(out, file, result, decoder);
  }
  return {result.Errors, result.Warnings, static_cast<int64_t>(result.IDocs.size())};
}

}  // namespace

std::string CheckFindingsJson(TIDoc& set, const TDefinitionOptions& options, const std::string& file) {
  const TIDocTypes types = LoadTypes(options);
  const std::unique_ptr<TIDoc> doc = ReadIDocInput(set, file);
  const TCheckResult result = CheckDocument(*doc, types, kCommandLineWords);
  TTextDecoder decoder(set.CodePage().Internal);
  return FileFindingsJson(file, result, decoder).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

int RunCheck(TDefinitions& defs, const std::vector<std::string>& files, bool asJson, int jobs) {
  // A structure file that cannot be parsed fails the whole command, before any output.
  const TIDocTypes& types = LoadedTypes();
  TIDoc& set = *defs.Set;
  TTextDecoder decoder(set.CodePage().Internal);
  TOutput out(stdout);
  int64_t errors = 0;
  int64_t warnings = 0;
  int64_t idocs = 0;
  int64_t failed = 0;
  if (asJson) out.Raw("{\"files\":[");
  std::vector<TCheckCounts> counts(files.size());
  if (jobs > 1 && files.size() > 1) {
    if (!out.Finish()) throw TCliError(std::string("Cannot write to standard output: ") + std::strerror(errno));
    RunInOrder(files.size(), jobs, defs, [&](size_t f, TOutput& fileOut, TDefinitions& own) {
      // A decoder per file: a thread_local one, kept for all files of a
      // worker, crashed the Windows build when the worker threads ended.
      TTextDecoder ownDecoder(own.Set->CodePage().Internal);
      counts[f] = CheckFile(*own.Set, types, files[f], f, asJson, ownDecoder, fileOut);
    });
  } else {
    for (size_t f = 0; f < files.size(); ++f) counts[f] = CheckFile(set, types, files[f], f, asJson, decoder, out);
  }
  for (const TCheckCounts& c : counts) {
    errors += c.Errors;
    warnings += c.Warnings;
    idocs += c.IDocs;
    failed += c.Failed ? 1 : 0;
  }
  const auto checked = static_cast<int64_t>(files.size()) - failed;
  if (asJson) {
    out.Raw("\n]}\n");
  } else if (checked > 0) {
    out.Raw(Plural(errors, "error") + ", " + Plural(warnings, "warning") + " in " + Plural(idocs, "IDoc") + " of " +
            Plural(checked, "file") + (failed > 0 ? "; " + Plural(failed, "file") + " not checked" : "") + "\n");
  }
  if (!out.Finish()) throw TCliError(std::string("Cannot write to standard output: ") + std::strerror(errno));
  if (failed > 0) return 2;
  return errors > 0 ? 1 : 0;
}

void RunRenumber(TDefinitions& defs, const TDefinitionOptions& /*options*/, const std::string& inFile,
                 const std::string& outFile) {
  const TIDocTypes& types = LoadedTypes();
  TIDoc& set = *defs.Set;
  TFileFormat format = TFileFormat::Flat;
  TXmlReadInfo info;
  TEditedDocument edited(ReadIDocInput(set, inFile, format, info));
  if (format == TFileFormat::Flat) {
    // The file is written as it was read: same delimiter, same IDoc code page.
    edited.MutableDocument().CodePage() = set.CodePage();
  }
  const TRenumberResult result = edited.Renumber(types);
  constexpr size_t kNotesShown = 20;
  for (size_t i = 0; i < result.Notes.size() && i < kNotesShown; ++i)
    std::cerr << "varnel-cli: " << inFile << ": " << result.Notes[i] << "\n";
  if (result.Notes.size() > kNotesShown)
    std::cerr << "varnel-cli: " << inFile << ": " << result.Notes.size() - kNotesShown << " more records like these\n";
  // In the format it was read in.
  TConvertOptions options;
  options.In = inFile;
  options.Out = outFile;
  WriteConverted(edited.MutableDocument(), format, options, inFile, info, set.CodePage().Internal);
}

}  // namespace varnel::cli
