/*
 * Builds a definition set in a fixed order: a fresh set with AutoDefine on, then the code pages
 * and the tree font from the settings, then each structure file parsed in list order, then the
 * built-in control record and segments filling in what the files left out. Every progress, font
 * and indicator call goes through an optional hook that is tested before use. CopyDefinitionSet
 * clones a finished set record by record and sets the code page last.
 */
#include "definitionset.h"

#include "builtins.h"
#include "sapfuncs.h"
#include "sapparse.h"

namespace varnel {

namespace {

// Missing code-page keys read as 0. The font is read on every call but reaches the window only
// when ApplyFont is set.
void ApplySettings(TIDoc& definitions, const platform::TIniFile& ini, const TDefinitionSetHooks& hooks) {
  definitions.CodePage().Internal =
      static_cast<uint32_t>(ini.ReadInteger(TSettingsKeys::Config, TSettingsKeys::CodePageInput, 0));
  definitions.CodePage().External =
      static_cast<uint32_t>(ini.ReadInteger(TSettingsKeys::Config, TSettingsKeys::CodePageOutput, 0));
  const TTreeFont font = ReadTreeFont(ini);
  if (hooks.ApplyFont) hooks.ApplyFont(font);
}

// Returns false only for an empty list, and then before any hook runs. Entries that
// LocateStructureFile no longer finds still count toward the progress and the caption. Example:
// three entries give ProgressStart(3), positions 1, 2 and 3, and the caption "3 PAR".
bool ParseStructureFiles(TIDoc& definitions, const std::vector<std::string>& list, const TDefinitionSetHooks& hooks) {
  if (list.empty()) return false;
  if (hooks.ProgressStart) hooks.ProgressStart(static_cast<int>(list.size()));
  const auto hideProgress = [&hooks] {
    if (hooks.ProgressHide) hooks.ProgressHide();
  };
  try {
    TSapParse parser;
    int done = 0;
    for (const std::string& entry : list) {
      const std::string path = LocateStructureFile(entry);
      if (!path.empty()) {
        // A file counts as adding nothing when the record count is unchanged, even if it appended
        // fields to the last record already in the set.
        const int32_t before = definitions.Count();
        parser.ParseFile(path, definitions);
        if (definitions.Count() == before && hooks.NoDefinitions) hooks.NoDefinitions(path);
      }
      ++done;
      if (hooks.ProgressPosition) hooks.ProgressPosition(done);
    }
  } catch (...) {
    // The bar is hidden however the parsing ends.
    hideProgress();
    throw;
  }
  hideProgress();
  if (hooks.ShowIndicator) hooks.ShowIndicator();
  if (hooks.SetIndicator) {
    std::string hint = "Using definitions from files:\r\r";
    for (const std::string& entry : list) hint += entry + "\r\n";
    hooks.SetIndicator(Format("%d PAR", static_cast<int>(list.size())), hint);
  }
  return true;
}

void FinishDefinitionSet(TIDoc& definitions, bool loaded, const TDefinitionSetHooks& hooks) {
  // With files loaded, the built-in EDI_DC40 is added only when no file defined it. Without files
  // it is always added, followed by the built-in segments.
  const bool needControlRecord = !loaded || definitions.IndexOfName(ControlRecordName) < 0;
  if (needControlRecord) AddBuiltInControlRecord(definitions);
  if (!loaded) {
    if (hooks.ShowIndicator) hooks.ShowIndicator();
    if (hooks.SetIndicator) hooks.SetIndicator("Auto", "Using internal structure definitions");
    AddBuiltInSegments(definitions);
  }
}

TIDoc& NewDefinitionSet(std::unique_ptr<TIDoc>& definitions) {
  // Resetting first destroys the old set before its replacement is created.
  definitions.reset();
  definitions = TIDoc::CreateDefinitionSet();
  definitions->SetAutoDefine(true);
  return *definitions;
}

}  // namespace

// Each key falls back to the matching TTreeFont member default when it is absent.
TTreeFont ReadTreeFont(const platform::TIniFile& ini) {
  const TTreeFont defaults;
  TTreeFont font;
  font.Name = ini.ReadString(TSettingsKeys::Config, TSettingsKeys::FontName, defaults.Name);
  font.Size = ini.ReadInteger(TSettingsKeys::Config, TSettingsKeys::FontSize, defaults.Size);
  font.Charset = ini.ReadInteger(TSettingsKeys::Config, TSettingsKeys::FontCharset, defaults.Charset);
  return font;
}

bool LoadStructureFiles(TIDoc& definitions, const platform::TIniFile& ini, const TDefinitionSetHooks& hooks) {
  ApplySettings(definitions, ini, hooks);
  std::vector<std::string> list;
  ReadStructureFileList(ini, list);
  return ParseStructureFiles(definitions, list, hooks);
}

// Entries are filtered the same way ReadStructureFileList filters the settings' list, so both
// overloads hand ParseStructureFiles only entries that currently exist.
bool LoadStructureFiles(TIDoc& definitions, const platform::TIniFile& ini, const std::vector<std::string>& files,
                        const TDefinitionSetHooks& hooks) {
  ApplySettings(definitions, ini, hooks);
  std::vector<std::string> list;
  for (const std::string& entry : files) {
    if (!LocateStructureFile(entry).empty()) list.push_back(entry);
  }
  return ParseStructureFiles(definitions, list, hooks);
}

void BuildDefinitionSet(std::unique_ptr<TIDoc>& definitions, const platform::TIniFile& ini,
                        const TDefinitionSetHooks& hooks) {
  TIDoc& set = NewDefinitionSet(definitions);
  const bool loaded = LoadStructureFiles(set, ini, hooks);
  FinishDefinitionSet(set, loaded, hooks);
}

void BuildDefinitionSet(std::unique_ptr<TIDoc>& definitions, const platform::TIniFile& ini,
                        const std::vector<std::string>& files, const TDefinitionSetHooks& hooks) {
  TIDoc& set = NewDefinitionSet(definitions);
  const bool loaded = LoadStructureFiles(set, ini, files, hooks);
  FinishDefinitionSet(set, loaded, hooks);
}

std::unique_ptr<TIDoc> CopyDefinitionSet(const TIDoc& definitions) {
  std::unique_ptr<TIDoc> copy = TIDoc::CreateDefinitionSet();
  copy->SetAutoDefine(definitions.AutoDefine());
  copy->SetDelimiter(definitions.Delimiter());
  copy->SetUseDelimiter(definitions.UseDelimiter());
  // Whether a record counts characters was settled by the code page when it
  // was added (which the settings may have changed since): the records keep
  // their own, so the code page comes after them.
  for (int32_t i = 0; i < definitions.Count(); ++i) copy->AddRecord(definitions.Records(i).Copy());
  copy->CodePage() = definitions.CodePage();
  return copy;
}

}  // namespace varnel
