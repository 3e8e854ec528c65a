// The trial server's command line.
#include <gtest/gtest.h>

#include "trialserver/options.h"

namespace wardenix::trial {
namespace {

// An empty command line must parse without error; each field below is the value a server started
// with no arguments uses.
TEST(TrialOptions, DefaultsToAcceptingOnTheServerPort) {
  const ParsedOptions parsed = parse_options({});
  EXPECT_TRUE(parsed.error.empty());
  EXPECT_EQ(parsed.options.port, 3063);
  EXPECT_EQ(parsed.options.listen, Reach::Loopback);
  EXPECT_EQ(parsed.options.mode, FaultMode::Accept);
  EXPECT_FALSE(parsed.options.exit_after_seconds);
  EXPECT_FALSE(parsed.options.spawn_child);
  EXPECT_EQ(parsed.options.call_log, "");
}

// One command line with every option, including --spawn-child, which takes no value and must not
// swallow the next argument.
TEST(TrialOptions, ReadsEveryOption) {
  const ParsedOptions parsed = parse_options(
      {"--port", "0", "--mode", "hang", "--exit-after", "30", "--spawn-child", "--child-image",
       "/x/C.EXE", "--child-style", "orphan", "--port-file", "/x/port", "--call-log", "/x/calls"});
  ASSERT_TRUE(parsed.error.empty()) << parsed.error;
  const TrialOptions& o = parsed.options;
  EXPECT_EQ(o.port, 0);
  EXPECT_EQ(o.mode, FaultMode::Hang);
  EXPECT_EQ(o.exit_after_seconds, 30u);
  EXPECT_TRUE(o.spawn_child);
  EXPECT_EQ(o.child_image, "/x/C.EXE");
  EXPECT_EQ(o.child_style, ChildStyle::Orphan);
  EXPECT_EQ(o.port_file, "/x/port");
  EXPECT_EQ(o.call_log, "/x/calls");
  // The child gets only the mode child and the parent's exit-after time; the port, port file, call
  // log and child options are not passed on.
  EXPECT_EQ(child_arguments(o), (std::vector<std::string>{"--mode", "child", "--exit-after", "30"}));
}

TEST(TrialOptions, ReadsTheProtocolOptions) {
  struct Case {
    std::vector<std::string> arguments;
    FaultMode mode;
  };
  // Mode names are spelled with hyphens; hang_call with an underscore is among the rejected cases
  // below.
  for (const Case& c : {Case{{"--mode", "hang-call"}, FaultMode::CallHang},
                        Case{{"--mode", "error-call"}, FaultMode::CallError},
                        Case{{"--mode", "null-result"}, FaultMode::NullResult},
                        Case{{"--mode", "cut-reply"}, FaultMode::CutReply},
                        Case{{"--mode", "http"}, FaultMode::Http}}) {
    const ParsedOptions parsed = parse_options(c.arguments);
    ASSERT_TRUE(parsed.error.empty()) << parsed.error;
    EXPECT_EQ(parsed.options.mode, c.mode) << c.arguments[1];
  }
  const ParsedOptions defaults = parse_options({});
  EXPECT_EQ(defaults.options.handshake, Handshake::Unfiltered);
  EXPECT_FALSE(defaults.options.required_rid);
  EXPECT_EQ(defaults.options.reply_delay_ms, 0u);
  // The default of 3 rows is not zero, and --rows 0 is accepted below, so zero is a value a test
  // can ask for.
  EXPECT_EQ(defaults.options.version_rows, 3u);

  const ParsedOptions parsed =
      parse_options({"--handshake", "filter", "--filter-id", "Cifra", "--rid", "58013742QHZVMTRB",
                     "--slow", "7000", "--rows", "0"});
  ASSERT_TRUE(parsed.error.empty()) << parsed.error;
  EXPECT_EQ(parsed.options.handshake, Handshake::Filter);
  EXPECT_EQ(parsed.options.filter_id, "Cifra");
  EXPECT_EQ(parsed.options.required_rid, "58013742QHZVMTRB");
  EXPECT_EQ(parsed.options.reply_delay_ms, 7000u);
  EXPECT_EQ(parsed.options.version_rows, 0u);
  // framed is the third handshake form and needs no other option.
  EXPECT_EQ(parse_options({"--handshake", "framed"}).options.handshake, Handshake::Framed);
}

TEST(TrialOptions, ListensWhereItIsTold) {
  struct Case {
    const char* address;
    std::uint32_t ipv4;
  };
  for (const Case& c : {Case{"0.0.0.0", 0}, Case{"127.0.0.1", 0x7F000001},
                        Case{"127.0.0.2", 0x7F000002}, Case{"192.168.10.7", 0xC0A80A07},
                        Case{"255.255.255.255", 0xFFFFFFFF}}) {
    const ParsedOptions parsed = parse_options({"--listen", c.address});
    ASSERT_TRUE(parsed.error.empty()) << c.address << ": " << parsed.error;
    EXPECT_EQ(parsed.options.listen.ipv4, c.ipv4) << c.address;
    EXPECT_EQ(ipv4_text(parsed.options.listen), c.address);
  }
}

TEST(TrialOptions, RejectsWhatItDoesNotUnderstand) {
  // Each case must fail on its own: a missing value, a number out of range or with junk after it,
  // an empty string, an unknown mode, option or bare argument, and IPv4 text that is not four
  // decimal parts of 0 to 255 without leading zeros or spaces.
  const std::vector<std::vector<std::string>> cases = {
      {"--port"},           {"--port", "65536"},   {"--port", "-1"},
      {"--port", "12x"},    {"--mode", "sleep"},   {"--exit-after", "soon"},
      {"--child-image"},    {"--child-style", "x"}, {"--port-file", ""},
      {"--unknown"},        {"3063"},             {"--handshake", "zip"},
      {"--filter-id", ""},  {"--rid"},            {"--slow", "-5"},
      {"--rows", "1000001"}, {"--mode", "hang_call"}, {"--call-log"},
      {"--call-log", ""},
      {"--listen"},         {"--listen", ""},     {"--listen", "localhost"},
      {"--listen", "::1"},  {"--listen", "1.2.3"}, {"--listen", "1.2.3.4.5"},
      {"--listen", "256.0.0.1"}, {"--listen", "01.2.3.4"}, {"--listen", "1..3.4"},
      {"--listen", "1.2.3.4 "}, {"--listen", "-1.2.3.4"},
  };
  for (const auto& arguments : cases) {
    // Only the first argument is printed on failure, so a failing --listen case is told apart by
    // the ones that still pass.
    EXPECT_FALSE(parse_options(arguments).error.empty()) << arguments.front();
  }
}

TEST(TrialOptions, TakesOneArgumentPerLineOfTheArgumentsFile) {
  // Lines split at \n with a \r before it dropped and empty lines skipped, while spaces and
  // backslashes stay, so a Windows path with a space is one argument.
  EXPECT_EQ(arguments_from_lines("--port\r\n0\n\n--port-file\nC:\\a b\\port\n"),
            (std::vector<std::string>{"--port", "0", "--port-file", "C:\\a b\\port"}));
  // An empty file gives no arguments, not one empty argument.
  EXPECT_TRUE(arguments_from_lines("").empty());
}

}  // namespace
}  // namespace wardenix::trial
