#pragma once
// The sub-commands of varnel-cli that work with IDoc types: the syntax check
// and renumbering. The types come from the same structure files as the
// definitions (--par, else the settings' list).
#include <string>
#include <vector>

#include "commands.h"
#include "idoctype.h"

namespace varnel::cli {

// The IDoc types of the structure files the definitions came from (--par,
// else the settings' list); a file that does not parse throws EVarnelError.
[[nodiscard]] TIDocTypes LoadTypes(const TDefinitionOptions& options);

// Prints the findings of `files`, as text lines or as JSON, and returns the
// exit code: 0 without errors (warnings allowed), 1 with any error, 2 when a
// file could not be checked (no IDoc file, or unreadable: told on standard
// error, and in the JSON as an entry with its "error"; the other files are
// checked). A structure file that cannot be parsed passes out as EVarnelError.
// With `jobs` above 1 the files are checked that many at once (same output).
// The types are those of LoadedTypes.
[[nodiscard]] int RunCheck(TDefinitions& defs, const std::vector<std::string>& files, bool asJson, int jobs = 1);

// The findings of one file as the JSON that check --json writes for it
// ({"file":...,"idocs":[...]}). Throws as RunCheck does.
[[nodiscard]] std::string CheckFindingsJson(TIDoc& set, const TDefinitionOptions& options, const std::string& file);

// Writes `inFile` renumbered to `outFile` in the format it was read in
// (replaced only when written completely); what could not be renumbered is
// told on standard error. A file that is no IDoc file throws TCliError.
void RunRenumber(TDefinitions& defs, const TDefinitionOptions& options, const std::string& inFile,
                 const std::string& outFile);

}  // namespace varnel::cli
