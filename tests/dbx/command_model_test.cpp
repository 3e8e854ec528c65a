// The command object model over a driver without a wire: preparing once,
// the error table, values that are sent again and read from the row once
// per execution (or handed over, for a long text), conversions of the accessors, and commands whose
// connection has closed.
#include <gtest/gtest.h>

#include <functional>

#include "dbx/data_types.h"
#include "dbx/morphic_command.h"
#include "runtime/errors.h"
#include "tests/dbx/fake_driver.h"

namespace wardenix {
namespace {

using namespace TDBXDataTypes;
using test::FakeConnection;
using test::FakeServer;

// Tests the command object model against a fake server with no wire. Each test builds a command
// through the Model fixture, prepares it, sets parameter values and executes it. It then checks
// the codes and messages of the errors thrown, the per-execution value texts the fake records in
// server.sent, and the ordered server.events log. kIn, kInOut and kReturn are the direction codes
// given in the fake's parameter specs and read back through ParameterDirection.
constexpr std::int32_t kIn = 1, kInOut = 3, kReturn = 4;

struct Model : ::testing::Test {
  FakeServer server;
  FakeConnection connection{server};

  // Stores the parameter list the fake reports before the command exists, so a later Prepare sees
  // it. Sets the type and text but does not prepare.
  std::unique_ptr<TDBXCommand> method(const char16_t* text, std::vector<test::ParameterSpec> params) {
    server.parameters = std::move(params);
    auto command = connection.CreateCommand();
    command->SetCommandType(kServerMethodCommandType);
    command->SetText(text);
    return command;
  }
  // A reference into the prepared list. An ordinal outside 0..Count-1 throws error 8, as
  // ErrorTable checks.
  static TDBXValue& value(TDBXCommand& command, std::int32_t ordinal) {
    return command.GetParameters()[ordinal].Value();
  }
};

// Passes only when the action throws a TDBXError with both the given code and message. Returning
// normally adds a failure, and any other exception type escapes and fails the test.
void expect_dbx_error(const std::function<void()>& action, std::int32_t code, const std::u16string& message) {
  try {
    action();
    ADD_FAILURE() << "no error for " << to_utf8(message);
  } catch (const TDBXError& e) {
    EXPECT_EQ(e.ErrorCode(), code) << to_utf8(message);
    EXPECT_EQ(e.Message(), message);
  }
}

TEST_F(Model, PreparingFillsTheListInTheServersOrderOnce) {
  auto command = method(u"TdtmPrincipal._EhFeriado",
                        {{WideStringType, kIn}, {WideStringType, kIn}, {BooleanType, kReturn}});
  command->Prepare();
  TDBXParameterList& list = command->GetParameters();
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list[2].DataType(), BooleanType);
  EXPECT_EQ(list[2].ParameterDirection(), kReturn);
  // The second Prepare fails with 30, and the event log shows a single prepare.
  expect_dbx_error([&] { command->Prepare(); }, 30, u"Command can only be prepared once");
  EXPECT_EQ(server.events, (std::vector<std::string>{"driver command DataSnap.ServerMethod", "open",
                                                     "prepare TdtmPrincipal._EhFeriado"}));
}

TEST_F(Model, ErrorTable) {
  auto command = method(u"TdtmPrincipal._ExecDireto", {{WideStringType, kIn}, {Int32Type, kReturn}});
  command->Prepare();
  struct Case {
    const char* what;
    std::function<void()> action;
    std::int32_t code;
    std::u16string message;
  };
  // With two parameters, ordinal 2 equals Count and is already invalid. Only the input at 0 must
  // be set before executing; the return value at 1 need not be.
  const Case cases[] = {
      {"ordinal Count", [&] { command->GetParameters()[2]; }, 8, u"Invalid Ordinal:  2"},
      {"ordinal below 0", [&] { command->GetParameters()[-1]; }, 8, u"Invalid Ordinal:  -1"},
      {"input never set", [&] { command->ExecuteUpdate(); }, 11, u"Parameter not set for column number 0"},
      {"text to an integer", [&] { value(*command, 1).SetWideString(u"x"); }, 7,
       u"TDBXTypes.INT32 value type cannot be accessed as TDBXTypes.WideString value type"},
      {"integer from a text", [&] { value(*command, 0).GetInt32(); }, 7,
       u"TDBXTypes.WideString value type cannot be accessed as TDBXTypes.INT32 value type"},
      {"variant to an integer", [&] { value(*command, 1).SetAsVariant(Variant::from_int32(1)); }, 7,
       u"TDBXTypes.INT32 value type cannot be accessed as TDBXTypes.BYTES value type"},
      {"date to a text", [&] { value(*command, 0).SetAsDateTime(TDateTime{1.0}); }, 7,
       u"TDBXTypes.WideString value type cannot be accessed as TDBXTypes.TIMESTAMP value type"},
      {"date from an integer", [&] { value(*command, 1).GetAsDateTime(); }, 27, u"Feature not implemented"},
      {"Boolean from a text", [&] { value(*command, 0).GetBoolean(); }, 7,
       u"TDBXTypes.WideString value type cannot be accessed as TDBXTypes.BOOL value type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_dbx_error(c.action, c.code, c.message);
  }
  // An empty text makes ExecuteUpdate fail with 30 even though the command was prepared earlier.
  command->SetText(u"");
  expect_dbx_error([&] { command->ExecuteUpdate(); }, 30, u"No statement to execute");
}

TEST_F(Model, CurrencyGoesToBcdIntegerAndTextButNotToABoolean) {
  auto command = method(u"TdtmPrincipal._X", {{BcdType, kIn}, {CurrencyType, kIn}, {Int32Type, kIn},
                                              {WideStringType, kIn}, {DoubleType, kIn}, {BooleanType, kIn}});
  command->Prepare();
  // Currency values are scaled by 10000: 125000 gives bcd 12.5, -1 gives -0.0001, 1234567 gives
  // int32 123 with the fraction dropped, 10000 gives text 1, and 25000 gives double 2.5.
  value(*command, 0).SetAsCurrency(Currency{125000});
  value(*command, 1).SetAsCurrency(Currency{-1});
  value(*command, 2).SetAsCurrency(Currency{1234567});
  value(*command, 3).SetAsCurrency(Currency{10000});
  value(*command, 4).SetAsCurrency(Currency{25000});
  expect_dbx_error([&] { value(*command, 5).SetAsCurrency(Currency{1}); }, 7,
                   u"TDBXTypes.BOOL value type cannot be accessed as TDBXTypes.BCD value type");
  // The refused currency leaves the Boolean unset, so it is set directly for the execution to run.
  value(*command, 5).SetBoolean(true);
  command->ExecuteUpdate();
  EXPECT_EQ(server.sent.at(0), (std::vector<std::string>{"bcd 12.5", "bcd -0.0001", "int32 123",
                                                         "text 1", "double 2.500000", "true"}));
}

TEST_F(Model, ValuesAreSentAgainUntilSetAndReadFromTheRowOncePerExecution) {
  auto command = method(u"TdtmPrincipal._X", {{WideStringType, kIn}, {Int32Type, kReturn}});
  command->Prepare();
  value(*command, 0).SetWideString(u"abc");
  server.reply = {{1, Variant::from_int32(42)}};
  command->ExecuteUpdate();
  // Counts the row reads of the first get. The second get must add none, because the value is held
  // until the next execution.
  const int reads_before = server.row_reads;
  EXPECT_EQ(value(*command, 1).GetInt32(), 42);
  const int reads_of_one_get = server.row_reads - reads_before;
  EXPECT_EQ(value(*command, 1).GetInt32(), 42);
  EXPECT_EQ(server.row_reads - reads_before, reads_of_one_get);  // the second read is held

  // Not set again: sent again unchanged; the unset return value goes as null.
  server.reply = {};  // a null result
  // Input 0 is not set again, so it goes unchanged, and sent.at(1) must equal sent.at(0).
  command->ExecuteUpdate();
  EXPECT_EQ(server.sent.at(0), (std::vector<std::string>{"text abc", "null"}));
  EXPECT_EQ(server.sent.at(1), server.sent.at(0));
  EXPECT_TRUE(value(*command, 1).IsNull());
  // A null reply marks the return value null, yet GetInt32 still yields 42 held from the first
  // execution without raising an error.
  EXPECT_EQ(value(*command, 1).GetInt32(), 42);  // the content held before, no error

  // SetNull makes the input go as "null" from then on.
  value(*command, 0).SetNull();
  command->ExecuteUpdate();
  EXPECT_EQ(server.sent.at(2), (std::vector<std::string>{"null", "null"}));
}

TEST_F(Model, VariantsTravelInTheirStreamForm) {
  auto command = method(u"TdtmPrincipal._Salvar", {{VariantType, kIn}, {VariantType, kIn}, {VariantType, kReturn}});
  command->Prepare();
  value(*command, 0).SetAsVariant(Variant::from_bytes({7, 8, 9}));
  value(*command, 1).SetAsVariant(Variant::Null());
  server.reply = {{2, Variant::from_bytes(WriteOleVariant(Variant::from_int32(7)))}};
  command->ExecuteUpdate();
  // The byte-array variant travels in its stream form, while the null variant and the unset return
  // both go as "null".
  EXPECT_EQ(server.sent.at(0),
            (std::vector<std::string>{"stream 3 3 0 0 0 0 0 0 0 7 8 9", "null", "null"}));
  EXPECT_EQ(value(*command, 2).GetAsVariant(), Variant::from_int32(7));
  server.reply = {};
  command->ExecuteUpdate();
  // A reply without ordinal 2 reads back as a null variant.
  EXPECT_TRUE(value(*command, 2).GetAsVariant().is_null());
}

TEST_F(Model, DatesGoAsTimestampsAndComeBack) {
  auto command = method(u"TdtmPrincipal._Set_UltAtvSM", {{TimeStampType, kIn}, {DateTimeType, kReturn}});
  command->Prepare();
  // Before any execution, the return value reads as TDateTime 0.0 rather than failing.
  EXPECT_EQ(value(*command, 1).GetAsDateTime(), TDateTime{0.0});  // never held a value
  value(*command, 0).SetAsDateTime(encode_date_time({2026, 3, 4, 5, 6, 7, 890}));
  server.reply = {{1, Variant::from_int32(1)}};
  command->ExecuteUpdate();
  EXPECT_EQ(server.sent.at(0).at(0), "timestamp 2026-3-4 5:6:7.890");
  // The test expects the fake's int32 reply to come back as this date, compared to within 1e-9
  // days.
  EXPECT_NEAR(value(*command, 1).GetAsDateTime().value,
              encode_date_time({2025, 12, 31, 23, 59, 58, 250}).value, 1e-9);
}

TEST_F(Model, AnInOutValueReadsTheServersContent) {
  auto command = method(u"TdtmPrincipal._AtualizaContribuinte",
                        {{VariantType, kIn}, {WideStringType, kInOut}, {Int32Type, kReturn}});
  command->Prepare();
  value(*command, 0).SetAsVariant(Variant::from_int32(1));
  value(*command, 1).SetWideString(u"100");
  server.reply = {{1, Variant::from_string(u"200")}, {2, Variant::from_int32(1)}};
  command->ExecuteUpdate();
  // After executing, the in/out value reads the server's "200", not the "100" it was set to.
  EXPECT_EQ(value(*command, 1).GetWideString(), u"200");
}

TEST_F(Model, ATakenTextIsHandedOverWithoutLosingWhatGoesOrComesLater) {
  auto command = method(u"TdtmPrincipal._X", {{WideStringType, kInOut}, {WideStringType, kReturn}});
  command->Prepare();
  value(*command, 0).SetWideString(u"100");
  server.reply = {{0, Variant::from_string(u"200")}, {1, Variant::from_string(u"result")}};
  command->ExecuteUpdate();
  // Taking the return text hands it over, yet a later get still succeeds by reading the row again,
  // which row_reads shows.
  EXPECT_EQ(value(*command, 1).TakeWideString(), u"result");
  const int reads_before = server.row_reads;
  EXPECT_EQ(value(*command, 1).GetWideString(), u"result");  // read from the row again
  EXPECT_GT(server.row_reads, reads_before);
  // A set value goes with every execution, the server's content once it came.
  EXPECT_EQ(value(*command, 0).TakeWideString(), u"200");
  command->ExecuteUpdate();
  EXPECT_EQ(server.sent.at(1).at(0), "text 200");
}

TEST_F(Model, ATypeWithoutValueObjectFailsThroughTheErrorHandler) {
  std::vector<std::int32_t> seen;
  // The handler on the connection's context sees each error before it is thrown, including those
  // of other commands. That is why seen collects 3 then 30.
  connection.Context().SetOnError([&](const TDBXError& e) { seen.push_back(e.ErrorCode()); });
  auto command = method(u"TdtmPrincipal._X", {{UInt32Type, kIn}});
  // The message names the type by its number as the driver reports it.
  expect_dbx_error([&] { command->Prepare(); }, 3, u"Unexpected data type 13");
  auto other = method(u"TdtmPrincipal._CarregaVariaveis", {});
  other->Prepare();
  expect_dbx_error([&] { other->Prepare(); }, 30, u"Command can only be prepared once");
  EXPECT_EQ(seen, (std::vector<std::int32_t>{3, 30}));
}

TEST_F(Model, CommandsOfAClosedConnectionFailAndAreClosedOnce) {
  auto command = method(u"TdtmPrincipal._CarregaVariaveis", {});
  command->Prepare();
  command->ExecuteUpdate();
  connection.Close();
  // After the connection closes, both execute and prepare fail with 30. The driver command is
  // closed and disconnected once, and "freed" is logged only when command.reset() destroys the
  // command.
  expect_dbx_error([&] { command->ExecuteUpdate(); }, 30, u"Operation failed.  Connection was closed");
  expect_dbx_error([&] { command->Prepare(); }, 30, u"Operation failed.  Connection was closed");
  command.reset();
  EXPECT_EQ(server.events,
            (std::vector<std::string>{"driver command DataSnap.ServerMethod", "open",
                                      "prepare TdtmPrincipal._CarregaVariaveis", "execute", "close",
                                      "disconnect", "freed"}));
}

TEST_F(Model, TheSameCommandTypeKeepsTheDriverCommandAnotherDiscardsIt) {
  auto command = method(u"TdtmPrincipal._CarregaVariaveis", {});
  // DriverCommand exposes the inner command, so its identity can be compared across type changes.
  auto& morphic = dynamic_cast<TDBXMorphicCommand&>(*command);
  command->Prepare();
  TDBXCommand* driver = morphic.DriverCommand();
  // Setting the same type again keeps the driver command and its prepared state.
  command->SetCommandType(kServerMethodCommandType);
  EXPECT_EQ(morphic.DriverCommand(), driver);
  EXPECT_TRUE(command->IsPrepared());
  // Another type drops the driver command and unprepares the command. The next Prepare frees the
  // old one before creating a driver command of the new type.
  command->SetCommandType(u"Dbx.MetaData");
  EXPECT_EQ(morphic.DriverCommand(), nullptr);
  EXPECT_FALSE(command->IsPrepared());
  command->Prepare();
  EXPECT_EQ(server.events.at(4), "freed");
  EXPECT_EQ(server.events.at(5), "driver command Dbx.MetaData");
}

TEST_F(Model, ARowSetSizeIsSetWhenTheServerSupportsIt) {
  DatabaseMetaData metadata;
  metadata.SupportsRowSetSize = true;
  connection.UseMetaData(metadata);
  auto command = connection.CreateCommand();
  // With SupportsRowSetSize in the metadata, a new command gets a row set size of 20 without
  // contacting the server.
  EXPECT_EQ(dynamic_cast<TDBXMorphicCommand&>(*command).RowSetSize(), 20);
  EXPECT_TRUE(server.events.empty());  // creating a command sends nothing
}

}  // namespace
}  // namespace wardenix
