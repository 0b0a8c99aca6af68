#pragma once
// varnel-cli's conversions between flat files, IDoc-XML and the JSON of dump.
#include <memory>
#include <string>

#include "commands.h"
#include "idocformats.h"

namespace varnel::cli {

// The structure files whose IDoc types IDoc-XML is read and written with: the
// same as the definitions' (--par, else the settings' list). Set once by main.
void UseStructureFilesOf(const TDefinitionOptions& options);
// The types of those files, parsed on first use.
[[nodiscard]] const TIDocTypes& LoadedTypes();

// Reads IDoc-XML, or JSON holding one document, for dump and stats. Throws
// TCliError naming the file.
[[nodiscard]] std::unique_ptr<TIDoc> ReadOtherFormat(TIDoc& set, const std::string& path);

struct TConvertOptions {
  std::string In;         // "-": standard input
  std::string Out;        // "-": standard output
  std::string To;         // flat, xml or json; empty: flat
  std::string From;       // empty: from the content
  std::string Delimiter;  // name for --delimiter; empty: the input's own
};
void RunFormatConvert(TDefinitions& defs, const TConvertOptions& options);

}  // namespace varnel::cli
