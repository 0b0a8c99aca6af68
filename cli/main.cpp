// varnel-cli: the command-line face of Varnel. Reads IDoc flat files (and
// IDoc-XML, and its own JSON) against the same definition set the window
// builds, and prints them as JSON or text, converts their record delimiter or
// their format, counts their segments, lists the code pages, checks IDocs
// against their types and renumbers them, compares two files, sets fields in
// bulk, picks IDocs out and writes tables. Exit code 0 on success, 2 on a usage
// or input error (a file that is no IDoc file is refused); check exits 1 when
// it found errors, diff when the files differ, extract when no IDoc met the
// conditions.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "editcmds.h"
#include "formatcmds.h"
#include "inifile.h"
#include "memorypolicy.h"
#include "parallel.h"
#include "structurecmds.h"
#include "varnelversion.h"

namespace {

constexpr const char* kProgram = "varnel-cli";
constexpr int kExitError = 2;

using varnel::cli::OneLine;

// Flushes standard output first, so the message on standard error comes after whatever output was
// already printed, and returns 2 so that callers can return the result directly as the exit code.
int Fail(const std::string& message) {
  std::fflush(stdout);
  std::cerr << kProgram << ": " << OneLine(message) << "\n";
  return kExitError;
}

// Shared as the footer of the main help and of most sub-command helps; set and extract print
// kSelectorHelp as well.
constexpr const char* kDefinitionHelp =
    "Definitions: --par FILE (repeatable), else --settings FILE, else the settings file the window\n"
    "uses (varnel.ini beside the executable, else ~/.config/varnel/varnel.ini), else the built-in ones.\n"
    "The code pages come from the settings; --internal-cp N and --external-cp N override them. These\n"
    "options may stand before or after the sub-command.";

// What the command line asks for: the options of the main command and of
// each sub-command, and the sub-commands to see which one was given.
struct TCommandLine {
  // Filled by --par and --settings; Run adds the code pages to it, and every command loads its
  // definitions from it.
  varnel::cli::TDefinitionOptions definitionOptions;
  // Both code pages default to 0, so Run checks the options' counts, not these values, to tell
  // whether a code page was given.
  int64_t internalCp = 0;
  int64_t externalCp = 0;
  // These options are kept so that Run can ask count(): an explicit --internal-cp 0 is then still
  // an override.
  CLI::Option* internalOption = nullptr;
  CLI::Option* externalOption = nullptr;

  // Every sub-command pointer must be set before Run, which calls parsed() on each; codepages is
  // added in main itself.
  CLI::App* dump = nullptr;
  std::vector<std::string> dumpFiles;
  bool dumpText = false;
  // Each command that reads several files gets its own -j/-r options through AddParallelOptions.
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

