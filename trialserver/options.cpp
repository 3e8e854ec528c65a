/*
 * Turns the trial server's argument list into TrialOptions and reports a bad argument as a message
 * in ParsedOptions rather than by throwing. parse_options reads the arguments once, left to right.
 * An option that takes a value consumes the next argument through the shared index, and a repeated
 * option overwrites the earlier value. The small value parsers return false or nullopt for
 * anything outside the forms they accept, and the loop turns that into the error text. The other
 * functions serve the same command line: printing an address, splitting the arguments file into
 * arguments, building a spawned child's arguments, and the help text.
 */
#include "trialserver/options.h"

#include <charconv>
#include <limits>

namespace wardenix::trial {
namespace {

template <typename Number>
bool parse_number(const std::string& text, Number& out) {
  // Accepts only when the whole string is one number that fits Number. An overflow such as "65536"
  // into uint16_t sets ec to result_out_of_range. A partial number such as "12x" stops ptr at 'x',
  // so it is rejected even though out already holds 12. The types used here are unsigned, so "-1"
  // fails too.
  const char* const end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, out);
  return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// An unknown name leaves mode as it was and returns false, and parse_options turns that into its
// error.
bool parse_mode(const std::string& text, FaultMode& mode) {
  if (text == "accept") mode = FaultMode::Accept;
  else if (text == "refuse") mode = FaultMode::Refuse;
  else if (text == "hang") mode = FaultMode::Hang;
  else if (text == "child") mode = FaultMode::Child;
  else if (text == "hang-call") mode = FaultMode::CallHang;
  else if (text == "error-call") mode = FaultMode::CallError;
  else if (text == "null-result") mode = FaultMode::NullResult;
  else if (text == "cut-reply") mode = FaultMode::CutReply;
  else if (text == "http") mode = FaultMode::Http;
  else return false;
  return true;
}

bool parse_handshake(const std::string& text, Handshake& handshake) {
  if (text == "unfiltered") handshake = Handshake::Unfiltered;
  else if (text == "framed") handshake = Handshake::Framed;
  else if (text == "filter") handshake = Handshake::Filter;
  else return false;
  return true;
}

bool parse_child_style(const std::string& text, ChildStyle& style) {
  if (text == "plain") style = ChildStyle::Plain;
  else if (text == "session") style = ChildStyle::Session;
  else if (text == "orphan") style = ChildStyle::Orphan;
  else return false;
  return true;
}

}  // namespace

ParsedOptions parse_options(const std::vector<std::string>& arguments) {
  ParsedOptions parsed;
  TrialOptions& o = parsed.options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    // Moves i onto the value, so the loop's own ++i steps past it and the value is never read as
    // an option name. For example, with {"--port", "80"}, at i = 0 this returns "80" with i = 1,
    // and the loop ends at i = 2. At the last argument it returns null and leaves i where it is.
    const auto value = [&]() -> const std::string* {
      return i + 1 < arguments.size() ? &arguments[++i] : nullptr;
    };
    // Returns a copy of parsed with the error set. Options read before the bad one stay filled in,
    // but callers are meant to go by the error alone.
    const auto fail = [&](const std::string& why) {
      parsed.error = why;
      return parsed;
    };
    // These flags take no value, so a repeated flag only sets the same bool again.
    if (name == "--help" || name == "-h") {
      o.help = true;
    } else if (name == "--version") {
      o.version = true;
    } else if (name == "--spawn-child") {
      o.spawn_child = true;
    } else if (name == "--port") {
      const std::string* v = value();
      // 0 is accepted and means any free port. 65536 and above overflow uint16_t and fail.
      if (!v || !parse_number(*v, o.port)) return fail("--port needs a number from 0 to 65535");
    } else if (name == "--listen") {
      const std::string* v = value();
      // A missing value becomes nullopt here, so one check covers both a missing and a malformed
      // address.
      const std::optional<Reach> address = v ? parse_ipv4(*v) : std::nullopt;
      if (!address) return fail("--listen needs an IPv4 address such as 127.0.0.1 or 0.0.0.0");
      o.listen = *address;
    } else if (name == "--mode") {
      const std::string* v = value();
      if (!v || !parse_mode(*v, o.mode)) {
        return fail(
            "--mode needs accept, refuse, hang, child, hang-call, error-call, null-result, http or "
            "cut-reply");
      }
    } else if (name == "--exit-after") {
      const std::string* v = value();
      // The number is parsed into a temporary so that exit_after_seconds stays empty on failure. A
      // value of 0 still sets the optional, and run_server then takes the deadline as now.
      std::uint32_t seconds = 0;
      if (!v || !parse_number(*v, seconds)) return fail("--exit-after needs a number of seconds");
      o.exit_after_seconds = seconds;
    } else if (name == "--child-image") {
      const std::string* v = value();
      // An empty path is refused here, unlike the default, where an empty child_image means this
      // program.
      if (!v || v->empty()) return fail("--child-image needs a program path");
      o.child_image = *v;
    } else if (name == "--child-style") {
      const std::string* v = value();
      if (!v || !parse_child_style(*v, o.child_style)) {
        return fail("--child-style needs plain, session or orphan");
      }
    } else if (name == "--port-file") {
      const std::string* v = value();
      if (!v || v->empty()) return fail("--port-file needs a file path");
      o.port_file = *v;
    } else if (name == "--call-log") {
      const std::string* v = value();
      if (!v || v->empty()) return fail("--call-log needs a file path");
      o.call_log = *v;
    } else if (name == "--handshake") {
      const std::string* v = value();
      if (!v || !parse_handshake(*v, o.handshake)) {
        return fail("--handshake needs unfiltered, framed or filter");
      }
    } else if (name == "--filter-id") {
      const std::string* v = value();
      if (!v || v->empty()) return fail("--filter-id needs a filter id");
      o.filter_id = *v;
    } else if (name == "--rid") {
      const std::string* v = value();
      // Unlike the path options, an empty value is not refused: it is stored, and it sets the
      // optional.
      if (!v) return fail("--rid needs the access code");
      o.required_rid = *v;
    } else if (name == "--slow") {
      const std::string* v = value();
      if (!v || !parse_number(*v, o.reply_delay_ms)) return fail("--slow needs a number of milliseconds");
    } else if (name == "--rows") {
      const std::string* v = value();
      // The range check runs after the parse. For example, 2000000 fits in uint32_t but is above
      // kMaxVersionRows, so it fails even though version_rows already holds it.
      if (!v || !parse_number(*v, o.version_rows) || o.version_rows > kMaxVersionRows) {
        return fail("--rows needs a number from 0 to " + std::to_string(kMaxVersionRows));
      }
    } else {
      // Any argument not named above, including a bare value, ends parsing with this error.
      return fail("unknown option " + name);
    }
  }
  // An empty argument list gives the defaults and an empty error.
  return parsed;
}

