// varnel-cli: the command-line face of Varnel. Reads IDoc flat files (and
// IDoc-XML, and its own JSON) against the same definition set the window
// builds, and prints them as JSON or text, converts their record delimiter or
// their format, counts their segments and lists the code pages; checks IDocs against their types and renumbers them. Exit code 0 on
// success, 2 on a usage or input error; check exits 1 when it found errors.
#include <CLI/CLI.hpp>
#include <cstdio>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "formatcmds.h"
#include "structurecmds.h"
#include "inifile.h"
#include "varnelversion.h"

namespace {

constexpr const char* kProgram = "varnel-cli";
constexpr int kExitError = 2;

// Messages become one line: the parse error puts its cause after a CR.
std::string OneLine(std::string message) {
  std::string line;
  for (size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (c == '\r' || c == '\n') {
      while (i + 1 < message.size() && (message[i + 1] == '\r' || message[i + 1] == '\n')) ++i;
      line += ": ";
    } else {
      line += c;
    }
  }
  return line;
}

int Fail(const std::string& message) {
  std::fflush(stdout);
  std::cerr << kProgram << ": " << OneLine(message) << "\n";
  return kExitError;
}

constexpr const char* kDefinitionHelp =
    "Definitions: --par FILE (repeatable), else --settings FILE, else the settings file the window\n"
    "uses (varnel.ini beside the executable, else ~/.config/varnel/varnel.ini), else the built-in ones.\n"
    "The code pages come from the settings; --internal-cp N and --external-cp N override them. These\n"
    "options may stand before or after the sub-command.";

}  // namespace

