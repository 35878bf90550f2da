// dacout: drives the mdacout side driver on an emulated carrier board. The
// tool plays the base module: it loads the driver library, creates and
// attaches a module, names its service and sends it DAC commands, while the
// emulator answers every register request and records it.
#include <iostream>

#include <CLI/CLI.hpp>

#include "tools/commands.h"
#include "tools/executable_path.h"
#include "tools/options.h"
#include "tools/report.h"
#include "tools/session.h"

namespace {

using dacout::kExitOk;
using dacout::kExitUsage;

void AddGlobalOptions(CLI::App& app, dacout::GlobalOptions& options) {
  app.add_option("--driver", options.driverPath,
                 "the driver library (default: the one beside this program)");
  app.add_option("--board", options.boardFile, "board description file (default: the built-in board)");
  app.add_option("--board-shared", options.sharedName,
                 "share the board under this name with other dacout processes");
  app.add_option("--fault", options.faults,
                 "inject a fault, e.g. \"read 3 0x100 fail 0xC00E0005\" (repeatable)");
  app.add_option("--init", options.initFile,
                 "initialisation file: create with SIDE_initData from its records");
  app.add_option("--idimg", options.idImageFile,
                 "identification image file (default: the built-in image)");
  app.add_flag("--no-idimg", options.noIdImage, "create the module without identification data");
  app.add_option("--name", options.moduleName, "the module name given at attach (default DAC0)");
  app.add_option("--service", options.serviceName, "the DAC service's name, at most 15 characters");
  app.add_flag("--trace", options.trace, "print the board's register trace");
  app.add_flag("--json", options.json, "print the results as one JSON document");
  app.add_flag("--read-only", options.readOnly,
               "send every service command with access mode 2 (read-only), as a monitoring application does");
}

// Prints one line for what is wrong, then the usage of the command that was
// being called (with no command chosen, a pointer to --help instead), and
// answers kExitUsage.
int UsageMessage(CLI::App& app, const dacout::CommandSet& commands, const std::string& message,
                 const std::vector<std::string>& args) {
  CLI::App* selected = dacout::DeepestSelected(&app);
  if (selected == &app) {
    // No command chosen: unknown command or none at all.
    for (const std::string& arg : args) {
      if (arg.empty() || arg[0] == '-') continue;
      if (!commands.Knows(arg)) {
        std::cerr << "dacout: unknown command '" << arg << "' (dacout --help lists the commands)\n";
        return kExitUsage;
      }
      break;
    }
    const bool none = message.find("subcommand is required") != std::string::npos;
    std::cerr << "dacout: " << (none ? std::string("a command is needed") : message)
              << " (dacout --help lists the commands)\n";
    return kExitUsage;
  }
  std::cerr << "dacout: " << message << "\n\n" << selected->help();
  return kExitUsage;
}

// BadInputJson: with --json, the document of a run that never started.
void BadInputJson(const std::vector<std::string>& args, const std::string& message) {
  for (const std::string& arg : args) {
    if (arg == "--json") {
      std::cout << dacout::Json{{"ok", false}, {"exitCode", kExitUsage}, {"error", message}}.dump(2) << '\n';
      return;
    }
  }
}

// A mistake on the command line: with --json the document of a run that
// never started, then the message and usage as above.
int UsageError(CLI::App& app, const dacout::CommandSet& commands, const std::string& message,
               const std::vector<std::string>& args) {
  BadInputJson(args, message);
  return UsageMessage(app, commands, message, args);
}

std::string CommandChain(CLI::App& app) {
  std::string chain;
  for (CLI::App* at = &app;;) {
    const std::vector<CLI::App*> selected = at->get_subcommands();
    if (selected.empty()) break;
    at = selected.front();
    chain += (chain.empty() ? "" : " ") + at->get_name();
  }
  return chain;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("dacout - drives the mdacout side driver on an emulated carrier board", "dacout");
  app.footer(
      "Examples:\n"
      "  dacout demo\n"
      "  dacout --trace status\n"
      "  dacout --json --init examples/dacout.ini info\n"
      "  dacout --board-shared bench run examples/session.txt\n"
      "Every command has --help. Exit codes: 0 ok, 1 a failure status, 2 bad input,\n"
      "3 a warning status, 4 the driver or the shared board cannot be opened.");
  app.require_subcommand(1);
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
    return UsageError(app, commands, failure.what(), args);
  }

  dacout::Command command;
  dacout::BuildError error;
  if (!commands.Build(&command, &error)) {
    if (error.showUsage) return UsageError(app, commands, error.message, args);
    std::cerr << "dacout: " << error.message << '\n';
    BadInputJson(args, error.message);
    return kExitUsage;
  }
  if (command.text.empty()) command.text = CommandChain(app);

  if (command.forceTrace) options.trace = true;
  dacout::Report report(options.json, options.trace, std::cout, std::cerr);
  int rc = kExitOk;
  {
    dacout::Session session(options, dacout::ExecutableDirectory(argc > 0 ? argv[0] : nullptr), report);
    rc = session.Prepare();
    if (rc == kExitOk) rc = dacout::Execute(session, command);
  }
  report.Finish(rc);
  return rc;
}
