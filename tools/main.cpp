// dacout: drives the mdacout side driver on an emulated carrier board. The
// tool plays the base module: it loads the driver library, creates and
// attaches a module, names its service and sends it DAC commands, while the
// emulator answers every register request and records it.
#include <iostream>
#include <new>

#include <CLI/CLI.hpp>

#include "mdacout/version.h"

#include "text/text_lines.h"
#include "tools/commands.h"
#include "tools/executable_path.h"
#include "tools/interrupt.h"
#include "tools/options.h"
#include "tools/report.h"
#include "tools/session.h"
#include "tools/standard_streams.h"
#include "tools/version_text.h"

namespace {

using dacout::kExitEnvironment;
using dacout::kExitOk;
using dacout::kExitUsage;

void AddGlobalOptions(CLI::App& app, dacout::GlobalOptions& options) {
  app.add_option("--driver", options.driverPath, "the driver library (default: the one beside this program)");
  app.add_option("--board", options.boardFile, "board description file (default: the built-in board)");
  app.add_option("--board-shared", options.sharedName,
                 "share the board under this name with other dacout processes");
  app.add_option("--fault", options.faults,
                 "inject a fault, e.g. \"read 3 0x100 fail 0xC00E0005\" (repeatable)");
  app.add_option("--init", options.initFile,
                 "initialisation file: create with SIDE_initData from its records");
  app.add_option("--idimg", options.idImageFile, "identification image file (default: the built-in image)");
  app.add_flag("--no-idimg", options.noIdImage, "create the module without identification data");
  app.add_option("--name", options.moduleName, "the module name given at attach (default DAC0)");
  app.add_option("--service", options.serviceName, "the DAC service's name, at most 15 characters");
  app.add_flag("--trace", options.trace, "print the board's register trace");
  app.add_flag("--json", options.json, "print the results as one JSON document");
  app.add_flag("--read-only", options.readOnly,
               "send every service command with access mode 2 (read-only), as a monitoring application does");
  app.add_flag("--force", options.force,
               "send the commands even when the availability query finds the service unavailable "
               "(a development aid; the run says so)");
  app.add_flag("--lax", options.lax,
               "report the errors of the initialisation file and the identification image as warnings and "
               "run all the same");
  app.add_flag("-q,--quiet", options.quiet, "print the results only, no notes");
  app.add_flag("-v,--verbose", options.verbose, "print the steps of the module's setup too");
  app.add_flag("--version", options.version, "print the version of the tool and of the driver, and exit");
}

const char kFooter[] =
    "Examples:\n"
    "  dacout demo\n"
    "  dacout --trace status\n"
    "  dacout --json --init examples/dacout.ini info\n"
    "  dacout --board-shared bench run examples/session.txt\n"
    "Every command has --help. Checked before anything runs: every value against the\n"
    "width or range of its field (each option's help gives it); every file (a regular\n"
    "file; the identification image, initialisation file, board description and\n"
    "script at most 4 MiB each); the initialisation file's keys, values and groups\n"
    "(--lax: warnings only). A command is not sent when the service is unavailable\n"
    "(--force sends it).\n"
    "Exit codes: 0 ok, 1 a failure status (or a command the board did not carry out),\n"
    "2 bad input, 3 a warning status, 4 the driver or the shared board cannot be\n"
    "opened (or memory ran out), 130/143 ended by Ctrl-C/SIGTERM.";

// Prints one line for what is wrong, then the usage of the command that was
// being called (with no command chosen, a pointer to --help instead), and
// answers kExitUsage.
int UsageMessage(CLI::App& app, const std::string& message, const std::vector<std::string>& args) {
  std::string command;
  const std::string unknown = dacout::UnknownWord(app, args, &command);
  CLI::App* selected = dacout::DeepestSelected(&app);
  if (selected == &app || !unknown.empty()) {
    if (!unknown.empty()) {
      // The help of the command the word was given to: `chip wirte` points
      // at `dacout chip --help`.
      std::cerr << "dacout: " << unknown << " (dacout " << (command.empty() ? "" : command + " ")
                << "--help lists the options and commands)\n";
      return kExitUsage;
    }
    const bool none = message.find("subcommand is required") != std::string::npos;
    std::cerr << "dacout: " << (none ? std::string("a command is needed") : dacout::ShownMessage(message))
              << " (dacout --help lists the commands)\n";
    return kExitUsage;
  }
  std::cerr << "dacout: " << dacout::ShownMessage(message) << "\n\n" << selected->help();
  return kExitUsage;
}

// BadInputJson: with --json, the document of a run that never started.
void BadInputJson(const std::vector<std::string>& args, const std::string& message) {
  // Looks for the exact word --json among the raw arguments, because after a failed parse the
  // options may not be filled in. It returns at the first hit, so a repeated --json still gives
  // one document.
  for (const std::string& arg : args) {
    if (arg == "--json") {
      std::cout << dacout::Json{{"ok", false}, {"exitCode", kExitUsage}, {"error", message}}.dump(2) << '\n';
      return;
    }
  }
}

// A mistake on the command line: with --json the document of a run that
// never started, then the message and usage as above.
int UsageError(CLI::App& app, const std::string& message, const std::vector<std::string>& args) {
  const std::string unknown = dacout::UnknownWord(app, args);
  // Follows the same preference as UsageMessage: an unknown word outranks the parser's own
  // message, so that the document and the line on standard error name the same mistake.
  BadInputJson(args, unknown.empty() ? dacout::ShownMessage(message) : unknown);
  return UsageMessage(app, message, args);
}

// CheckOptions: what the parser cannot tell about the global options.
dacout::Outcome CheckOptions(const CLI::App& app, const dacout::GlobalOptions& options) {
  using dacout::Outcome;
  auto given = [&app](const char* name) { return app.get_option(name)->count() > 0; };
  if (given("--board-shared") && options.sharedName.empty()) {
    return Outcome::Input("--board-shared: an empty name (1 to 64 letters, digits, '_' or '-')");
  }
  if (given("--service") && options.serviceName.empty())
    return Outcome::Input("--service: an empty name (1 to 15 characters)");
  if (options.moduleName.empty() || options.moduleName.size() > 31) {
    return Outcome::Input("--name: '" + host::Shown(options.moduleName) + "' has " +
                          std::to_string(options.moduleName.size()) + " characters (1 to 31)");
  }
  for (const std::string* text : {&options.moduleName, &options.serviceName}) {
    for (char c : *text) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        return Outcome::Input(std::string(text == &options.moduleName ? "--name" : "--service") + ": '" +
                              host::Shown(*text) + "' holds a control character");
      }
    }
  }
  if (options.noIdImage && given("--idimg"))
    return Outcome::Input("--no-idimg and --idimg exclude each other");
  for (const char* name : {"--board", "--init", "--idimg", "--driver"}) {
    if (given(name) && app.get_option(name)->as<std::string>().empty()) {
      return Outcome::Input(std::string(name) + ": an empty file name");
    }
  }
  return Outcome::Ok();
}

