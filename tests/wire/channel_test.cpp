// The channel over real loopback sockets: the transport handshake from both
// sides, framed traffic, timeouts and aborts from another thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <thread>

#include "runtime/errors.h"
#include "tests/wire/loopback_server.h"
#include "tests/wire/memory_channel.h"
#include "tests/wire/standin_resolver.h"
#include "trialserver/socket.h"
#include "wire/communication_layer.h"
#include "wire/filter_channel.h"
#include "wire/message_reader.h"
#include "wire/message_writer.h"
#include "wire/pass_through_filter.h"
#include "wire/socket_channel.h"
#include "wire/tcp_socket.h"

namespace wardenix {
namespace {

using test::Bytes;
using test::LoopbackServer;
using test::ReadExactly;
using test::ReadToEnd;
using test::WriteText;

// The five bytes the client sends first on a Datasnap channel, as UnfilteredWireBytes checks on
// the wire.
const std::string kRequest = Bytes({5, 5, 5, 5, 5});
// A five-byte answer that is no frame: after it the client sends and reads plain, unframed bytes.
const std::string kUnfiltered = Bytes({6, 0, 0, 0, 0});
// One call; kReply answers it with the result 7 that hello_exchange returns.
const std::string kHello = R"({"method":"connect","params":[{"Port":"3063"}]})";
const std::string kReply = R"({"result":[7,"Server"]})";

// A frame is the byte 0x0D, the payload's length in four big-endian bytes, then the payload:
// frame("{}") is 0D 00 00 00 02 followed by the two braces. Sent in answer to the request, a frame
// carries the filter list and the traffic after it is framed too.
std::string frame(const std::string& payload) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  return Bytes({0x0D, static_cast<int>(n >> 24), static_cast<int>((n >> 16) & 0xFF),
                static_cast<int>((n >> 8) & 0xFF), static_cast<int>(n & 0xFF)}) +
         payload;
}

TDBXProperties client_properties(std::uint16_t port) {
  // The host is written as four numbers, so no lookup runs (see
  // OnlyAHostWrittenAsFourNumbersConnectsWithoutTheLookup).
  return TDBXProperties{{u"HostName", u"127.0.0.1"}, {u"Port", to_ustring(port)}};
}

std::unique_ptr<TDbxChannel> open_client(const TDBXProperties& properties,
                                         UStringView driver = u"Datasnap",
                                         std::shared_ptr<AbortSwitch> abort = nullptr) {
  auto channel = MakeDriverChannel(driver);
  channel->SetDbxProperties(properties);
  // Set only when given; tests that take the switch from AbortHandle leave it alone.
  if (abort) channel->SetAbortHandle(std::move(abort));
  // Open only connects: the handshake runs on the first write, so its failures surface in
  // hello_exchange rather than here.
  channel->Open();
  return channel;
}

// The client's side of one exchange: the hello message, then the handle of
// the reply.
std::int32_t hello_exchange(TDbxChannel& channel) {
  TDBXContext context;
  TDBXJSonStreamWriter writer(channel, 0);
  TDBXJSonStreamReader reader(channel, 0, context);
  writer.WriteFragment(kHello);
  // This first write starts the handshake before the hello leaves.
  writer.Flush();
  // Blocks until the reply arrives and returns its first result value.
  return reader.ReadIntResultObject();
}

template <typename E, typename F>
E error_of(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e;
  }
  ADD_FAILURE() << "no error of the expected class";
  return E(0, u"");
}