  CLI::App* diff = nullptr;
  varnel::cli::TDiffCommand diffCommand;
  CLI::App* set = nullptr;
  varnel::cli::TSetCommand setCommand;
  CLI::App* split = nullptr;
  std::string splitIn;
  std::string splitFolder;
  CLI::App* extract = nullptr;
  std::string extractIn;
  std::string extractOut;
  std::vector<std::string> extractWhere;
  CLI::App* exportCsv = nullptr;
  varnel::cli::TExportCommand exportCommand;
  CLI::App* meta = nullptr;
  std::string metaCsv;
};

void AddMainOptions(CLI::App& app, TCommandLine& line) {
  // Options of the main command are also taken after a sub-command's name.
  app.fallthrough();
  // "/name" is a path, not an option, on Windows too.
  app.allow_windows_style_options(false);
  // Exactly one sub-command: a second one, or none, is a parse error, so at most one branch of Run
  // does its work.
  app.require_subcommand(1);
  app.footer(kDefinitionHelp);
  app.set_version_flag("--version", std::string(kProgram) + " " + varnel::kVersion, "Print the version and exit");
  // Without allow_extra_args(false) one --par could swallow the following words as further files;
  // each file needs its own --par.
  app.add_option("--par", line.definitionOptions.ParFiles,
                 "Structure definition file (.par); repeat for more, in order")
      ->allow_extra_args(false)
      ->type_name("FILE");
  app.add_option("--settings", line.definitionOptions.Settings,
                 "Settings file to read instead of the one the window uses")
      ->type_name("FILE");
  // Kept for Run, which copies internalCp into the definition options only when this option
  // appeared.
  line.internalOption =
      app.add_option("--internal-cp", line.internalCp, "Internal code page (values in memory)")->type_name("N");
  line.externalOption = app.add_option("--external-cp", line.externalCp, "IDoc code page (files)")->type_name("N");
}

// Each sub-command with its options, in the order the help lists them.
void AddDump(CLI::App& app, TCommandLine& line) {
  line.dump = app.add_subcommand(
      "dump", "Print the records and fields of IDoc files (flat, IDoc-XML or JSON) as JSON or as text");
  // A list, so several files or folders may follow; Run expands folders with ExpandInputs.
  line.dump->add_option("FILE", line.dumpFiles, "IDoc file: flat, IDoc-XML or the JSON of dump")->required();
  line.dump->add_flag("--text", line.dumpText, "Print an indented tree instead of JSON");
  varnel::cli::AddParallelOptions(*line.dump, line.dumpParallel);
  line.dump->footer(std::string(kDefinitionHelp) +
                    "\nIDoc-XML is read with the IDoc types of the same structure files. A file that does not start\n"
                    "with a control record is shown as read, with a notice on standard error.");
}

void AddDefs(CLI::App& app, TCommandLine& line) {
  line.defs = app.add_subcommand("defs", "Print the definition set as JSON");
  line.defs->footer(kDefinitionHelp);
}

void AddConvert(CLI::App& app, TCommandLine& line) {
  // Writes straight into line.convertOptions; In is never bound here and is set per input by
  // RunConvertCommands.
  varnel::cli::TConvertOptions& options = line.convertOptions;
  line.convert = app.add_subcommand(
      "convert", "Write an IDoc file again with another record delimiter, or as IDoc-XML or JSON, or back");
  // IN is a list and takes every positional, so OUT usually stays empty; RunConvertCommands then
  // moves the last IN to Out.
  line.convert
      ->add_option("IN", line.convertInputs,
                   "IDoc file to read (flat, IDoc-XML or JSON; - for standard input); several, or a folder, go to "
                   "the folder OUT")
      ->required();
  // The last IN is OUT: a list of inputs leaves nothing to a positional after it.
  line.convert->add_option("OUT", options.Out,
                           "File to write (- for standard output), or a folder for several; replaced only when "
                           "written completely");
  // Only these names pass; an empty Delimiter, when the option is absent, means the input's own
  // delimiter is kept.
  line.convert
      ->add_option("--delimiter", options.Delimiter, "Record delimiter of a flat OUT (default: the input's own)")
      ->check(CLI::IsMember({"none", "cr", "lf", "crlf", "lfcr"}));
  // When --to is left out, To stays empty, which counts as flat and also lets RunConvertCommand
  // take the record-by-record path.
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
  line.stats->add_option("FILE", line.statsFiles, "IDoc file: flat, IDoc-XML or the JSON of dump")->required();
  varnel::cli::AddParallelOptions(*line.stats, line.statsParallel);
  line.stats->footer(kDefinitionHelp);
}

void AddCheck(CLI::App& app, TCommandLine& line) {
  line.check = app.add_subcommand("check", "Check IDocs against their IDoc types (order, hierarchy, numbers, values)");
  line.check->add_option("FILE", line.checkFiles, "IDoc file: flat, IDoc-XML or the JSON of dump")->required();
  line.check->add_flag("--json", line.checkJson, "Print the findings as JSON");
  varnel::cli::AddParallelOptions(*line.check, line.checkParallel);
  line.check->footer(
      std::string(kDefinitionHelp) +
      "\nThe IDoc types come from the same structure files. Exit code 0 without errors (warnings allowed),\n"
      "1 when any error was found, 2 when a structure file cannot be read or a file is no IDoc file or cannot\n"
      "be read (the other files are checked; --json gives such a file an entry with its \"error\").");
}

void AddRenumber(CLI::App& app, TCommandLine& line) {
  line.renumber =
      app.add_subcommand("renumber", "Write an IDoc file with SEGNUM, PSGNUM and HLEVEL set from its IDoc type");
  line.renumber->add_option("IN", line.renumberIn, "IDoc file to read: flat, IDoc-XML or the JSON of dump")->required();
  line.renumber
      ->add_option("OUT", line.renumberOut, "File to write, in the format of IN; replaced only when written completely")
      ->required();
  line.renumber->footer(kDefinitionHelp);
}

// Describes the selector and condition syntax; it is the footer of extract and part of the footer
// of set.
constexpr const char* kSelectorHelp =
    "SEGMENT is EDI_DC40, a segment type (E1EDKA1) or a definition name (E2EDKA1003, E2EDKA1); filters in\n"
    "brackets pick instances: E1EDKA1[PARVW=AG].PARTN=4711. A CONDITION is SEGMENT.FIELD=VALUE and holds\n"
    "for an IDoc when a record of it has that value; numbers compare by value.";

void AddDiff(CLI::App& app, TCommandLine& line) {
  varnel::cli::TDiffCommand& c = line.diffCommand;
  line.diff = app.add_subcommand("diff", "Print the differences of two IDoc files, field by field");
  line.diff->add_option("A", c.A, "IDoc file (flat, IDoc-XML or JSON)")->required();
  line.diff->add_option("B", c.B, "IDoc file to compare with A")->required();
  // IsMember rejects any other value; By stays empty, meaning pairing in order, when the option is
  // absent.
  line.diff->add_option("--by", c.By, "Pair IDocs in order (default) or by DOCNUM")
      ->check(CLI::IsMember({"order", "docnum"}));
  line.diff->add_option("--key", c.Keys, "Pair segments SEGMENT by the values of FIELD (repeatable)")
      ->allow_extra_args(false)
      ->type_name("SEGMENT=FIELD[,FIELD]");
  // delimiter(',') splits one argument into several fields, so --ignore SEGNUM,HLEVEL adds two
  // entries to Ignore.
  line.diff->add_option("--ignore", c.Ignore, "Leave these fields out (SEGNUM,PSGNUM,HLEVEL,DOCNUM,CREDAT,CRETIM ...)")
      ->delimiter(',')
      ->allow_extra_args(false)
      ->type_name("FIELD,...");
  line.diff->add_flag("--json", c.Json, "Print the differences as a JSON list");
  line.diff->footer(std::string(kDefinitionHelp) +
                    "\nSegments are paired by their place in the IDoc type's hierarchy; those of a QUALIFIED segment\n"
                    "type by their qualifier. Exit code 0 when equal, 1 when different, 2 on an error.");
}

void AddSet(CLI::App& app, TCommandLine& line) {
  varnel::cli::TSetCommand& c = line.setCommand;
  line.set = app.add_subcommand("set", "Write an IDoc file with fields set to values");
  line.set->add_option("IN", c.In, "IDoc flat file to read")->required();
  line.set->add_option("OUT", c.Out, "File to write; replaced only when written completely")->required();
  // A list that takes every positional after IN and OUT; at least one assignment is needed.
  line.set->add_option("ASSIGNMENT", c.Assignments, "SEGMENT[FIELD=VALUE].FIELD=VALUE")->required();
  line.set->add_option("--where", c.Where, "Change only IDocs meeting CONDITION (repeatable, all must hold)")
      ->allow_extra_args(false)
      ->type_name("CONDITION");
  line.set->add_flag("--dry-run", c.DryRun, "Write nothing; print the differences as diff does");
  line.set->add_flag("--clear-docnum", c.ClearDocnum, "Blank DOCNUM in control and data records (for a resend)");
  line.set->footer(std::string(kSelectorHelp) + "\n" + kDefinitionHelp);
}

void AddSplitExtract(CLI::App& app, TCommandLine& line) {
  line.split = app.add_subcommand("split", "Write each IDoc of a file to a file of its own, byte for byte");
  line.split->add_option("IN", line.splitIn, "IDoc flat file to read")->required();
  line.split->add_option("FOLDER", line.splitFolder, "Folder for the files, named by DOCNUM")->required();
  line.split->footer(kDefinitionHelp);
  line.extract = app.add_subcommand("extract", "Write the IDocs of a file that meet conditions, byte for byte");
  line.extract->add_option("IN", line.extractIn, "IDoc flat file to read")->required();
  line.extract->add_option("OUT", line.extractOut, "File to write")->required();
  // Required: extract without a condition is a usage error, which exits with 2.
  line.extract->add_option("--where", line.extractWhere, "CONDITION an IDoc must meet (repeatable, all must hold)")
      ->allow_extra_args(false)
      ->type_name("CONDITION")
      ->required();
  line.extract->footer(std::string(kSelectorHelp) +
                       "\nExit code 0 when an IDoc was written, 1 when none met the conditions.");
}

void AddExportMeta(CLI::App& app, TCommandLine& line) {
  varnel::cli::TExportCommand& c = line.exportCommand;
  line.exportCsv = app.add_subcommand("export", "Write the fields of IDoc files as a CSV table");
  line.exportCsv->add_option("FILE", c.Files, "IDoc file (flat, IDoc-XML or JSON)")->required();
  line.exportCsv->add_option("--csv", c.Csv, "CSV file to write, - for standard output")->required();
  // No check here; the value is handed to RunExport as it was written.
  line.exportCsv->add_option("--layout", c.Layout,
                             "long (a row per field, default) or segment=SEGMENT (a row per segment)");
  line.exportCsv->footer(
      std::string(kDefinitionHelp) +
      "\nThe segment layout takes its columns and ancestors from the IDoc type of the structure files.");
  line.meta = app.add_subcommand("meta", "Write the IDoc types of the structure files as a CSV table");
  line.meta->add_option("--csv", line.metaCsv, "CSV file to write, - for standard output")->required();
  line.meta->footer(kDefinitionHelp);
}

// Parses the arguments; the exit code when the program ends here (help, the
// version or a usage error), -1 when a sub-command is to run.
int Parse(CLI::App& app, int argc, char** argv) {
  // The help and version requests are thrown as exceptions by CLI11; app.exit prints the text and
  // returns its exit code.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Words the parser could not place; when no sub-command matched, the first of them is taken as
    // a sub-command name.
    const std::vector<std::string> rest = app.remaining();
    // For example, varnel-cli frob a.idoc reports "Unknown sub-command frob" instead of CLI11's
    // own message about extra arguments.
    if (app.get_subcommands().empty() && !rest.empty() && !rest.front().starts_with("-")) {
      return Fail("Unknown sub-command " + rest.front() + " (see " + kProgram + " --help)");
    }
    return Fail(std::string(e.what()) + " (see " + kProgram + " --help)");
  }
  // -1 cannot be an exit code, so main tells from it that a sub-command is to run.
  return -1;
}

