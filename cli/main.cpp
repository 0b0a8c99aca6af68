// varnel-cli: the command-line face of Varnel. Reads IDoc flat files (and
// IDoc-XML, and its own JSON) against the same definition set the window
// builds, and prints them as JSON or text, converts their record delimiter or
// their format, counts their segments, lists the code pages, checks IDocs
// against their types and renumbers them. Exit code 0 on success, 2 on a usage
// or input error; check exits 1 when it found errors.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "formatcmds.h"
#include "inifile.h"
#include "parallel.h"
#include "structurecmds.h"
#include "varnelversion.h"

namespace {

constexpr const char* kProgram = "varnel-cli";
constexpr int kExitError = 2;

using varnel::cli::OneLine;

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

// What the command line asks for: the options of the main command and of
// each sub-command, and the sub-commands to see which one was given.
struct TCommandLine {
  varnel::cli::TDefinitionOptions definitionOptions;
  int64_t internalCp = 0;
  int64_t externalCp = 0;
  CLI::Option* internalOption = nullptr;
  CLI::Option* externalOption = nullptr;

  CLI::App* dump = nullptr;
  std::vector<std::string> dumpFiles;
  bool dumpText = false;
  varnel::cli::TParallelOptions dumpParallel;

  CLI::App* defs = nullptr;

  CLI::App* convert = nullptr;
  varnel::cli::TConvertOptions convertOptions;
  std::vector<std::string> convertInputs;
  varnel::cli::TParallelOptions convertParallel;

  CLI::App* stats = nullptr;
  std::vector<std::string> statsFiles;
  varnel::cli::TParallelOptions statsParallel;

  CLI::App* check = nullptr;
  std::vector<std::string> checkFiles;
  bool checkJson = false;
  varnel::cli::TParallelOptions checkParallel;

  CLI::App* renumber = nullptr;
  std::string renumberIn;
  std::string renumberOut;