std::optional<Reach> parse_ipv4(const std::string& text) {
  std::uint32_t address = 0;
  std::size_t start = 0;
  // The first three parts end at the next dot. The fourth runs to the end of the text, so an extra
  // dot lands in the last part and fails there. For example, in "1.2.3.4.5" the last part is
  // "4.5".
  for (int part = 0; part < 4; ++part) {
    const std::size_t dot = part < 3 ? text.find('.', start) : text.size();
    if (dot == std::string::npos) return std::nullopt;
    // An empty part, as in "1..2.3", fails because parse_number refuses the empty string.
    const std::string number = text.substr(start, dot - start);
    // Parsing into uint8_t makes any value above 255, such as "256", an out-of-range failure.
    std::uint8_t value = 0;
    // "0" is allowed, but "00" and "010" are refused for their leading zero.
    if (!parse_number(number, value) || (number.size() > 1 && number.front() == '0')) {
      return std::nullopt;
    }
    address = (address << 8) | value;
    start = dot + 1;
  }
  return Reach{address};
}

std::string ipv4_text(Reach address) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!text.empty()) text += '.';
    text += std::to_string((address.ipv4 >> shift) & 0xFF);
  }
  return text;
}

std::vector<std::string> arguments_from_lines(const std::string& text) {
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Removes the carriage return of CRLF line ends. A line holding only "\r" becomes empty and is
    // skipped. Other white space is kept, so "--port " with a trailing space is an unknown option.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) arguments.push_back(std::move(line));
    // A text without a final newline takes its last line from end = text.size(), and start then
    // passes the size and ends the loop.
    start = end + 1;
  }
  return arguments;
}

