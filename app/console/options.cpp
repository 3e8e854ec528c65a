/*
 * Turns the console's command-line arguments into ConsoleOptions and holds the usage text that
 * main prints for --help or after a usage error. parse_console_options walks the arguments once,
 * left to right, setting fields as it meets them. The first bad argument stops it with a message
 * in `error` and no options, and main then exits with status 2.
 */
#include "app/console/options.h"

namespace wardenix {

// Printed as it stands, alone for --help and after the error line on a usage error, so its ranges
// and exit statuses must match the parser and main.
const char kConsoleUsage[] =
    "Usage: wardenix-console [--time-scale N] [--quiet]\n"
    "\n"
    "Supervises the application server \"DAZEVAVIZ.EXE\" beside this program, writing\n"
    "every line of the activity log to standard output. Host and port come from\n"
    "rez.ini in this program's directory. Ctrl+C or a termination signal quits.\n"
    "\n"
    "Standard error gets the diagnostic stream: for each server check, a line for\n"
    "each step saying what happened and why (the connect and its error, a peer that\n"
    "does not speak the server's protocol, the probe's answer or its error, what\n"
    "each watchdog found and did, each kill and launch with its processes, a started\n"
    "server that ends within 5 s with its exit status or signal), each database\n"
    "check that finds no Firebird service running (each service's state), and a\n"
    "file the start-up cannot read. Its time stamps, as the log's, follow the\n"
    "scaled clock under --time-scale.\n"
    "\n"
    "Exit status: 0 after a quit, 2 a usage error.\n"
    "\n"
    "  --time-scale N   run every interval and sleep N times faster, N from 1 (real\n"
    "                   time) to 1000 (demos and tests); the server's own answer\n"
    "                   times are not scaled, so at high N a slow answer counts more\n"
    "  --quiet          no diagnostic stream on standard error (under systemd the\n"
    "                   last check still shows in the unit's status)\n"
    "  --help           show this text\n"
    "  --version        show the program's version\n";

std::optional<ConsoleOptions> parse_console_options(const std::vector<std::string>& args,
                                                    std::string& error) {
  ConsoleOptions options;
  // Later arguments win: "--time-scale 2 --time-scale 5" leaves 5, and a repeated flag changes
  // nothing.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--quiet") {
      options.diagnostics = false;
    } else if (arg == "--time-scale" || arg.starts_with("--time-scale=")) {
      std::string value;
      if (arg == "--time-scale") {
        // The separate form takes the next argument as its value, whatever it is, and skips it, so
        // in "--time-scale --quiet" the "--quiet" is read as the number, not as a flag.
        if (i + 1 >= args.size()) {
          error = "--time-scale needs a number";
          return std::nullopt;
        }
        value = args[++i];
      } else {
        // sizeof a string literal counts its closing zero, so subtracting 1 gives the prefix's 13
        // characters: "--time-scale=50" leaves "50".
        value = arg.substr(sizeof "--time-scale=" - 1);
      }
      const auto scale = parse_time_scale(value);
      if (!scale) {
        error = "--time-scale needs a number from 1 to 1000, not '" + value + "'";
        return std::nullopt;
      }
      options.time_scale = *scale;
    } else {
      // Anything else, a bare word included, ends parsing, because the console takes no positional
      // arguments.
      error = "unknown argument '" + arg + "'";
      return std::nullopt;
    }
  }
  // --help and --version do not end the walk, so an unknown argument after --help still fails.
  return options;
}

}  // namespace wardenix