  CLI::App* codepages = nullptr;
};

void AddMainOptions(CLI::App& app, TCommandLine& line) {
  // Options of the main command are also taken after a sub-command's name.
  app.fallthrough();
  // "/name" is a path, not an option, on Windows too.
  app.allow_windows_style_options(false);
  app.require_subcommand(1);
  app.footer(kDefinitionHelp);
  app.set_version_flag("--version", std::string(kProgram) + " " + varnel::kVersion, "Print the version and exit");
  app.add_option("--par", line.definitionOptions.ParFiles,
                 "Structure definition file (.par); repeat for more, in order")
      ->allow_extra_args(false)
      ->type_name("FILE");
  app.add_option("--settings", line.definitionOptions.Settings,
                 "Settings file to read instead of the one the window uses")
      ->type_name("FILE");
  line.internalOption =
      app.add_option("--internal-cp", line.internalCp, "Internal code page (values in memory)")->type_name("N");
  line.externalOption = app.add_option("--external-cp", line.externalCp, "IDoc code page (files)")->type_name("N");
}

// Each sub-command with its options, in the order the help lists them.
void AddDump(CLI::App& app, TCommandLine& line) {
  line.dump = app.add_subcommand("dump", "Print the records and fields of IDoc files as JSON");
  line.dump->add_option("FILE", line.dumpFiles, "IDoc flat file")->required();
  line.dump->add_flag("--text", line.dumpText, "Print an indented tree instead of JSON");
  varnel::cli::AddParallelOptions(*line.dump, line.dumpParallel);
  line.dump->footer(kDefinitionHelp);
}

void AddDefs(CLI::App& app, TCommandLine& line) {
  line.defs = app.add_subcommand("defs", "Print the definition set as JSON");
  line.defs->footer(kDefinitionHelp);
}

void AddConvert(CLI::App& app, TCommandLine& line) {
  varnel::cli::TConvertOptions& options = line.convertOptions;
  line.convert = app.add_subcommand(
      "convert", "Write an IDoc file again with another record delimiter, or as IDoc-XML or JSON, or back");
  line.convert
      ->add_option("IN", line.convertInputs,
                   "IDoc file to read (flat, IDoc-XML or JSON; - for standard input); several, or a folder, go to "
                   "the folder OUT")
      ->required();
  // The last IN is OUT: a list of inputs leaves nothing to a positional after it.
  line.convert->add_option("OUT", options.Out,
                           "File to write (- for standard output), or a folder for several; replaced only when "
                           "written completely");
  line.convert
      ->add_option("--delimiter", options.Delimiter, "Record delimiter of a flat OUT (default: the input's own)")
      ->check(CLI::IsMember({"none", "cr", "lf", "crlf", "lfcr"}));
  line.convert->add_option("--to", options.To, "Format of OUT (default flat)")
      ->check(CLI::IsMember({"flat", "xml", "json"}));
  line.convert->add_option("--from", options.From, "Format of IN (default: seen from its first bytes)")
      ->check(CLI::IsMember({"flat", "xml", "json"}));
  varnel::cli::AddParallelOptions(*line.convert, line.convertParallel);
  line.convert->footer(std::string(kDefinitionHelp) +
                       "\nIDoc-XML is read and written with the IDoc types of the same structure files.");
}

void AddStats(CLI::App& app, TCommandLine& line) {
  line.stats = app.add_subcommand("stats", "Print the counts of records and segments of IDoc files");
  line.stats->add_option("FILE", line.statsFiles, "IDoc flat file")->required();
  varnel::cli::AddParallelOptions(*line.stats, line.statsParallel);
  line.stats->footer(kDefinitionHelp);
}

void AddCheck(CLI::App& app, TCommandLine& line) {
  line.check = app.add_subcommand("check", "Check IDocs against their IDoc types (order, hierarchy, numbers, values)");
  line.check->add_option("FILE", line.checkFiles, "IDoc flat file")->required();
  line.check->add_flag("--json", line.checkJson, "Print the findings as JSON");
  varnel::cli::AddParallelOptions(*line.check, line.checkParallel);
  line.check->footer(
      std::string(kDefinitionHelp) +
      "\nThe IDoc types come from the same structure files. Exit code 0 without errors (warnings allowed),\n"
      "1 when any error was found, 2 when a file or structure file cannot be read.");
}

void AddRenumber(CLI::App& app, TCommandLine& line) {
  line.renumber =
      app.add_subcommand("renumber", "Write an IDoc file with SEGNUM, PSGNUM and HLEVEL set from its IDoc type");
  line.renumber->add_option("IN", line.renumberIn, "IDoc flat file to read")->required();
  line.renumber->add_option("OUT", line.renumberOut, "File to write; replaced only when written completely")
      ->required();
  line.renumber->footer(kDefinitionHelp);
}

// Parses the arguments; the exit code when the program ends here (help, the
// version or a usage error), -1 when a sub-command is to run.
int Parse(CLI::App& app, int argc, char** argv) {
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
  return -1;
}

// A flat file to a flat file with another delimiter goes the short way, record
// by record; every other conversion goes through the formats.
void RunConvertCommand(varnel::cli::TDefinitions& definitions, const varnel::cli::TConvertOptions& options) {
  const bool plain = options.To.empty() && options.From.empty() && !options.Delimiter.empty() && options.In != "-" &&
                     options.Out != "-" && varnel::DetectFileFormat(options.In) == varnel::TFileFormat::Flat;
  if (plain) {
    varnel::cli::RunConvert(definitions, options.In, options.Out, options.Delimiter);
  } else {
    varnel::cli::RunFormatConvert(definitions, options);
  }
}

// Several inputs, or a folder of them, go to files of the same names in the
// folder OUT; one input to OUT itself.
void RunConvertCommands(varnel::cli::TDefinitions& definitions, TCommandLine& line) {
  using namespace varnel::cli;
  TConvertOptions& options = line.convertOptions;
  if (options.Out.empty()) {
    if (line.convertInputs.size() < 2) throw TCliError("OUT is required (see varnel-cli --help)");
    options.Out = line.convertInputs.back();
    line.convertInputs.pop_back();
  }
  std::vector<std::string> names;
  const std::vector<std::string> inputs = ExpandInputs(line.convertInputs, line.convertParallel.Recursive, &names);
  std::error_code error;
  // One file named alone goes to OUT itself, whatever OUT is.
  const bool toFolder = inputs.size() > 1 || line.convertInputs.size() > 1 ||
                        std::filesystem::is_directory(line.convertInputs.front(), error);
  if (!toFolder) {
    TConvertOptions one = options;
    one.In = inputs.front();
    return RunConvertCommand(definitions, one);
  }
  const std::vector<TConvertOptions> each = ConvertsToFolder(options, inputs, names);
  RunInOrder(each.size(), JobCount(line.convertParallel), definitions,
             [&each](size_t index, TOutput&, TDefinitions& own) { RunConvertCommand(own, each[index]); });
}

// Runs the sub-command that was given; its exit code.
int Run(TCommandLine& line) {
  using namespace varnel::cli;
  if (line.codepages->parsed()) {
    RunCodePages();
    return 0;
  }
  if (line.internalOption->count() > 0) line.definitionOptions.InternalCodePage = line.internalCp;
  if (line.externalOption->count() > 0) line.definitionOptions.ExternalCodePage = line.externalCp;
  TDefinitions definitions = LoadDefinitions(line.definitionOptions);
  UseStructureFilesOf(line.definitionOptions);
  UseDefinitionOptionsOf(line.definitionOptions);
  if (line.dump->parsed())
    RunDump(definitions, ExpandInputs(line.dumpFiles, line.dumpParallel.Recursive), line.dumpText,
            JobCount(line.dumpParallel));
  if (line.defs->parsed()) RunDefs(definitions);
  if (line.convert->parsed()) RunConvertCommands(definitions, line);
  if (line.stats->parsed())
    RunStats(definitions, ExpandInputs(line.statsFiles, line.statsParallel.Recursive), JobCount(line.statsParallel));
  if (line.renumber->parsed()) RunRenumber(definitions, line.definitionOptions, line.renumberIn, line.renumberOut);
  if (line.check->parsed())
    return RunCheck(definitions, line.definitionOptions, ExpandInputs(line.checkFiles, line.checkParallel.Recursive),
                    line.checkJson, JobCount(line.checkParallel));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // The output is the same bytes as elsewhere: no CR added before each LF.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  CLI::App app{"Views and converts SAP IDoc flat files.", kProgram};
  TCommandLine line;
  AddMainOptions(app, line);
  AddDump(app, line);
  AddDefs(app, line);
  AddConvert(app, line);
  AddStats(app, line);
  AddCheck(app, line);
  AddRenumber(app, line);
  line.codepages = app.add_subcommand("codepages", "List the code pages that can be chosen");
  if (const int exitCode = Parse(app, argc, argv); exitCode >= 0) return exitCode;
  try {
    return Run(line);
  } catch (const varnel::cli::TCliError& e) {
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
}