TEST(TransportHandshake, UnfilteredWireBytes) {
  std::promise<std::string> seen;
  LoopbackServer server([&](std::unique_ptr<TDbxChannel> peer) {
    // The request is read before answering, since the client sends the hello only after the
    // answer.
    std::string wire = ReadExactly(*peer, 5);
    WriteText(*peer, kUnfiltered);
    wire += ReadExactly(*peer, kHello.size());
    WriteText(*peer, kReply);
    // What reached the server, for the check below; ReadToEnd then holds the connection until the
    // client closes.
    seen.set_value(wire);
    ReadToEnd(*peer);
  });
  auto channel = open_client(client_properties(server.Port()));
  EXPECT_EQ(hello_exchange(*channel), 7);
  // Unfiltered, the hello follows the request with no framing.
  EXPECT_EQ(seen.get_future().get(), kRequest + kHello);
  const auto* filter = dynamic_cast<TDBXFilterSocketChannel*>(channel.get());
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->State(), TDBXFilterSocketChannel::Negotiation::kUnfiltered);
}

TEST(TransportHandshake, EmptyFilterListFramesTheTraffic) {
  std::promise<std::string> seen;
  LoopbackServer server([&](std::unique_ptr<TDbxChannel> peer) {
    std::string wire = ReadExactly(*peer, 5);
    // An empty filter list still switches the traffic to frames.
    WriteText(*peer, frame("{}"));
    wire += ReadExactly(*peer, 5 + kHello.size());
    // The reply is split across two frames, {"result": and [7,"Server"]}, so the reader must join
    // frames into one stream.
    WriteText(*peer, frame(kReply.substr(0, 10)) + frame(kReply.substr(10)));
    seen.set_value(wire);
    ReadToEnd(*peer);
  });
  auto channel = open_client(client_properties(server.Port()));
  EXPECT_EQ(hello_exchange(*channel), 7);
  // The hello leaves as a single frame.
  EXPECT_EQ(seen.get_future().get(), kRequest + frame(kHello));
}

// Both ends built from the library: the accepting side answers the
// handshake and speaks the message stream.
class AcceptingSide : public ::testing::TestWithParam<bool> {};

TEST_P(AcceptingSide, AnswersTheHandshakeAndSpeaksTheStream) {
  // true: the accepting side announces an empty filter list and frames; false: it sets none and
  // answers unfiltered.
  const bool framed = GetParam();
  std::promise<UString> seen;
  LoopbackServer server([&](std::unique_ptr<TDbxChannel> accepted) {
    // Wrapping the accepted socket in the filtering channel makes it answer the client's request
    // itself.
    TDBXFilterSocketChannel peer(std::move(accepted));
    if (framed) peer.SetAcceptingFilters({});
    TDBXContext context;
    TDBXJSonStreamReader reader(peer, 0, context);
    TDBXJSonStreamWriter writer(peer, 0);
    // The first string read is the member name method; after the separator comes its value
    // connect.
    reader.Next(JsonToken::kObjectStart);
    const UString method_member = reader.ReadString();
    reader.Next(JsonToken::kNameSeparator);
    seen.set_value(method_member + u"=" + reader.ReadString());
    // The params of the hello are skipped, not read.
    reader.SkipToEndOfObject();
    // Builds {"result":[42]} from pieces, so the writer's fragments and integers are exercised as
    // well.
    writer.WriteFragment(R"({"result":[)");
    writer.WriteInt(42);
    writer.WriteFragment("]}");
    writer.Flush();
    ReadToEnd(peer);
  });
  auto channel = open_client(client_properties(server.Port()));
  EXPECT_EQ(hello_exchange(*channel), 42);
  EXPECT_EQ(seen.get_future().get(), u"method=connect");
  const auto& filter = dynamic_cast<TDBXFilterSocketChannel&>(*channel);
  EXPECT_EQ(filter.State(), framed ? TDBXFilterSocketChannel::Negotiation::kFiltered
                                   : TDBXFilterSocketChannel::Negotiation::kUnfiltered);
}

// Runs the test with false and with true.
INSTANTIATE_TEST_SUITE_P(UnfilteredAndFramed, AcceptingSide, ::testing::Bool());

