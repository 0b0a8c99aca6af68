#pragma once
// Building the definition set from the settings file: code pages, the tree
// font, the structure files listed, or the built-in definitions when none of
// them is found. The window's part (progress bar, font, status indicator) is
// reached only through hooks, so the same code serves the window and the CLI.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "inifile.h"
#include "sapdef.h"

namespace varnel {

// The font of the IDoc tree as the settings give it.
struct TTreeFont {
  std::string Name = "Ms Sans Serif";
  int Size = 8;
  int Charset = 1;
};

// What the window does while the set is built. Every hook may be empty.
struct TDefinitionSetHooks {
  // The progress bar gets `maximum` and position 0; it is not made visible.
  std::function<void(int maximum)> ProgressStart;
  // The position after each structure file; the window then handles pending events.
  std::function<void(int position)> ProgressPosition;
  std::function<void()> ProgressHide;
  std::function<void(const TTreeFont& font)> ApplyFont;
  // Caption and hint of the status indicator ("Auto", "2 PAR" ...).
  std::function<void(const std::string& caption, const std::string& hint)> SetIndicator;
  std::function<void()> ShowIndicator;
  // A structure file that was parsed without adding any definition (a file
  // named by mistake); `path` as found. The window tells it in the status bar.
  std::function<void(const std::string& path)> NoDefinitions;
};

// The settings keys and their defaults.
struct TSettingsKeys {
  static constexpr const char* Config = "Config";
  static constexpr const char* CodePageInput = "CodePage.Input";
  static constexpr const char* CodePageOutput = "CodePage.Output";
  static constexpr const char* FontName = "Font.Name";
  static constexpr const char* FontSize = "Font.Size";
  static constexpr const char* FontCharset = "Font.Charset";
};

// Reads the tree font from section "Config"; values that are not numbers read
// as their defaults.
[[nodiscard]] TTreeFont ReadTreeFont(const platform::TIniFile& ini);

// Applies the code pages and the tree font of `ini` to `definitions`, then
// parses the structure files listed in the settings. Returns true when the
// list held at least one existing entry. A parse error propagates; the set
// keeps what was read before it.
bool LoadStructureFiles(TIDoc& definitions, const platform::TIniFile& ini, const TDefinitionSetHooks& hooks);

// As above, but parses `files` instead of the settings' list; each entry is
// found as written or under the executable's folder, like a listed entry.
bool LoadStructureFiles(TIDoc& definitions, const platform::TIniFile& ini, const std::vector<std::string>& files,
                        const TDefinitionSetHooks& hooks);

// Replaces `definitions` by a new set (AutoDefine on) built from the settings
// file `ini`: the structure files, then the built-in control record when no
// file defined EDI_DC40; the built-in segments when no file was listed. The
// new set is installed before loading starts, so after a parse error (which
// propagates) it holds what was read up to the failing line.
void BuildDefinitionSet(std::unique_ptr<TIDoc>& definitions, const platform::TIniFile& ini,
                        const TDefinitionSetHooks& hooks);

// As above with an explicit list of structure files in place of the settings' list.
void BuildDefinitionSet(std::unique_ptr<TIDoc>& definitions, const platform::TIniFile& ini,
                        const std::vector<std::string>& files, const TDefinitionSetHooks& hooks);

// A new set that reads files as `definitions` does: copies of its records
// with their fields, its AutoDefine, code pages and delimiter. For a second
// reader of the same definitions (a read adds generic definitions to the set
// it reads with, so two threads cannot share one): far cheaper than parsing
// the structure files again. Copy a set before reads add to it.
[[nodiscard]] std::unique_ptr<TIDoc> CopyDefinitionSet(const TIDoc& definitions);

}  // namespace varnel
