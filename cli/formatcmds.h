#pragma once
// varnel-cli's conversions between flat files, IDoc-XML and the JSON of dump.
#include <future>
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
// Parses them on a thread of its own while it lives, beside what the command
// does first (loading the definitions); waits for that thread when it goes.
// A file that does not parse is told when LoadedTypes is asked, as without.
class TTypesLoadedEarly {
 public:
  TTypesLoadedEarly();
  ~TTypesLoadedEarly();
  TTypesLoadedEarly(const TTypesLoadedEarly&) = delete;
  TTypesLoadedEarly& operator=(const TTypesLoadedEarly&) = delete;

 private:
  std::future<void> loading_;
};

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

// Reads an input that must hold IDocs, in the format seen from its first
// bytes (set in `format`); refuses what holds none as ReadIDocInput(set, path).
[[nodiscard]] std::unique_ptr<TIDoc> ReadIDocInput(TIDoc& set, const std::string& path, TFileFormat& format,
                                                   TXmlReadInfo& info);
// Writes `doc` to options.Out as `to`: flat with options.Delimiter (empty:
// the document's own), IDoc-XML or JSON. Throws TCliError naming `shownIn`
// for what the format cannot hold.
void WriteConverted(TIDoc& doc, TFileFormat to, const TConvertOptions& options, const std::string& shownIn,
                    const TXmlReadInfo& info, uint32_t nameCodePage);

}  // namespace varnel::cli