// A filter that adds a constant to every byte on the way out.
class ShiftFilter final : public TTransportFilter {
 public:
  explicit ShiftFilter(int shift = 1) : shift_(shift) {}
  UString Id() const override { return u"Shift"; }
  // Only By is accepted. An empty value keeps the shift and is accepted; otherwise the first
  // character sets it, and the value passes only as a single digit: "x" sets the shift to 'x' -
  // '0' = 72 and returns false, the rejection the last case below sees.
  bool SetParameterValue(UStringView name, UStringView value) override {
    if (name != u"By") return false;
    if (value.empty()) return true;
    shift_ = value[0] - u'0';
    return value.size() == 1 && shift_ >= 0 && shift_ <= 9;
  }
  std::vector<std::pair<UString, UString>> Parameters() const override {
    // One digit per shift, so ShiftFilter(3) reports By=3; the client learns the shift from this,
    // since its own filter is made with the default 1.
    return {{u"By", UString(1, static_cast<char16_t>(u'0' + shift_))}};
  }
  std::vector<std::uint8_t> ProcessInput(std::span<const std::uint8_t> data) override {
    // Undoes ProcessOutput, so a byte sent through the filter on one side reads back unchanged on
    // the other.
    return Shift(data, -shift_);
  }
  std::vector<std::uint8_t> ProcessOutput(std::span<const std::uint8_t> data) override {
    return Shift(data, shift_);
  }

 private:
  static std::vector<std::uint8_t> Shift(std::span<const std::uint8_t> data, int by) {
    std::vector<std::uint8_t> out(data.begin(), data.end());
    // The cast wraps around 256: with a shift of 3, 254 becomes 1, and going back -3 turns 1 into
    // 254.
    for (auto& b : out) b = static_cast<std::uint8_t>(b + by);
    return out;
  }
  int shift_;
};

TEST(TransportHandshake, AnnouncedFilterThatIsNotRegisteredFails) {
  LoopbackServer server([&](std::unique_ptr<TDbxChannel> peer) {
    ReadExactly(*peer, 5);
    // The filter list names ZLibCompression, which no test registers.
    WriteText(*peer, frame(R"({"ZLibCompression":{"CompressMoreThan":"1024","x":null}})"));
    ReadToEnd(*peer);
  });
  auto channel = open_client(client_properties(server.Port()));
  // The failure shows on the exchange, not at Open.
  const auto e = error_of<TDBXError>([&] { hello_exchange(*channel); });
  EXPECT_EQ(e.ErrorCode(), 0);
  EXPECT_EQ(e.Message(),
            u"Communication filter ZLibCompression is not registered. Filter class needs to be "
            u"registered in order to communicate with the server.");
}

TEST(TransportHandshake, AcceptingSideAnnouncingAFilterTheClientLacks) {
  LoopbackServer server([&](std::unique_ptr<TDbxChannel> accepted) {
    TDBXFilterSocketChannel peer(std::move(accepted));
    TTransportFilterCollection filters;
    // The parameter value holds a non-ASCII letter and a double quote; the announcement must still
    // parse far enough for the client to name the filter.
    filters.push_back(std::make_unique<TPassThroughFilter>(
        u"PC1", std::vector<std::pair<UString, UString>>{{u"Key", u"\u00e9\""}}));
    peer.SetAcceptingFilters(std::move(filters));
    ReadToEnd(peer);
  });
  auto channel = open_client(client_properties(server.Port()));
  const auto e = error_of<TDBXError>([&] { hello_exchange(*channel); });
  EXPECT_EQ(e.Message(),
            u"Communication filter PC1 is not registered. Filter class needs to be registered in "
            u"order to communicate with the server.");
}