std::string CommandChain(CLI::App& app) {
  std::string chain;
  for (const CLI::App* at : dacout::SelectedChain(&app)) chain += (chain.empty() ? "" : " ") + at->get_name();
  return chain;
}

// The run itself; main() wraps it so that no exception leaves the program.
int Run(int argc, char** argv) {
  CLI::App app("dacout - drives the mdacout side driver on an emulated carrier board", "dacout");
  app.footer(kFooter);
  app.require_subcommand(0, 1);
  app.fallthrough();
  dacout::GlobalOptions options;
  AddGlobalOptions(app, options);
  dacout::CommandSet commands(app, dacout::Where::CommandLine);

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return kExitOk;
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app.help("", CLI::AppFormatMode::All);
    return kExitOk;
  } catch (const CLI::ParseError& failure) {
    return UsageError(app, failure.what(), args);
  }
  if (const dacout::Outcome checked = CheckOptions(app, options); !checked) {
    std::cerr << "dacout: " << checked.message << '\n';
    BadInputJson(args, checked.message);
    return checked.exitCode;
  }

  if (options.version) {
    return dacout::PrintVersion(options, dacout::ExecutableDirectory(argc > 0 ? argv[0] : nullptr), std::cout,
                                std::cerr)
        .exitCode;
  }
  if (app.get_subcommands().empty()) {
    return UsageError(app, "A subcommand is required", args);
  }
  if (options.quiet && options.verbose) return UsageError(app, "give -q or -v, not both", args);

  dacout::Command command;
  if (const dacout::Outcome built = commands.Build(&command); !built) {
    if (built.showUsage) return UsageError(app, built.message, args);
    std::cerr << "dacout: " << built.message << '\n';
    BadInputJson(args, built.message);
    return built.exitCode;
  }
  if (command.text.empty()) command.text = CommandChain(app);

  if (command.forceTrace) options.trace = true;
  dacout::Report report(options.json, options.trace, std::cout, std::cerr);
  if (options.quiet) report.SetVerbosity(dacout::Report::Verbosity::Quiet);
  if (options.verbose) report.SetVerbosity(dacout::Report::Verbosity::Verbose);
  dacout::Outcome ran = dacout::Outcome::Ok();  // reported as it came
  {
    dacout::Session session(options, dacout::ExecutableDirectory(argc > 0 ? argv[0] : nullptr), report);
    ran = session.Prepare();
    if (ran) ran = dacout::Execute(session, command);
  }
  int rc = ran.exitCode;
  if (dacout::Interrupted() && !command.endsByInterrupt) {
    report.Note("interrupted: the module was destroyed and the run ended");
    rc = dacout::InterruptExitCode();
  }
  report.Finish(rc);
  std::cout.flush();
  if (!std::cout && rc == kExitOk) {
    std::cerr << "dacout: cannot write the results to standard output\n";
    rc = kExitEnvironment;
  }
  return rc;
}

}  // namespace

namespace {

// Run, with what went to a standard output that was closed at the start
// counted as not written.
int RunWithStreams(int argc, char** argv, const dacout::StandardStreams& closed) {
  const int rc = Run(argc, argv);
  if (closed.outputClosed && rc == kExitOk) {
    std::cerr << "dacout: standard output was closed: the results were not written\n";
    return kExitEnvironment;
  }
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  // First of all: no file the run opens may take the number of a closed
  // standard descriptor.
  const dacout::StandardStreams closed = dacout::OpenStandardStreams();
  dacout::CatchInterrupts();
  // Whatever slips through the checks ends here as a message, not as an
  // abort: memory that ran out is the environment's (4), anything else a
  // fault of the tool that it reports the same way.
  try {
    return RunWithStreams(argc, argv, closed);
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << "dacout: out of memory\n";
  } catch (const std::exception& failure) {
    std::cout.flush();
    std::cerr << "dacout: " << dacout::ShownMessage(failure.what()) << '\n';
  } catch (...) {
    std::cout.flush();
    std::cerr << "dacout: an unexpected failure\n";
  }
  return kExitEnvironment;
}
