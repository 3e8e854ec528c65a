// Tables both ways and the server's requests during an execution, against a
// scripted server: input tables with their data blocks, the server's "next"
// and more_blob requests for them, tables of a reply attached to table
// parameters, next_result, and callbacks.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <variant>

#include "datasnap/client_connection.h"
#include "dbx/command.h"
#include "dbx/data_types.h"
#include "dbx/values.h"
#include "tests/datasnap/client_fixture.h"
#include "tests/datasnap/scripted_server.h"

namespace wardenix {
namespace {

using test::ExecuteReply;
using test::Json;
using test::ParameterItem;
using test::PrepareReply;
using test::Request;
using test::RowBuilder;
using test::ScriptedServer;
using test::ServerSide;
using namespace TDBXDataTypes;

// A table of text and integer columns whose rows the test gives.
class ListReader final : public TDBXReader {
 public:
  using Cell = std::optional<std::variant<std::int32_t, UString>>;

  // Builds one value type per column, with the column's position as ordinal and direction 1, and a
  // value made from it. The rows are kept unread until Next. Types and values are held by pointer,
  // so the references that ValueType and Value return stay valid as the vectors grow.
  ListReader(std::vector<std::pair<UString, std::int32_t>> columns,
             std::vector<std::vector<Cell>> rows)
      : rows_(std::move(rows)) {
    for (const auto& [name, data_type] : columns) {
      auto type = std::make_unique<TDBXValueType>();
      type->SetName(name);
      // The ordinal is taken before the type is stored, so columns are numbered 0, 1, 2 in the
      // order given.
      type->SetOrdinal(static_cast<std::int32_t>(types_.size()));
      type->SetDataType(data_type);
      type->SetParameterDirection(1);
      // The type lives on the heap, so moving its unique_ptr into types_ afterwards leaves the
      // object at the address CreateValue was given.
      values_.push_back(CreateValue(*type));
      types_.push_back(std::move(type));
    }
  }
  std::int32_t ColumnCount() const override { return static_cast<std::int32_t>(types_.size()); }
  TDBXValueType& ValueType(std::int32_t i) override { return *types_.at(static_cast<std::size_t>(i)); }
  TDBXValue& Value(std::int32_t i) override { return *values_.at(static_cast<std::size_t>(i)); }
  // Loads the next given row into the shared values in place, cell by cell in column order, and
  // reports false once every row has been read.
  bool Next() override {
    if (next_ >= rows_.size()) return false;
    const auto& row = rows_[next_++];
    for (std::size_t i = 0; i < row.size(); ++i) {
      // An empty cell becomes a null value; otherwise the alternative the cell holds picks the
      // setter, so an integer column can carry text only if the test puts text there.
      if (!row[i]) {
        values_[i]->SetNull();
      } else if (const auto* n = std::get_if<std::int32_t>(&*row[i])) {
        values_[i]->SetInt32(*n);
      } else {
        values_[i]->SetWideString(std::get<UString>(*row[i]));
      }
    }
    return true;
  }

 private:
  // types_ and values_ run side by side, indexed by column ordinal.
  std::vector<std::unique_ptr<TDBXValueType>> types_;
  std::vector<std::unique_ptr<TDBXValue>> values_;
  std::vector<std::vector<Cell>> rows_;
  // Index of the row the next call to Next loads.
  std::size_t next_ = 0;
};

// A reader whose only value cannot be encoded.
class FailingReader final : public TDBXReader {
 public:
  // type_ is declared before value_, so it is fully built when value_ is constructed with a
  // reference to it.
  FailingReader() : value_(type_) {
    type_.SetName(u"Broken");
    type_.SetDataType(Int32Type);
  }
  std::int32_t ColumnCount() const override { return 1; }
  TDBXValueType& ValueType(std::int32_t) override { return type_; }
  TDBXValue& Value(std::int32_t) override { return value_; }
  // Always another row: the table never ends by itself, and encoding stops at the first row when
  // WriteTo throws.
  bool Next() override { return true; }