TEST(TransportHandshake, RegisteredFilterRunsBothWaysOrRejectsItsParameter) {
  // Registered for this test only; the guard below removes it on every way out, a failed ASSERT
  // included.
  TTransportFilterFactory::RegisterFilter(u"Shift", [] { return std::make_unique<ShiftFilter>(); });
  struct Unregister {
    ~Unregister() { TTransportFilterFactory::UnregisterFilter(u"Shift"); }
  } unregister;
  {
    LoopbackServer server([&](std::unique_ptr<TDbxChannel> accepted) {
      TDBXFilterSocketChannel peer(std::move(accepted));
      TTransportFilterCollection filters;
      // The server shifts by 3 and reads the hello through its filter: it matches kHello only when
      // the client shifts by 3 as well, and the answer 5 or -1 tells which happened.
      filters.push_back(std::make_unique<ShiftFilter>(3));
      peer.SetAcceptingFilters(std::move(filters));
      const std::string hello = ReadExactly(peer, kHello.size());
      WriteText(peer, hello == kHello ? R"({"result":[5]})" : R"({"result":[-1]})");
      ReadToEnd(peer);
    });
    auto channel = open_client(client_properties(server.Port()));
    EXPECT_EQ(hello_exchange(*channel), 5);
    // One filter is in use on the client side.
    EXPECT_EQ(dynamic_cast<TDBXFilterSocketChannel&>(*channel).Filters().size(), 1u);
  }
  {
    LoopbackServer server([&](std::unique_ptr<TDbxChannel> peer) {
      ReadExactly(*peer, 5);
      // By set to x, which SetParameterValue rejects.
      WriteText(*peer, frame(R"({"Shift":{"By":"x"}})"));
      ReadToEnd(*peer);
    });
    auto channel = open_client(client_properties(server.Port()));
    const auto e = error_of<TDBXError>([&] { hello_exchange(*channel); });
    EXPECT_EQ(e.Message(),
              u"Filter Shift rejected setup parameter By given value x. At this point the server "
              u"communication is not possible due to this incompatibility.");
  }
}

TEST(TransportHandshake, AnswerOfNeitherFormFailsTheWrite) {
  // A five-byte answer that is neither the unfiltered one nor a frame, and a frame whose body is
  // not JSON.
  for (const std::string& answer : {Bytes({7, 0, 0, 0, 0}), frame("{not json")}) {
    LoopbackServer server([&](std::unique_ptr<TDbxChannel> peer) {
      ReadExactly(*peer, 5);
      WriteText(*peer, answer);
      ReadToEnd(*peer);
    });
    auto channel = open_client(client_properties(server.Port()));
    const std::uint8_t byte = '{';
    // The write that starts the handshake returns -1 rather than throwing.
    EXPECT_EQ(channel->Write(std::span(&byte, 1)), -1);
  }
}

TEST(TransportHandshake, PeerThatClosesEndsReadsWithoutHanging) {
  LoopbackServer server([&](std::unique_ptr<TDbxChannel> peer) {
    ReadExactly(*peer, 5);
    WriteText(*peer, kUnfiltered);
    ReadExactly(*peer, kHello.size());
    // Closes after the hello without replying.
    peer->Close();
  });
  auto channel = open_client(client_properties(server.Port()));
  TDBXContext context;
  TDBXJSonStreamWriter writer(*channel, 0);
  writer.WriteFragment(kHello);
  writer.Flush();
  std::uint8_t buffer[16];
  // A raw read returns 0 at the peer's close; the reader then turns the same close into a Read
  // error with code 1.
  EXPECT_EQ(channel->Read(buffer), 0);
  TDBXJSonStreamReader reader(*channel, 0, context);
  const auto e = error_of<TDBXError>([&] { reader.NextResultObjectStart(); });
  EXPECT_EQ(e.ErrorCode(), 1);
  EXPECT_EQ(e.Message(), u"Read error");
}

TEST(TransportHandshake, ZeroLengthWriteSendsNothing) {
  std::promise<std::string> seen;
  // The server records everything the client sends until it closes.
  LoopbackServer server([&](std::unique_ptr<TDbxChannel> peer) { seen.set_value(ReadToEnd(*peer)); });
  {
    auto channel = open_client(client_properties(server.Port()));
    // An empty write returns 0 and does not start the handshake: the server sees no bytes at all,
    // not even the request.
    EXPECT_EQ(channel->Write({}), 0);
  }
  // The channel was closed by leaving its scope, so ReadToEnd has returned.
  EXPECT_EQ(seen.get_future().get(), "");
}