int main(int argc, char** argv) {
  using namespace varnel::cli;
#ifdef _WIN32
  // The output is the same bytes as elsewhere: no CR added before each LF.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  CLI::App app{"Views and converts SAP IDoc flat files.", kProgram};
  // Options of the main command are also taken after a sub-command's name.
  app.fallthrough();
  // "/name" is a path, not an option, on Windows too.
  app.allow_windows_style_options(false);
  app.require_subcommand(1);
  app.footer(kDefinitionHelp);
  app.set_version_flag("--version", std::string(kProgram) + " " + varnel::kVersion, "Print the version and exit");

  TDefinitionOptions definitionOptions;
  int64_t internalCp = 0;
  int64_t externalCp = 0;
  app.add_option("--par", definitionOptions.ParFiles, "Structure definition file (.par); repeat for more, in order")
      ->allow_extra_args(false)
      ->type_name("FILE");
  app.add_option("--settings", definitionOptions.Settings, "Settings file to read instead of the one the window uses")
      ->type_name("FILE");
  CLI::Option* internalOption =
      app.add_option("--internal-cp", internalCp, "Internal code page (values in memory)")->type_name("N");
  CLI::Option* externalOption =
      app.add_option("--external-cp", externalCp, "IDoc code page (files)")->type_name("N");

  std::vector<std::string> dumpFiles;
  bool dumpText = false;
  CLI::App* dump = app.add_subcommand("dump", "Print the records and fields of IDoc files as JSON");
  dump->add_option("FILE", dumpFiles, "IDoc flat file")->required();
  dump->add_flag("--text", dumpText, "Print an indented tree instead of JSON");
  dump->footer(kDefinitionHelp);

  CLI::App* defs = app.add_subcommand("defs", "Print the definition set as JSON");
  defs->footer(kDefinitionHelp);

  TConvertOptions convertOptions;
  CLI::App* convert = app.add_subcommand(
      "convert", "Write an IDoc file again with another record delimiter, or as IDoc-XML or JSON, or back");
  convert->add_option("IN", convertOptions.In, "IDoc file to read (flat, IDoc-XML or JSON; - for standard input)")
      ->required();
  convert->add_option("OUT", convertOptions.Out, "File to write (- for standard output); replaced only when written completely")
      ->required();
  convert->add_option("--delimiter", convertOptions.Delimiter, "Record delimiter of a flat OUT (default: the input's own)")
      ->check(CLI::IsMember({"none", "cr", "lf", "crlf", "lfcr"}));
  convert->add_option("--to", convertOptions.To, "Format of OUT (default flat)")
      ->check(CLI::IsMember({"flat", "xml", "json"}));
  convert->add_option("--from", convertOptions.From, "Format of IN (default: seen from its first bytes)")
      ->check(CLI::IsMember({"flat", "xml", "json"}));
  convert->footer(std::string(kDefinitionHelp) +
                  "\nIDoc-XML is read and written with the IDoc types of the same structure files.");

  std::vector<std::string> statsFiles;
  CLI::App* stats = app.add_subcommand("stats", "Print the counts of records and segments of IDoc files");
  stats->add_option("FILE", statsFiles, "IDoc flat file")->required();
  stats->footer(kDefinitionHelp);

  std::vector<std::string> checkFiles;
  bool checkJson = false;
  CLI::App* check = app.add_subcommand("check", "Check IDocs against their IDoc types (order, hierarchy, numbers, values)");
  check->add_option("FILE", checkFiles, "IDoc flat file")->required();
  check->add_flag("--json", checkJson, "Print the findings as JSON");
  check->footer(std::string(kDefinitionHelp) +
                "\nThe IDoc types come from the same structure files. Exit code 0 without errors (warnings allowed),\n"
                "1 when any error was found, 2 when a file or structure file cannot be read.");

  std::string renumberIn;
  std::string renumberOut;
  CLI::App* renumber =
      app.add_subcommand("renumber", "Write an IDoc file with SEGNUM, PSGNUM and HLEVEL set from its IDoc type");
  renumber->add_option("IN", renumberIn, "IDoc flat file to read")->required();
  renumber->add_option("OUT", renumberOut, "File to write; replaced only when written completely")->required();
  renumber->footer(kDefinitionHelp);

  CLI::App* codepages = app.add_subcommand("codepages", "List the code pages that can be chosen");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    const std::vector<std::string> rest = app.remaining();
    if (app.get_subcommands().empty() && !rest.empty() && !rest.front().starts_with("-")) {
      return Fail("Unknown sub-command " + rest.front() + " (see " + kProgram + " --help)");
    }
    return Fail(std::string(e.what()) + " (see " + kProgram + " --help)");
  }

  try {
    if (codepages->parsed()) {
      RunCodePages();
      return 0;
    }
    if (internalOption->count() > 0) definitionOptions.InternalCodePage = internalCp;
    if (externalOption->count() > 0) definitionOptions.ExternalCodePage = externalCp;
    TDefinitions definitions = LoadDefinitions(definitionOptions);
    UseStructureFilesOf(definitionOptions);
    if (dump->parsed()) RunDump(definitions, dumpFiles, dumpText);
    if (defs->parsed()) RunDefs(definitions);
    if (convert->parsed()) {
      const bool plain = convertOptions.To.empty() && convertOptions.From.empty() && !convertOptions.Delimiter.empty() &&
                         convertOptions.In != "-" && convertOptions.Out != "-" &&
                         varnel::DetectFileFormat(convertOptions.In) == varnel::TFileFormat::Flat;
      if (plain) {
        RunConvert(definitions, convertOptions.In, convertOptions.Out, convertOptions.Delimiter);
      } else {
        RunFormatConvert(definitions, convertOptions);
      }
    }
    if (stats->parsed()) RunStats(definitions, statsFiles);
    if (renumber->parsed()) RunRenumber(definitions, definitionOptions, renumberIn, renumberOut);
    if (check->parsed()) return RunCheck(definitions, definitionOptions, checkFiles, checkJson);
  } catch (const TCliError& e) {
    return Fail(e.what());
  } catch (const varnel::EVarnelError& e) {
    return Fail(e.what());
  } catch (const varnel::platform::TIniError& e) {
    return Fail(e.what());
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::cerr << kProgram << ": " << OneLine(e.what()) << "\n";
    return 1;
  }
  return 0;
}