 private:
  struct BrokenValue final : TDBXValue {
    // Marked not null, so encoding the row reaches WriteTo. The test below expects its message
    // back as a TDBXError with code 30.
    explicit BrokenValue(TDBXValueType& type) : TDBXValue(type) { SetNullState(false); }
    void WriteTo(TDBXRow&) override { throw std::runtime_error("the column broke"); }
  };
  TDBXValueType type_;
  BrokenValue value_;
};

// A bare {"data":[count,bytes]} object from the client; the bytes go to
// `bytes`, the count as sent is returned.
std::int64_t read_bare_data(ServerSide& side, std::string& bytes) {
  // Reads one object whose only member is "data". Any other key throws, so a script that expected
  // data fails instead of reading past the client's reply.
  TDBXJSonStreamReader& reader = side.Reader();
  reader.Next(JsonToken::kObjectStart);
  if (reader.ReadStringCode() != JsonKeyword::kData) throw std::runtime_error("data expected");
  reader.Next(JsonToken::kNameSeparator);
  reader.Next(JsonToken::kArrayStart);
  const std::int64_t count = reader.ReadLong();
  bytes.clear();
  // A block with no bytes, such as {"data":[0]}, has no value separator after the count, and bytes
  // stays empty.
  if (reader.Next() == JsonToken::kValueSeparator) {
    std::vector<std::uint8_t> raw;
    // A negative count marks the last block, and its magnitude is still the byte length: -10 means
    // ten bytes and nothing after them.
    reader.ReadDataBytes(raw, static_cast<std::uint64_t>(count < 0 ? -count : count));
    bytes.assign(raw.begin(), raw.end());
    reader.Next(JsonToken::kArrayEnd);
  }
  reader.Next(JsonToken::kObjectEnd);
  return count;
}

// The texts of the first column (and the integers of the second) of the
// rows in a block.
std::vector<UString> texts_of_block(const std::string& bytes, std::int32_t columns) {
  // Decodes the block as rows of `columns` columns and collects only column 0, with nulls written
  // as "<null>". A block with no rows gives an empty list.
  TDBXRowBuffer rows(0, false, false);
  rows.SetColumnCount(columns);
  rows.LoadRow(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  std::vector<UString> texts;
  bool more = rows.ReadSize() > 0;
  while (more) {
    texts.push_back(rows.GetNull(0) ? u"<null>" : rows.ReadString(0));
    more = rows.NextRow();
  }
  return texts;
}

// The next request other than reader_close, which comes unannounced with it.
Request request_after_closes(ServerSide& side) {
  // Any number of reader_close requests are skipped before the request the script wants.
  Request request = side.ReadRequest();
  while (request.method == u"reader_close") request = side.ReadRequest();
  return request;
}

// {"table":[...]} of one or more columns [name, type], with handle 7.
std::string table_object(int row_handle, const std::vector<std::pair<std::string, int>>& columns) {
  // For example, table_object(3, {{"N", 6}}) gives
  // {"table":[{"fields":[7,false,3,1,true]},{"columns":[1,["N",6,0,0,0,0,0]]}]}. Only the row
  // handle and the columns vary.
  std::string text = R"({"table":[{"fields":[7,false,)" + std::to_string(row_handle) +
                     R"(,1,true]},{"columns":[)" + std::to_string(columns.size());
  for (const auto& [name, type] : columns) {
    text += R"(,[")" + name + R"(",)" + std::to_string(type) + ",0,0,0,0,0]";
  }
  return text + "]}]}";
}

// Writes one Int32 per call, giving one single-column row per value, concatenated.
std::string int_rows(const std::vector<std::int32_t>& values) {
  RowBuilder rows;
  for (const std::int32_t v : values) rows->WriteInt32(v);
  return rows.Bytes();
}

// Always a final block, with a negative count. With no rows the result is {"data":[-0]}, which has
// no byte member.
std::string last_block(const std::string& rows) {
  return R"({"data":[-)" + std::to_string(rows.size()) + (rows.empty() ? "" : "," + rows) + "]}";
}

// A null reader reads as no rows, and only column 0 is read from each row.
std::vector<std::int32_t> ints_of(TDBXReader* reader) {
  std::vector<std::int32_t> values;
  if (!reader) return values;
  while (reader->Next()) values.push_back(reader->Value(0).GetInt32());
  return values;
}

// Wraps a function as the callback. Returning nullopt is answered to the server as null, as the
// NothingReturnedIsNull case checks.
class Callback final : public TDBXCallback {
 public:
  explicit Callback(std::function<std::optional<std::string>(std::string_view)> body)
      : body_(std::move(body)) {}
  std::optional<std::string> Execute(std::string_view argument) override { return body_(argument); }

 private:
  std::function<std::optional<std::string>(std::string_view)> body_;
};

using Tables = test::ClientFixture;

// Handle 7 and one input (direction 1) table parameter.
const std::string kDataSetPrepare = PrepareReply(7, {ParameterItem(TableType, 1, "DataSet")});

TEST_F(Tables, ATableWithoutRowsIsItsDescriptionAndAnEmptyBlock) {
  Request execute;
  const auto session = start([&](ServerSide& side) {
    side.ReadRequest();
    side.Send(kDataSetPrepare);
    execute = side.ReadRequest();
    side.Send(ExecuteReply("\xC0"));
  });
  auto command = method(u"TdtmPrincipal.sqlAuxAfterClose");
  command->Prepare();
  ListReader table({{u"Nome", WideStringType}, {u"Codigo", Int32Type}}, {});
  command->GetParameters()[0].Value().SetDBXReader(&table, false);
  command->ExecuteUpdate();
  command.reset();
  finish();
  // The row carries the table's reference number; the table and its block
  // follow, side by side, in the same flush.
  EXPECT_NE(server->Received().find(
                R"({"method":"execute","params":[{"handle":[7]},{"data":[2,)" "\x61\x01"
                R"(]},{"table":[{"fields":[7,false,1,0,true]},{"columns":[2,["Nome",26,0,0,0,0,0,1],)"
                R"(["Codigo",6,0,0,0,0,0,1]]}]}{"data":[0]}]})"),
            std::string::npos)
      << server->Received();
  // Handle, the parameter row, the table description and its data block.
  EXPECT_EQ(execute.params.items.size(), 4u);
}

// Seventy 1000-character rows do not fit one block, so the server has to ask for the rest.
TEST_F(Tables, RowsBeyondOneBlockAreSentAtTheServersNextRequests) {
  // 1000-character texts: about thirty rows fit a block.
  std::vector<std::vector<ListReader::Cell>> rows;
  std::vector<UString> expected;
  for (int i = 0; i < 70; ++i) {
    UString text(1000, static_cast<char16_t>(u'a' + i % 26));
    text += to_ustring(i);
    expected.push_back(text);
    rows.push_back({text, i});
  }
  // A final row of nulls checks that nulls survive the last block.
  rows.push_back({std::nullopt, std::nullopt});
  expected.push_back(u"<null>");
  std::vector<std::int64_t> counts;
  std::vector<UString> received;
  const auto session = start([&](ServerSide& side) {
    side.ReadRequest();
    side.Send(kDataSetPrepare);
    const Request execute = side.ReadRequest();
    // Item 3 is the table's first data block: after the handle, the parameter row and the table
    // description.
    const Json& first = execute.params[3][u"data"];
    counts.push_back(first.count);
    for (auto& t : texts_of_block(first.bytes, 2)) received.push_back(t);
    // A positive count means more rows follow, and the loop asks for them until a block comes back
    // with a count of 0 or less.
    std::int64_t count = first.count;
    while (count > 0) {
      // The request carries the number of rows received so far and handle 7, as in the prepare
      // reply.
      side.Send(R"({"next":[1,)" + std::to_string(received.size()) + ",7]}");
      std::string bytes;
      count = read_bare_data(side, bytes);
      counts.push_back(count);
      for (auto& t : texts_of_block(bytes, 2)) received.push_back(t);
    }
    side.Send(ExecuteReply("\xC0"));
  });
  auto command = method(u"TdtmPrincipal.sqlAuxAfterClose");
  command->Prepare();
  ListReader table({{u"Texto", WideStringType}, {u"N", Int32Type}}, rows);
  command->GetParameters()[0].Value().SetDBXReader(&table, false);
  command->ExecuteUpdate();
  command.reset();
  finish();
  EXPECT_EQ(received, expected);
  ASSERT_GE(counts.size(), 3u);
  for (std::size_t i = 0; i + 1 < counts.size(); ++i) {
    EXPECT_GT(counts[i], 0);
    // Every block but the last is non-empty and at most 30720 bytes. The last one has a negative
    // count.
    EXPECT_LE(counts[i], 30720);
  }
  EXPECT_LT(counts.back(), 0);
}

// More_blob for a command with a long text parameter (ordinal 1) and a table
// (ordinal 0) whose only row holds a long text: the row handle chooses.
struct BlobCase {
  const char* name;
  int row_handle;
  int ordinal;
  // The letter every pulled byte must be.
  char16_t expected_letter;  // '\0' when nothing is left to pull
};

class MoreBlobOfInputs : public Tables, public ::testing::WithParamInterface<BlobCase> {};

// Both the table's text and the parameter's text are 40000 characters, so neither fits inline and
// each leaves bytes for more_blob to pull.
TEST_P(MoreBlobOfInputs, TheRowHandleNamesTheTableOrTheParameterRow) {
  const BlobCase c = GetParam();
  const UString table_text(40000, u't');
  const UString parameter_text(40000, u'p');
  std::string pulled;
  std::int64_t block_count = 0;
  const auto session = start([&](ServerSide& side) {
    side.ReadRequest();
    side.Send(PrepareReply(7, {ParameterItem(TableType, 1, "DataSet"),
                               ParameterItem(WideStringType, 1, "Texto")}));
    const Request execute = side.ReadRequest();
    // Count of the table's only data block, item 3 of the execute request.
    block_count = execute.params[3][u"data"].count;
    // Starts positive so that at least one more_blob request is sent.
    std::int64_t count = 1;
    while (count > 0) {
      // [handle 7, 1, 0, ordinal, row handle]. The last two choose which unfinished value the
      // client continues.
      side.Send(R"({"more_blob":[7,1,0,)" + std::to_string(c.ordinal) + "," +
                std::to_string(c.row_handle) + "]}");
      std::string bytes;
      count = read_bare_data(side, bytes);
      pulled += bytes;
    }
    side.Send(ExecuteReply("\xC0\xC0"));
  });
  auto command = method(u"TdtmPrincipal.sqlAuxAfterClose");
  command->Prepare();
  ListReader table({{u"Texto", WideStringType}}, {{table_text}});
  command->GetParameters()[0].Value().SetDBXReader(&table, false);
  command->GetParameters()[1].Value().SetWideString(parameter_text);
  command->ExecuteUpdate();
  command.reset();
  finish();
  // The table's only row left its text unfinished: the block is the last.
  EXPECT_LT(block_count, 0);
  // With nothing left to pull, the client answers at once with a block that carries no bytes.
  if (c.expected_letter == u'\0') {
    EXPECT_EQ(pulled, "");
  } else {
    EXPECT_GT(pulled.size(), 1000u);
    EXPECT_EQ(pulled, std::string(pulled.size(), static_cast<char>(c.expected_letter)));
  }
}

// Row handle 1 names the table's row and 0 the parameter row. Handle 2, beyond the one table, also
// falls back to the parameter row. The table has a single column, so ordinal 1 under handle 1 has
// nothing to pull.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoreBlobOfInputs,
    ::testing::Values(BlobCase{"TableRowHandle", 1, 0, u't'},
                      BlobCase{"ParameterRow", 0, 1, u'p'},
                      BlobCase{"HandleBeyondTheTables", 2, 1, u'p'},
                      BlobCase{"TableColumnWithoutRest", 1, 1, u'\0'}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Tables, ARowThatCannotBeEncodedRaisesCode30WithItsMessage) {
  // Only the prepare is answered: the failure comes while the execute request is being built.
  const auto session = start([&](ServerSide& side) {
    side.ReadRequest();
    side.Send(kDataSetPrepare);
  });
  auto command = method(u"TdtmPrincipal.sqlAuxBeforeOpen");
  command->Prepare();
  FailingReader table;
  command->GetParameters()[0].Value().SetDBXReader(&table, false);
  try {
    command->ExecuteUpdate();
    FAIL();
  } catch (const TDBXError& e) {
    EXPECT_EQ(e.ErrorCode(), 30);
    EXPECT_EQ(e.Message(), u"the column broke");
  }
  command.reset();
  connection->Close();
  server->Finish();
}

// Tables of a reply: to the output, input/output and return-value table
// parameters in turn, else the command's result.
struct AttachCase {
  const char* name;
  // Each entry is a (type, direction) pair.
  std::vector<std::pair<int, int>> parameters;  // type and direction
  // How many tables the reply carries.
  int tables;
  std::optional<int> error;  // the code raised, when the tables do not fit
};

class ReplyTables : public Tables, public ::testing::WithParamInterface<AttachCase> {};

// Each table in the reply has row handle 10 plus its index, and rows t*10 and t*10+1, so the test
// can tell which table reached which parameter.
TEST_P(ReplyTables, GoToTheTableParametersInTurnOrBecomeTheResult) {
  const AttachCase c = GetParam();
  const auto session = start([&](ServerSide& side) {
    std::vector<std::string> items;
    for (const auto& [type, direction] : c.parameters) {
      items.push_back(ParameterItem(type, direction, "P" + std::to_string(items.size())));
    }
    side.ReadRequest();
    side.Send(PrepareReply(7, items));
    side.ReadRequest();
    std::string reply = R"({"result":[)";
    for (int t = 0; t < c.tables; ++t) reply += table_object(10 + t, {{"N", Int32Type}}) + ",";
    // One byte per parameter in the row, all the same.
    reply += R"({"data":[)" + ServerSide::Data(std::string(c.parameters.size(), '\xC0')) + "]}]";
    for (int t = 0; t < c.tables; ++t) reply += (t ? "," : "") + last_block(int_rows({t * 10, t * 10 + 1}));
    side.Send(reply + "}");
  });
  auto command = method(u"TdtmPrincipal._Tabelas");
  command->Prepare();
  TDBXParameterList& parameters = command->GetParameters();
  for (std::int32_t i = 0; i < parameters.Count(); ++i) {
    // Input and input/output parameters get a value, null, before execution.
    if (parameters[i].ParameterDirection() == 1 || parameters[i].ParameterDirection() == 3) {
      parameters[i].Value().SetNull();
    }
  }
  if (c.error) {
    try {
      command->ExecuteQuery();
      FAIL();
    } catch (const TDBXError& e) {
      EXPECT_EQ(e.ErrorCode(), *c.error);
      EXPECT_EQ(e.Message(), u"Command needs more DBXReader parameters");
    }
  } else {
    TDBXReader* result = command->ExecuteQuery();
    int table = 0;
    for (std::int32_t i = 0; i < parameters.Count(); ++i) {
      // A slot is a table parameter that is not input-only: output, input/output or return value.
      const bool slot = parameters[i].DataType() == TableType && parameters[i].ParameterDirection() != 1;
      if (!slot) continue;
      EXPECT_FALSE(parameters[i].Value().IsNull()) << i;
      EXPECT_EQ(ints_of(parameters[i].Value().GetDBXReader()),
                (std::vector<std::int32_t>{table * 10, table * 10 + 1}))
          << i;
      ++table;
    }
    // Without a slot the first table is the command's result.
    if (table == 0) {
      EXPECT_EQ(ints_of(result), (std::vector<std::int32_t>{0, 1}));
    }
  }
  command.reset();
  finish();
}

// OutputThenReturn fills the output table first and the return table second.
// MoreTablesThanParameters has two tables for one slot and must raise 30.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyTables,
    ::testing::Values(
        AttachCase{"ReturnTableOnly", {{TableType, 4}}, 1, std::nullopt},
        AttachCase{"OutputThenReturn", {{Int32Type, 1}, {TableType, 2}, {TableType, 4}}, 2, std::nullopt},
        AttachCase{"InOutTakesOne", {{TableType, 3}}, 1, std::nullopt},
        AttachCase{"NoTableParameterGivesTheResult", {{Int32Type, 1}}, 1, std::nullopt},
        AttachCase{"MoreTablesThanParameters", {{TableType, 4}}, 2, 30}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Tables, NextResultReadsTheFollowingTablesUntilTheServerHasNone) {
  std::vector<Request> requests;
  const auto session = start([&](ServerSide& side) {
    side.ReadRequest();
    side.Send(PrepareReply(7, {}));
    side.ReadRequest();
    // The executed reply carries the rows count and table 3 with rows 1 and 2.
    side.Send(R"({"result":[{"rows":[1]},)" + table_object(3, {{"N", Int32Type}}) + "]," +
              last_block(int_rows({1, 2})) + "}");
    requests.push_back(request_after_closes(side));
    // A true flag followed by table 4. The test reads the 4 back as the rows affected.
    side.Send(R"({"result":[true,4,false,0]})" + table_object(4, {{"N", Int32Type}}) +
              last_block(int_rows({3, 4, 5})));
    requests.push_back(request_after_closes(side));
    // A false flag with no table following: GetNextReader answers null.
    side.Send(R"({"result":[false,0,false,-1]})");
  });
  auto command = method(u"TdtmPrincipal._Varias");
  command->Prepare();
  EXPECT_EQ(ints_of(command->ExecuteQuery()), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(ints_of(command->GetNextReader()), (std::vector<std::int32_t>{3, 4, 5}));
  EXPECT_EQ(command->GetRowsAffected(), 4);
  EXPECT_EQ(command->GetNextReader(), nullptr);
  command.reset();
  finish();
  ASSERT_EQ(requests.size(), 2u);
  for (const Request& r : requests) {
    EXPECT_EQ(r.method, u"next_result");
    EXPECT_EQ(r.params[0].number, 7);
  }
  // Closing the first table went out with the first next_result.
  EXPECT_NE(server->Received().find(R"({"method":"reader_close","params":[3,7]}{"method":"next_result")"),
            std::string::npos);
}

// Never prepared, so the command has no server handle, and GetNextReader answers null without
// sending anything.
TEST_F(Tables, ACommandWithoutAServerHandleAsksForNoNextResult) {
  const auto session = start([](ServerSide&) {});
  auto command = method(u"TdtmPrincipal._Varias");
  EXPECT_EQ(command->GetNextReader(), nullptr);
  command.reset();
  finish();
  EXPECT_EQ(server->Received().find("next_result"), std::string::npos);
}

// The server's callback requests: [ordinal, argument] for parameter 1, a
// callback, beside an integer at ordinal 0.
struct CallbackCase {
  const char* name;
  // The request is framed with its length, as in {"callback":[n,...]}.
  std::string request;  // the raw JSON the server sends
  std::function<std::optional<std::string>(std::string_view)> body;
  // Searched for in the received bytes.
  std::string answer;       // what the client writes back, empty when it raises
  std::optional<int> code;  // the code raised
};

class Callbacks : public Tables, public ::testing::WithParamInterface<CallbackCase> {};

TEST_P(Callbacks, AreAnsweredOrRaiseCode32) {
  const CallbackCase& c = GetParam();
  std::string row;
  const auto session = start([&](ServerSide& side) {
    side.ReadRequest();
    side.Send(PrepareReply(7, {ParameterItem(Int32Type, 1, "N"), ParameterItem(CallbackType, 1, "Aviso")}));
    // The parameter row as sent, compared after the script ends.
    row = side.ReadRequest().params[1][u"data"].bytes;
    side.Send(R"({"callback":[)" + std::to_string(c.request.size()) + "," + c.request + "]}");
    // On a raised error the client sends nothing the script reads. It returns, and the fixture's
    // Hold keeps the connection until the client closes.
    if (c.code) return;
    // The answer is taken in; its bytes are looked at in what was received.
    TDBXJSonStreamReader& reader = side.Reader();
    reader.Next(JsonToken::kObjectStart);
    // The client answers either with an error object or with a data block holding the callback's
    // JSON text.
    if (reader.ReadStringCode() == JsonKeyword::kError) {
      try {
        reader.ReadErrorBody();
      } catch (const TDBXError&) {
        // What the client wrote is checked in the bytes received.
      }
    } else {
      reader.Next(JsonToken::kNameSeparator);
      reader.Next(JsonToken::kArrayStart);
      const std::int64_t count = reader.ReadLong();
      reader.NextValueSeparator();
      std::vector<std::uint8_t> json;
      reader.ReadDataBytes(json, static_cast<std::uint64_t>(count));
      reader.Next(JsonToken::kArrayEnd);
      reader.Next(JsonToken::kObjectEnd);
    }
    side.Send(ExecuteReply("\x61\x05\xC0"));
  });
  auto command = method(u"TdtmPrincipal._ComAviso");
  command->Prepare();
  command->GetParameters()[0].Value().SetInt32(5);
  command->GetParameters()[1].Value().SetCallbackValue(std::make_shared<Callback>(c.body));
  if (c.code) {
    try {
      command->ExecuteUpdate();
      FAIL();
    } catch (const TDBXError& e) {
      EXPECT_EQ(e.ErrorCode(), *c.code);
    }
  } else {
    command->ExecuteUpdate();
  }
  command.reset();
  finish();
  EXPECT_EQ(row, "\x61\x05\x02");
  if (!c.answer.empty()) {
    EXPECT_NE(server->Received().find(c.answer), std::string::npos) << server->Received();
  }
}

// In Found, the argument after the ordinal reaches the body as its raw text, 2.5e3 unchanged. The
// answer's count of 40 is the 33-character argument plus the 7 characters that "[" and ",true]"
// add. In NothingReturnedIsNull, 4 is the length of "null".
INSTANTIATE_TEST_SUITE_P(
    Cases, Callbacks,
    ::testing::Values(
        CallbackCase{"Found", R"([1,{"texto":"oi","n":[1,2.5e3,null]}])",
                     [](std::string_view a) -> std::optional<std::string> {
                       return "[" + std::string(a) + ",true]";
                     },
                     R"({"data":[40,[{"texto":"oi","n":[1,2.5e3,null]},true]]})", std::nullopt},
        CallbackCase{"NothingReturnedIsNull", R"([1,"x"])",
                     [](std::string_view) -> std::optional<std::string> { return std::nullopt; },
                     R"({"data":[4,null]})", std::nullopt},
        CallbackCase{"ThrowingIsAnErrorObject", R"([1,0])",
                     [](std::string_view) -> std::optional<std::string> {
                       // The error object sent back carries code 0 and the message, not the thrown
                       // code 7.
                       throw TDBXError(7, u"recusado");
                     },
                     R"({"error":{"name":"TDBXError","code":0,"message":"recusado"}})", std::nullopt},
        CallbackCase{"OrdinalOfNoCallback", R"([0,1])", nullptr, "", 32},
        CallbackCase{"OrdinalBeyondTheList", R"([5,1])", nullptr, "", 32},
        CallbackCase{"ArgumentThatDoesNotParse", R"([1,{"a":])", nullptr, "", 32},
        CallbackCase{"TextAfterTheArray", R"([1,2] x)", nullptr, "", 32}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace wardenix