TEST(TransportHandshake, DriverNameChoosesTheChannel) {
  // Driver names are matched without regard to case.
  for (UStringView name : {u"Datasnap", u"DataSnap", u"DATASNAP", u"dAtAsNaP"}) {
    EXPECT_NE(dynamic_cast<TDBXFilterSocketChannel*>(MakeDriverChannel(name).get()), nullptr);
  }
  // Another driver speaks without the handshake; the accepting side takes
  // its first bytes as data.
  std::promise<std::string> seen;
  LoopbackServer server([&](std::unique_ptr<TDbxChannel> accepted) {
    TDBXFilterSocketChannel peer(std::move(accepted));
    seen.set_value(ReadExactly(peer, kHello.size()));
    WriteText(peer, kReply);
    ReadToEnd(peer);
  });
  // Any other name gives the plain socket channel, which sends no request; the accepting side
  // therefore takes the hello as data and stays unfiltered.
  auto channel = open_client(client_properties(server.Port()), u"Other");
  EXPECT_NE(dynamic_cast<TDBXSocketChannel*>(channel.get()), nullptr);
  EXPECT_EQ(hello_exchange(*channel), 7);
  EXPECT_EQ(seen.get_future().get(), kHello);
}

TEST(ChannelOpen, FailuresRaiseTheirErrors) {
  {
    // Port 1 is never reached: the unregistered protocol fails the open first.
    TDBXProperties properties = client_properties(1);
    properties.SetValue(u"CommunicationProtocol", u"http");
    const auto e = error_of<TDBXError>([&] { open_client(properties); });
    EXPECT_EQ(e.ErrorCode(), 0);
    EXPECT_EQ(e.Message(),
              u"Protocol http can be used after an adequate instance of TDBXCommunicationLayer is "
              u"registered with TDBXCommunicationLayerFactory.");
  }
  {
    TcpSocket socket;
    socket.Create();
    try {
      // A second Create on a socket that already has a handle throws.
      socket.Create();
      ADD_FAILURE() << "a socket was created twice";
    } catch (const ESocketError& e) {
      EXPECT_EQ(e.Message(), u"Socket already open");
    }
  }
  try {
    // No HostName at all.
    open_client(TDBXProperties{{u"Port", u"3063"}});
    ADD_FAILURE() << "opened without a host";
  } catch (const ESocketError& e) {
    EXPECT_EQ(e.Message(), u"No address specified");
  }
  {
    std::uint16_t closed_port = 0;
    {
      // The port of a listener just closed, where nothing listens now.
      trial::Listener listener;
      ASSERT_TRUE(listener.open(0, trial::Reach::Loopback));
      closed_port = listener.port();
    }
    try {
      open_client(client_properties(closed_port));
      ADD_FAILURE() << "connected to a closed port";
    } catch (const ESocketError& e) {
      const std::string text = e.what();
      // The text starts with its fixed prefix, holds a part in parentheses and ends by naming the
      // connect call.
      EXPECT_EQ(text.rfind("Windows socket error: ", 0), 0u) << text;
      EXPECT_NE(text.find(" ("), std::string::npos) << text;
      EXPECT_TRUE(text.ends_with("), on API 'connect'")) << text;
    }
  }
  for (UStringView bad : {u"abc", u"12x", u" "}) {
    TDBXProperties properties = client_properties(1);
    properties.SetValue(u"ConnectTimeout", bad);
    // ConnectTimeout and Port must be whole numbers: text, trailing junk or a lone space raise
    // EConvertError at Open.
    EXPECT_THROW(open_client(properties), EConvertError);
  }
  EXPECT_THROW(open_client(TDBXProperties{{u"HostName", u"127.0.0.1"}, {u"Port", u"port"}}),
               EConvertError);
}