std::vector<std::string> child_arguments(const TrialOptions& options) {
  // The child gets only its mode and the deadline. Port, listening and spawning options are not
  // passed on, so the child neither listens nor starts a child of its own.
  std::vector<std::string> arguments{"--mode", "child"};
  if (options.exit_after_seconds) {
    arguments.push_back("--exit-after");
    arguments.push_back(std::to_string(*options.exit_after_seconds));
  }
  return arguments;
}

std::string usage_text() {
  return "Trial application server.\n"
         "\n"
         "It answers the metadata command, the remote methods of TdtmPrincipal\n"
         "(_Consultas with the GR_VERSAO table, the others by fixed rules: inputs\n"
         "echoed, the in-out text with \"*\", results derived from the call;\n"
         "sqlAuxAfterClose and sqlAuxBeforeOpen pull the client's table and count\n"
         "its rows, or its values that are not null, as the rows affected),\n"
         "the seven provider operations TdmPrincipal.AS_* for the provider dspAux\n"
         "(AS_GetRecords answers the GR_VERSAO packet, or null for a reset), the\n"
         "method list DSAdmin.GetServerMethods, txbegin, txend and vendor_property.\n"
         "\n"
         "  --listen ADDR        take connections at the IPv4 address ADDR only:\n"
         "                       127.0.0.1, this machine alone (default); 0.0.0.0,\n"
         "                       every interface; or one interface's address\n"
         "  --port N             listen on TCP port N (3063; 0 = any free port)\n"
         "  --port-file PATH     write the port to PATH once listening\n"
         "  --mode MODE          accept: accept connections and speak the protocol\n"
         "                               (default)\n"
         "                       refuse: close each connection at once\n"
         "                       hang:   accept connections and never answer\n"
         "                       child:  do not listen; wait until ended\n"
         "                       hang-call:   answer connect and metadata, never a\n"
         "                                    server method\n"
         "                       error-call:  answer server methods with an error\n"
         "                       null-result: answer _Consultas with null (the\n"
         "                                    provider's AS_GetRecords still\n"
         "                                    answers its packet)\n"
         "                       cut-reply:   close the connection halfway through\n"
         "                                    the answer to a server method\n"
         "                       http:   answer each connection as a web server\n"
         "                               answers a request it cannot read, and\n"
         "                               close it\n"
         "  --slow MS            answer server methods only after MS milliseconds\n"
         "  --call-log PATH      append one line per server method it runs to PATH:\n"
         "                       the command text, and for AS_GetRecords also\n"
         "                       \" provider=NAME count=N options=N\"\n"
         "  --handshake KIND     unfiltered (default), framed (an empty filter list)\n"
         "                       or filter (announces a filter that changes nothing)\n"
         "  --filter-id ID       the id of that filter (PassThrough)\n"
         "  --rid CODE           refuse connections whose RIDaduvorod is not CODE\n"
         "  --rows N             rows of the GR_VERSAO table it returns (3)\n"
         "  --exit-after SECONDS end by itself after this many seconds\n"
         "  --spawn-child        start a child process (--mode child) first\n"
         "  --child-image PATH   the child's program (default: this one)\n"
         "  --child-style STYLE  plain, session (own session) or orphan (its parent\n"
         "                       ends at once); only plain on Windows\n"
         "  --help               show this text\n"
         "  --version            show the program's version\n"
         "\n"
         "Started without arguments, it takes them from the file DAZEVAVIZ.ARGS\n"
         "beside it when there is one: one argument per line.\n"
         "\n"
         "Exit status: 0 at the end of --exit-after, 1 when it cannot listen, 2 a\n"
         "usage error, or a call log, port file or child it cannot open, write or\n"
         "start.\n";
}

}  // namespace wardenix::trial