// A flat file to a flat file goes the short way, record by record; every
// other conversion goes through the formats.
void RunConvertCommand(varnel::cli::TDefinitions& definitions, const varnel::cli::TConvertOptions& options) {
  // Takes the direct path only with no --to or --from, real files on both sides and input detected
  // as flat. convert a.txt b.txt --delimiter lf takes it, while --to flat given explicitly goes
  // through RunFormatConvert.
  const bool plain = options.To.empty() && options.From.empty() && options.In != "-" && options.Out != "-" &&
                     varnel::DetectFileFormat(options.In) == varnel::TFileFormat::Flat;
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
  // With convert a b out, the inputs are a, b and out: out becomes Out and a, b stay as inputs.
  // With a single positional there is no OUT, and the error is thrown.
  if (options.Out.empty()) {
    if (line.convertInputs.size() < 2) throw TCliError("OUT is required (see varnel-cli --help)");
    options.Out = line.convertInputs.back();
    line.convertInputs.pop_back();
  }
  std::vector<std::string> names;
  // names receives each input's path relative to its folder, or its file name, which
  // ConvertsToFolder appends to OUT.
  const std::vector<std::string> inputs = ExpandInputs(line.convertInputs, line.convertParallel.Recursive, &names);
  std::error_code error;
  // One file named alone goes to OUT itself, whatever OUT is.
  const bool toFolder = inputs.size() > 1 || line.convertInputs.size() > 1 ||
                        std::filesystem::is_directory(line.convertInputs.front(), error);
  if (!toFolder) {
    // A copy, so each conversion gets its own In while the shared options stay unchanged.
    TConvertOptions one = options;
    one.In = inputs.front();
    return RunConvertCommand(definitions, one);
  }
  // Throws before anything is written: for OUT "-", for OUT being an existing file, for stdin
  // among the inputs, or when two inputs map to the same output; it also creates the output
  // folders.
  const std::vector<TConvertOptions> each = ConvertsToFolder(options, inputs, names);
  // The lambda uses `own`, the definition set of the worker thread that runs it, not
  // `definitions`, which belongs to the main worker.
  RunInOrder(each.size(), JobCount(line.convertParallel), definitions,
             [&each](size_t index, TOutput&, TDefinitions& own) { RunConvertCommand(own, each[index]); });
}