TEST(ConnectTimeout, ServerThatNeverAnswersTimesOut) {
  // The server reads but never answers the request, so the client's first read waits out the
  // timeout.
  LoopbackServer server([&](std::unique_ptr<TDbxChannel> peer) { ReadToEnd(*peer); });
  TDBXProperties properties = client_properties(server.Port());
  properties.SetValue(u"ConnectTimeout", u"200");
  auto channel = open_client(properties);
  const auto e = error_of<TDBXError>([&] { hello_exchange(*channel); });
  EXPECT_EQ(e.Message(), u"Connection timeout error");
}

TEST(ConnectTimeout, BoundsOnlyTheFirstRead) {
  LoopbackServer server([&](std::unique_ptr<TDbxChannel> peer) {
    ReadExactly(*peer, 5);
    WriteText(*peer, kUnfiltered);
    ReadExactly(*peer, kHello.size());
    // The handshake's read came at once; this 600 ms wait before the reply is longer than the
    // ConnectTimeout of 200 set below, and the reply must still be read.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    WriteText(*peer, kReply);
    ReadToEnd(*peer);
  });
  TDBXProperties properties = client_properties(server.Port());
  properties.SetValue(u"ConnectTimeout", u"200");
  auto channel = open_client(properties);
  EXPECT_EQ(hello_exchange(*channel), 7);
}

