// The probe's deadline in virtual time, against a stand-in driver: a step
// that finishes by itself just as the deadline passes still fails the probe,
// in the step where the deadline found it.
#include <gtest/gtest.h>

#include <memory>

#include "app/inspect/probe_run.h"
#include "dbx/data_types.h"
#include "mainloop/virtual_clock.h"
#include "runtime/variant_stream.h"
#include "tests/dataset/packet_writer.h"
#include "tests/dbx/fake_driver.h"

namespace wardenix {
namespace {

using namespace std::chrono_literals;

// The probe's answer: a packet of one row.
Variant one_row_answer() {
  using namespace test;
  PacketWriter writer(TableSpec{{column("VERSAO", 1, 4)}, {}});
  writer.begin_row(1).value(le(7, 4)).end_row();
  const Bytes packet = writer.finish();
  // A result value as the reply row carries it: the packet in its variant form.
  return Variant::from_bytes(WriteOleVariant(Variant::from_bytes(packet)));
}

// Its connection tells every phase of the connect and of the preparation;
// the probe's query answers once its connection's abort is tripped, as a
// reply that was already on its way when the deadline passed.
class LateAnswerDriver final : public TDBXDriver {
 public:
  explicit LateAnswerDriver(Clock& clock) : clock_(clock) {}

  TDBXProperties DefaultProperties() const override { return {}; }
  std::unique_ptr<TDBXConnection> Open(const TDBXProperties& properties,
                                       std::shared_ptr<AbortSwitch> abort) override {
    return OpenObserved(properties, std::move(abort), {});
  }
  std::unique_ptr<TDBXConnection> OpenObserved(const TDBXProperties&,
                                               std::shared_ptr<AbortSwitch> abort,
                                               PhaseObserver observer) override {
    auto connection = std::make_unique<test::FakeConnection>(server_);
    TDBXContext& context = connection->Context();
    context.SetPhaseObserver(std::move(observer));
    for (const ConnectionPhase phase : {ConnectionPhase::TcpConnect, ConnectionPhase::Handshake,
                                        ConnectionPhase::ConnectMessage, ConnectionPhase::Metadata}) {
      context.PhaseDone(phase);
    }
    using namespace TDBXDataTypes;
    server_.parameters = {{WideStringType, 1}, {VariantType, 4}};
    server_.on_prepare = [&context] { context.PhaseDone(ConnectionPhase::Prepare); };
    server_.on_execute = [this, abort] {
      std::shared_ptr<WakeSignal> tripped = clock_.make_signal();
      abort->Attach([tripped] { tripped->set(); });
      tripped->wait_until(kNoDeadline);
      abort->Detach();
      answered_at_ = clock_.now();
      server_.reply = {{1, one_row_answer()}};
    };
    return connection;
  }

  Millis answered_at() const { return answered_at_; }

 private:
  Clock& clock_;
  test::FakeServer server_;
  Millis answered_at_{-1};
};

TEST(ProbeDeadline, AStepThatFinishesAsTheDeadlinePassesFailsWhereTheDeadlineFoundIt) {
  VirtualClock clock;
  auto driver = std::make_shared<LateAnswerDriver>(clock);
  TDBXDriverRegistry drivers;
  drivers.Register(u"Datasnap", driver);
  ProbeSettings settings;
  settings.host = "server.invalid";
  settings.port = 3063;
  settings.deadline_ms = 1000;

  const ProbeReport report = run_probe(settings, drivers, clock);

  EXPECT_EQ(driver->answered_at(), 1000ms) << "the query did not wait for the deadline";
  // Every step finished, the last with the answer loaded...
  EXPECT_FALSE(report.error);
  EXPECT_EQ(report.rows, 1u);
  ASSERT_EQ(report.steps_ms.size(), 7u);
  EXPECT_EQ(report.steps_ms.back().first, ProbeStep::PacketLoaded);
  // ...yet too late: the probe fails in the step the deadline ended.
  EXPECT_TRUE(report.deadline_passed);
  EXPECT_EQ(report.failed_step, ProbeStep::Execute);
  EXPECT_EQ(report.status, ProbeStatus::Critical);
}

}  // namespace
}  // namespace wardenix