// Whether the inputs named are more than one file: several, or a folder.
bool SeveralInputs(const std::vector<std::string>& inputs) {
  // A single folder counts as several inputs even if it holds one file, since it has to be listed
  // first.
  std::error_code error;
  return inputs.size() > 1 || (inputs.size() == 1 && std::filesystem::is_directory(inputs.front(), error));
}

// Runs the sub-command that was given; its exit code.
int Run(TCommandLine& line) {
  using namespace varnel::cli;
  // codepages needs no definitions, so it returns before anything is loaded or any structure file
  // is read.
  if (line.codepages->parsed()) {
    RunCodePages();
    return 0;
  }
  // Only explicit options override the code pages taken from the settings.
  if (line.internalOption->count() > 0) line.definitionOptions.InternalCodePage = line.internalCp;
  if (line.externalOption->count() > 0) line.definitionOptions.ExternalCodePage = line.externalCp;
  // Must come before TTypesLoadedEarly and any LoadedTypes call, because those parse the structure
  // files chosen here.
  UseStructureFilesOf(line.definitionOptions);
  // Called only when dump, stats or check got several files or a folder.
  if (SeveralInputs(line.checkFiles) || SeveralInputs(line.dumpFiles) || SeveralInputs(line.statsFiles))
    varnel::platform::KeepFreedMemory();
  // The IDoc types of a check load beside the definitions loaded here, and
  // its inputs are found meanwhile (a folder's files listed and sorted); what
  // fails there is told after what fails here, as one after the other.
  std::optional<TTypesLoadedEarly> typesEarly;
  // Lists the check inputs on a thread of its own; it captures line by reference, which outlives
  // Run.
  std::future<std::vector<std::string>> checkInputs;
  if (line.check->parsed()) {
    // Starts parsing the IDoc types beside LoadDefinitions; the optional is destroyed when Run
    // returns, and that waits for the parsing thread.
    typesEarly.emplace();
    checkInputs = std::async(std::launch::async,
                             [&line] { return ExpandInputs(line.checkFiles, line.checkParallel.Recursive); });
  }
  // If this throws, the future from std::async blocks in its destructor until the listing ends, so
  // no thread outlives Run.
  TDefinitions definitions = LoadDefinitions(line.definitionOptions);
  // Only one of these sub-commands is parsed; those returning void fall through to exit code 0.
  if (line.dump->parsed())
    RunDump(definitions, ExpandInputs(line.dumpFiles, line.dumpParallel.Recursive), line.dumpText,
            JobCount(line.dumpParallel));
  if (line.defs->parsed()) RunDefs(definitions);
  if (line.convert->parsed()) RunConvertCommands(definitions, line);
  if (line.stats->parsed())
    RunStats(definitions, ExpandInputs(line.statsFiles, line.statsParallel.Recursive), JobCount(line.statsParallel));
  if (line.renumber->parsed()) RunRenumber(definitions, line.definitionOptions, line.renumberIn, line.renumberOut);
  // get() rethrows an error from ExpandInputs here, after the definitions loaded; the command's
  // own exit code (0 or 1) is returned.
  if (line.check->parsed())
    return RunCheck(definitions, checkInputs.get(), line.checkJson, JobCount(line.checkParallel));
  if (line.diff->parsed()) return RunDiff(definitions, line.definitionOptions, line.diffCommand);
  if (line.set->parsed()) return RunSet(definitions, line.definitionOptions, line.setCommand);
  if (line.split->parsed()) RunSplit(definitions, line.splitIn, line.splitFolder);
  if (line.extract->parsed()) return RunExtract(definitions, line.extractIn, line.extractOut, line.extractWhere);
  if (line.exportCsv->parsed()) RunExport(definitions, line.definitionOptions, line.exportCommand);
  if (line.meta->parsed()) RunMeta(line.definitionOptions, line.metaCsv);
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
  AddDiff(app, line);
  AddSet(app, line);
  AddSplitExtract(app, line);
  AddExportMeta(app, line);
  // Has no options; it is added last, and Run checks it first.
  line.codepages = app.add_subcommand("codepages", "List the code pages that can be chosen");
  // Help, version and usage errors end the program here, with the code Parse returned.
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
    // Any other exception also flushes standard output first, but it exits with 1, not kExitError.
    std::fflush(stdout);
    std::cerr << kProgram << ": " << OneLine(e.what()) << "\n";
    return 1;
  }
}