TEST(ChannelAbort, EndsABlockedReadAtOnce) {
  // The abort must come after the negotiation, whose own failure reads
  // differently: the server's sight of the request after it says so.
  std::promise<void> request_seen;
  LoopbackServer server([&](std::unique_ptr<TDbxChannel> peer) {
    ReadExactly(*peer, 5);
    WriteText(*peer, kUnfiltered);
    ReadExactly(*peer, kHello.size());
    // Signals that the hello arrived, so the client is past the handshake and blocked reading the
    // reply.
    request_seen.set_value();
    ReadToEnd(*peer);
  });
  // The switch belongs to the channel's owner, as a connection's would.
  auto abort = std::make_shared<AbortSwitch>();
  auto channel = open_client(client_properties(server.Port()), u"Datasnap", abort);
  // The exchange runs on another thread and blocks for a reply that never comes.
  auto blocked = std::async(std::launch::async, [&] {
    try {
      hello_exchange(*channel);
      return UString(u"answered");
    } catch (const TDBXError& e) {
      return e.Message();
    }
  });
  request_seen.get_future().wait();
  // Checks first that the exchange is really blocked and has not failed early.
  EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  abort->Trip();
  ASSERT_EQ(blocked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // An abort surfaces as the same Read error as a closed peer.
  EXPECT_EQ(blocked.get(), u"Read error");
  // Later operations fail at once too, and the channel still closes.
  std::uint8_t buffer[4];
  // After the abort, reads return 0 at once instead of blocking.
  EXPECT_EQ(channel->Read(buffer), 0);
  channel.reset();
  abort->Trip();  // harmless once the channel is gone
}

TEST(ChannelAbort, EndsABlockedConnectAtOnce) {
  // A listener that never accepts, with its queue filled, leaves further
  // connects waiting for an answer.
  trial::Listener listener;
  ASSERT_TRUE(listener.open(0, trial::Reach::Loopback, 0));
  std::vector<std::unique_ptr<TcpSocket>> fillers;
  // Up to four fillers, each given 300 ms to connect; the first that does not finish shows the
  // queue is full, so it is aborted and filling stops.
  for (int i = 0; i < 4; ++i) {
    auto filler = std::make_unique<TcpSocket>();
    auto attempt = std::async(std::launch::async, [&] {
      try {
        filler->Connect(u"127.0.0.1", listener.port());
        return true;
      } catch (const ESocketError&) {
        return false;
      }
    });
    if (attempt.wait_for(std::chrono::milliseconds(300)) == std::future_status::timeout) {
      filler->Abort();
      // Waits for the aborted attempt to end before the loop moves on.
      attempt.get();
      break;
    }
    attempt.get();
    // Successful fillers stay connected so their places in the queue stay taken.
    fillers.push_back(std::move(filler));
  }
  auto channel = MakeDriverChannel(u"Datasnap");
  channel->SetDbxProperties(client_properties(listener.port()));
  // Here the switch comes from the channel itself rather than being handed in as in
  // EndsABlockedReadAtOnce.
  auto abort = channel->AbortHandle();
  auto blocked = std::async(std::launch::async, [&] {
    try {
      channel->Open();
      return std::string("connected");
    } catch (const ESocketError& e) {
      return std::string(e.what());
    }
  });
  // A connect that finished within 200 ms was not held by the full queue, so the system gives
  // nothing to abort.
  if (blocked.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready) {
    GTEST_SKIP() << "this system completes connects to a full queue: " << blocked.get();
  }
  abort->Trip();
  ASSERT_EQ(blocked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The error names connect as the call that failed.
  EXPECT_TRUE(blocked.get().ends_with("on API 'connect'"));
}

// The host's lookup hangs where the resolver never answers: an abort ends the
// connect's wait for it as it ends the connect's own, and the lookup left
// behind may answer after the channel is gone.
TEST(ChannelAbort, EndsAConnectWaitingForTheHostLookup) {
  testing::StandInResolver resolver;
  // Held in an optional so its scope can end at a chosen point: after the channel is gone and
  // before the resolver answers.
  std::optional<testing::ScopedTcpLookup> hanging_lookups(std::in_place, resolver.lookup());
  auto channel = MakeDriverChannel(u"Datasnap");
  channel->SetDbxProperties(TDBXProperties{{u"HostName", u"server.invalid"}, {u"Port", u"3063"}});
  auto abort = channel->AbortHandle();
  auto blocked = std::async(std::launch::async, [&] {
    try {
      channel->Open();
      return std::string("connected");
    } catch (const ESocketError& e) {
      return std::string(e.what());
    }
  });
  // Waits until the lookup is under way, so the abort hits the wait for it and not an earlier
  // step.
  resolver.wait_until_asked_for(u"server.invalid");
  abort->Trip();
  const bool ended = blocked.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // The channel is freed only if the thread ended; otherwise that thread may still use it.
  if (ended) channel.reset();
  hanging_lookups.reset();
  resolver.release();  // the lookup answers late; a connect still waiting for it ends too
  ASSERT_TRUE(ended) << "the abort did not end the wait for the lookup";
  EXPECT_EQ(blocked.get(), testing::aborted_connect_error());
}

// 127.0.0.1 as a lookup answers it: in network order.
std::uint32_t loopback_address() {
  // The bytes sit in memory in the order 127, 0, 0, 1 whatever the host's byte order; on a
  // little-endian host the integer reads 0x0100007F.
  const std::uint8_t bytes[4] = {127, 0, 0, 1};
  std::uint32_t address = 0;
  std::memcpy(&address, bytes, sizeof address);
  return address;
}

// The lookup's answer comes back from its thread: an address connects there,
// a failure connects nowhere.
TEST(HostLookup, TheAnswerFromTheLookupsThreadIsWhereTheConnectGoes) {
  trial::Listener listener;
  ASSERT_TRUE(listener.open(0, trial::Reach::Loopback));
  const std::uint32_t loopback = loopback_address();
  {
    // The second argument is the lookup's error: 0 answers with the address, while 1 below fails
    // with the text LookupErrorText(1) gives.
    testing::StandInResolver resolver(loopback, 0);
    resolver.release();
    TcpSocket socket(resolver.lookup());
    EXPECT_NO_THROW(socket.Connect(u"server.invalid", listener.port()));
    EXPECT_TRUE(socket.IsConnected());
  }
  {
    testing::StandInResolver resolver(loopback, 1);
    resolver.release();
    TcpSocket socket(resolver.lookup());
    try {
      socket.Connect(u"server.invalid", listener.port());
      ADD_FAILURE() << "connected to a host that was not found";
    } catch (const ESocketError& e) {
      // Named as the lookup's failure, in the words every diagnostic uses.
      EXPECT_EQ(std::string(e.what()),
                to_utf8(HostDoesNotResolve(u"server.invalid", LookupErrorText(1))));
    }
    EXPECT_FALSE(socket.IsConnected());
  }
}

// A host written as an IPv4 address is its own address: the connect asks no
// resolver (and starts no thread for one). Every other form goes to the
// lookup, whose answer (loopback here) is where the connect goes.
TEST(HostLookup, OnlyAHostWrittenAsFourNumbersConnectsWithoutTheLookup) {
  trial::Listener listener;
  ASSERT_TRUE(listener.open(0, trial::Reach::Loopback));
  const std::uint32_t loopback = loopback_address();
  // Only exactly four decimal parts from 0 to 255, with no leading zeros or extra dots, skip the
  // lookup; 127.1, 256, 01, a trailing dot and an empty part all go to it.
  const struct {
    const char16_t* host;
    bool looked_up;
  } cases[] = {
      {u"127.0.0.1", false},      {u"localhost", true},  {u"127.1", true},
      {u"127.0.0.256", true},     {u"127.0.0.01", true}, {u"127.0.0.1.", true},
      {u"127.0.0.1000", true},    {u"127..0.1", true},   {u"0127.0.0.1", true},
  };
  for (const auto& c : cases) {
    testing::StandInResolver resolver(loopback, 0);
    resolver.release();
    TcpSocket socket(resolver.lookup());
    // Every host connects, since the lookup answers loopback for any name.
    EXPECT_NO_THROW(socket.Connect(c.host, listener.port())) << to_utf8(c.host);
    EXPECT_EQ(resolver.asked(), c.looked_up ? 1 : 0) << to_utf8(c.host);
  }
}

// The writes of one request leave at once: held back by Nagle's algorithm,
// the second would wait for the peer's delayed acknowledgement.
TEST(TcpSocketOptions, AConnectedSocketSendsEachWriteAtOnce) {
  trial::Listener listener;
  ASSERT_TRUE(listener.open(0, trial::Reach::Loopback));
  TcpSocket socket;
  // Before a connect there is no handle to carry the option.
  EXPECT_FALSE(socket.SendsAtOnce()) << "no handle yet";
  socket.Connect(u"127.0.0.1", listener.port());
  ASSERT_TRUE(socket.IsConnected());
  EXPECT_TRUE(socket.SendsAtOnce());
}

TEST(CommunicationLayers, TcpIpIsRegisteredAndTheListCanChange) {
  const auto ids = TDBXCommunicationLayerFactory::RegisteredLayerList();
  ASSERT_FALSE(ids.empty());
  // tcp/ip comes first in the list.
  EXPECT_EQ(ids[0], u"tcp/ip");
  // Layer names are matched without regard to case.
  EXPECT_NE(TDBXCommunicationLayerFactory::CommunicationLayer(u"TCP/IP"), nullptr);
  // http is not registered, the same gap that ChannelOpen's protocol error reports.
  EXPECT_EQ(TDBXCommunicationLayerFactory::CommunicationLayer(u"http"), nullptr);

  // A layer whose factory throws is still listed by name, but CommunicationLayer answers null
  // instead of passing the error on.
  TDBXCommunicationLayerFactory::RegisterLayer(u"failing", []() -> std::unique_ptr<TDBXCommunicationLayer> {
    throw TDBXError(0, u"cannot");
  });
  EXPECT_EQ(TDBXCommunicationLayerFactory::CommunicationLayer(u"failing"), nullptr);
  TDBXCommunicationLayerFactory::UnregisterLayer(u"failing");
  // Unregistering restores the list exactly, order included.
  EXPECT_EQ(TDBXCommunicationLayerFactory::RegisteredLayerList(), ids);
}

}  // namespace
}  // namespace wardenix
