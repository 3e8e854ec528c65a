// Host lookups as the diagnostic commands meet them: the probe's deadline
// against a lookup that never answers (it ends the wait as it ends a hanging
// connect), and a host that does not resolve, named alike by every command.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <optional>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <netdb.h>
#endif

#include "app/inspect/call_command.h"
#include "app/inspect/config_report.h"
#include "app/inspect/probe_report.h"
#include "app/inspect/probe_run.h"
#include "datasnap/datasnap_driver.h"
#include "tests/support/temp_dir.h"
#include "tests/wire/standin_resolver.h"
#include "wire/tcp_socket.h"

namespace wardenix {
namespace {

TEST(ProbeDeadline, EndsTheWaitForAHostLookupThatNeverAnswers) {
  testing::StandInResolver resolver;
  std::optional<testing::ScopedTcpLookup> hanging_lookups(std::in_place, resolver.lookup());
  ProbeSettings settings;
  settings.host = "server.invalid";
  settings.port = 3063;
  settings.deadline_ms = 200;
  auto probe = std::async(std::launch::async,
                          [&] {
                            return run_probe(settings, default_driver_registry(),
                                             *make_system_clock());
                          });
  const bool ended = probe.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  hanging_lookups.reset();
  resolver.release();  // the lookup answers late; a probe still waiting for it ends too
  ASSERT_TRUE(ended) << "the deadline did not end the wait for the lookup";
  const ProbeReport report = probe.get();
  EXPECT_TRUE(report.deadline_passed);
  EXPECT_EQ(report.status, ProbeStatus::Critical);
  EXPECT_EQ(report.failed_step, ProbeStep::TcpConnect);
  ASSERT_TRUE(report.error);
  EXPECT_EQ(report.error->class_name, "ESocketError");
  EXPECT_EQ(report.error->message, testing::aborted_connect_error());
}

// The resolver answers at once that the name is unknown; what each command
// says of it carries the one wording, the lookup's own text included.
TEST(HostThatDoesNotResolve, IsNamedAlikeByEveryCommand) {
#ifdef _WIN32
  constexpr int kNotFound = WSAHOST_NOT_FOUND;
#else
  constexpr int kNotFound = EAI_NONAME;
#endif
  testing::StandInResolver resolver(0, kNotFound);
  resolver.release();
  const testing::ScopedTcpLookup unknown_names(resolver.lookup());
  const std::string wording = to_utf8(HostDoesNotResolve(u"server.invalid", LookupErrorText(kNotFound)));
  EXPECT_NE(wording.find("\"server.invalid\" does not resolve: "), std::string::npos) << wording;

  ProbeSettings settings;
  settings.host = "server.invalid";
  settings.port = 3063;
  settings.deadline_ms = 10000;
  const ProbeReport probe = run_probe(settings, default_driver_registry(), *make_system_clock());
  EXPECT_EQ(probe.failed_step, ProbeStep::TcpConnect);
  ASSERT_TRUE(probe.error);
  EXPECT_EQ(probe.error->class_name, "ESocketError");
  EXPECT_EQ(probe.error->message, wording);
  EXPECT_NE(probe_text(probe).find(wording), std::string::npos) << probe_text(probe);

  const std::vector<std::string_view> address = {"--host", "server.invalid", "--port", "3063"};
  const auto stderr_of = [](const auto& command) {
    ::testing::internal::CaptureStderr();
    const int status = command();
    return std::make_pair(status, ::testing::internal::GetCapturedStderr());
  };
  std::vector<std::string_view> call = address;
  call.push_back("_GetHorario");
  for (const auto& [name, result] :
       {std::make_pair("call", stderr_of([&] { return run_call(call); })),
        std::make_pair("methods", stderr_of([&] { return run_methods(address); }))}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(result.first, 1);
    EXPECT_NE(result.second.find("cannot connect to server.invalid:3063: ESocketError"), std::string::npos)
        << result.second;
    EXPECT_NE(result.second.find(wording), std::string::npos) << result.second;
  }

  testing::TempDir temp;
  std::ofstream(temp.path() / "rez.ini") << "[REZ]\nIPDS=server.invalid\n";
  const ConfigReport config = check_config(from_utf8((temp.path() / "rez.ini").string()), [&](UStringView host) {
    return HostLookupError(host, resolver.lookup());
  });
  EXPECT_EQ(config.host.problem, wording);
}

}  // namespace
}  // namespace wardenix
